// Small text helpers shared by the reader and the verbs.
#pragma once

#include <string>

namespace gaugehost {

// UTF-16 (as the resource and version blocks store names) to UTF-8; unpaired
// surrogates become U+FFFD.
std::string utf16_to_utf8(const std::u16string &text);

// A number with up to `decimals` decimals, "-0" never shown.
std::string fixed(double value, int decimals);

}  // namespace gaugehost

namespace gaugehost {

// `text` with control characters written as \xNN, so a name read from a
// module can never break a line of output in two.
std::string printable(const std::string &text);

}  // namespace gaugehost
