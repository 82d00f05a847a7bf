// Whole numbers read from texts (script arguments, parameter values), one rule for the whole program:
// leading blanks are skipped, one optional "+" or "-" is taken, then decimal digits, or hexadecimal
// digits after "$", "x", "X", "0x" or "0X". The rest of the text must be used up and the value must
// fit a signed 32-bit integer; otherwise, and for the empty text, the caller's default applies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

std::optional<int32_t> TryStrToInt(const std::string& text);
int32_t StrToIntDef(const std::string& text, int32_t def);
// Plain decimal text, "-" for negative values.
std::string IntToStr(int64_t value);

// Text from outside (a server's reply or file name) made fit for one line: CR, LF and tab shown as
// "\r", "\n" and "\t", every other control character as "\x" and two hex digits.
std::string EscapeControls(const std::string& text);

}  // namespace platform
