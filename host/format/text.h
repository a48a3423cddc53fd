// Small text helpers shared by the reader and the verbs.
#pragma once

#include <string>
#include <string_view>

namespace gaugehost {

// UTF-16 (as the resource and version blocks store names) to UTF-8; unpaired
// surrogates become U+FFFD.
std::string utf16_to_utf8(const std::u16string &text);

// A number with up to `decimals` decimals, "-0" never shown.
std::string fixed(double value, int decimals);

// A number as the verbs print values: up to ten significant digits.
std::string number_text(double value);

// What a file that is not what was asked for looks like from its first
// bytes, for the message that refuses it: "a panel.cfg", "text", "a BMP
// bitmap", "a gauge module or another Windows program", ...; "" when its
// bytes say nothing cheap to tell.
std::string file_looks_like(std::string_view first_bytes);

// "0x10001234": how addresses and offsets appear in every message.
std::string hex(unsigned long long value);

// The same with at least eight digits, "0x0000f000": the emulator's
// addresses, which line up in its fault messages.
std::string hex_word(unsigned long long value);

}  // namespace gaugehost

namespace gaugehost {

// `text` with control characters written as \xNN, so a name read from a
// module can never break a line of output in two, and every byte that is
// not part of well-formed UTF-8 (a Latin-1 "\xA9" in a panel.cfg) shown as
// U+FFFD, so what is printed is always UTF-8.
std::string printable(const std::string &text);

}  // namespace gaugehost
