// The name of what a read is reading ("gauge \"Tachometer\" element 3
// (needle) calibration table x"), for the message of a read that fails.
//
// The decoders name every field they read after the record it belongs to.
// Built as a std::string for each field, those names cost more than the
// reads themselves, and a name is only ever shown when a read fails. A
// Label keeps the pieces instead (texts and decimal numbers) and joins them
// in str(), on the failure path.
//
// A Label refers to its texts, it does not copy them: a text must outlive
// every Label made from it. String literals and the strings of the records
// being decoded do; a std::string made in the same expression does only
// for that expression (a call's argument, never a Label kept in a variable).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace gaugehost {

class Label {
 public:
  Label(const char *text) { push(text); }
  Label(std::string_view text) { push(text); }
  Label(const std::string &text) { push(text); }
  // Only the pieces in use are copied: a Label is made for nearly every
  // field read, and clearing or copying all sixteen pieces each time cost
  // more than the read.
  Label(const Label &other) : count_(other.count_) {
    for (std::size_t i = 0; i < count_; ++i) pieces_[i] = other.pieces_[i];
  }
  Label &operator=(const Label &other) {
    count_ = other.count_;
    for (std::size_t i = 0; i < count_; ++i) pieces_[i] = other.pieces_[i];
    return *this;
  }

  // This name with a text or a number (in decimal) after it.
  Label operator+(std::string_view text) const {
    Label out = *this;
    out.push(text);
    return out;
  }
  Label operator+(const char *text) const { return *this + std::string_view(text); }
  Label operator+(const std::string &text) const { return *this + std::string_view(text); }
  template <class Number>
    requires std::is_integral_v<Number> && (!std::is_same_v<Number, bool>) && (!std::is_same_v<Number, char>)
  Label operator+(Number number) const {
    Label out = *this;
    out.push_number(static_cast<std::int64_t>(number));
    return out;
  }

  std::string str() const {
    std::string out;
    for (std::size_t i = 0; i < count_; ++i) {
      if (pieces_[i].text)
        out.append(pieces_[i].text, static_cast<std::size_t>(pieces_[i].value));
      else
        out += std::to_string(pieces_[i].value);
    }
    return out;
  }

 private:
  // Deeper than any name the decoders build (a calibration entry's reserved
  // word is 11 pieces).
  static constexpr std::size_t capacity = 16;

  // A text (`text` and its length in `value`) or, with `text` null, a number.
  struct Piece {
    const char *text;
    std::int64_t value;
  };

  Piece &next() {
    // The pieces a name has are fixed by the code that builds it, never by
    // the bytes being read.
    if (count_ == capacity) throw std::logic_error("a read's label has more than 16 pieces");
    return pieces_[count_++];
  }
  void push(std::string_view text) {
    if (!text.empty()) next() = {text.data(), static_cast<std::int64_t>(text.size())};
  }
  void push_number(std::int64_t number) { next() = {nullptr, number}; }

  std::size_t count_ = 0;
  Piece pieces_[capacity];  // the first count_ are set
};

}  // namespace gaugehost
