// Small 8-bit text helpers of the script engine.
#pragma once

#include <string>
#include <vector>

namespace brannoc {

// Removes every character with a code up to 32 (blanks and control characters) at both ends.
std::string Trim(const std::string& text);
// Upper-cases the ASCII letters a to z only.
std::string UpperCase(const std::string& text);
std::string LowerCase(const std::string& text);
// A text file's lines as the class library loads text into a list: lines end at CR LF, LF or CR; the
// text ends at its first NUL; a last line without a break counts; a final break adds no empty line.
std::vector<std::string> SplitTextLines(const std::string& text);
// Text from a script or a server made fit for a one-line message: blanks and printable ASCII stay,
// every other byte shows as \xHH, and a text longer than maxLength is cut and ends with "...".
std::string EscapedText(const std::string& text, size_t maxLength);
// Whether a script line holds a byte no script text holds: a control character other than tab.
bool HoldsControlCharacters(const std::string& line);

}  // namespace brannoc
