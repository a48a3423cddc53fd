/*
 * Converts raw strings and numbers into text for output, and names the kind of a file from its
 * first bytes. The functions share no state and can be called in any order. Strings are walked by
 * index so that one step can take a whole surrogate pair or UTF-8 sequence, and what does not
 * decode becomes U+FFFD instead of an error. The file check tries binary signatures first, then
 * plain text, then a panel section within that text.
 */
#include "format/text.h"

#include <cmath>
#include <cstdio>

namespace gaugehost {

std::string utf16_to_utf8(const std::u16string &text) {
  std::string out;
  auto put = [&](char32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | c >> 12));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | c >> 18));
      out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A pair counts only when a low surrogate follows at once. The size test stands before text[i
    // + 1] is read, so a high surrogate at the very end falls through to U+FFFD.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      put(0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      put(0xFFFD);
    } else {
      put(c);
    }
  }
  return out;
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s = text;
  // "-0.000" reads as a sign error; a value that rounds to zero is zero.
  bool all_zero = true;
  // Judged by the digits printed, not by the value: -0.0004 loses its sign at 3 decimals and keeps
  // it at 4.
  for (char c : s)
    if (c >= '1' && c <= '9') all_zero = false;
  if (all_zero && !s.empty() && s[0] == '-') s.erase(0, 1);
  return s;
}

}  // namespace gaugehost

namespace gaugehost {

namespace {

// The length of the well-formed UTF-8 sequence of two bytes or more at
// `at`, or 0 (RFC 3629: no overlong forms, no surrogates, nothing past
// U+10FFFF).
std::size_t utf8_sequence(const std::string &text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  // The narrowed ranges let the second byte alone rule out overlong forms (E0 80, F0 80),
  // surrogates (ED A0) and values past U+10FFFF (F4 90).
  unsigned char low = 0x80, high = 0xBF;  // what the second byte may be
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
  if (length == 0 || at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

}  // namespace

std::string printable(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (const std::size_t n = utf8_sequence(text, i)) {
      out.append(text, i, n);
      // One less than n because the loop adds one itself. Bytes that fail are replaced one at a
      // time, so E2 82 cut off at the end gives two U+FFFD.
      i += n - 1;
    } else {
      out += "\uFFFD";
    }
  }
  return out;
}

std::string number_text(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

namespace {

// Only `text` is folded, so `start` has to be in lower case already.
bool starts_with_ignoring_case(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (std::size_t i = 0; i < start.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != start[i]) return false;
  }
  return true;
}

// Text in any 8-bit encoding (ASCII, Latin-1, UTF-8, a code page): no
// control character but the ones text is laid out with.
bool looks_like_text(std::string_view bytes) {
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0x1A) continue;  // 0x1A ends some DOS files
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// A line that opens a [WindowNN] or [Window Titles] section, as every
// panel.cfg has.
bool has_window_section(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);  // a UTF-8 byte order mark
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // The prefix alone decides, so a section line cut off by the end of the bytes still counts
    // once "[window" is there.
    if (starts_with_ignoring_case(line, "[window")) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

std::string file_looks_like(std::string_view first_bytes) {
  if (first_bytes.empty()) return "an empty file";
  struct Signature {
    std::string_view bytes;
    const char *kind;
  };
  // Tried before the text test because MZ, BM, GIF8 and MSCF are plain letters and would pass as
  // text. "\x7F" stands apart from "ELF" since the E would otherwise be read as another hex digit.
  static constexpr Signature signatures[] = {
      {"MZ", "a gauge module or another Windows program"},
      {"BM", "a BMP bitmap"},
      {"\x89PNG\r\n\x1A\n", "a PNG image"},
      {"GIF8", "a GIF image"},
      {"MSCF", "a cabinet (.cab) archive"},
      {"PK\x03\x04", "a ZIP archive"},
      {"\x7F" "ELF", "a Linux program"},
  };
  for (const Signature &s : signatures)
    if (first_bytes.starts_with(s.bytes)) return s.kind;
  if (!looks_like_text(first_bytes)) return "";
  if (has_window_section(first_bytes)) return "a panel.cfg";
  return "text";
}

std::string hex(unsigned long long value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", value);
  return text;
}

std::string hex_word(unsigned long long value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llx", value);
  return text;
}

}  // namespace gaugehost
