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

}  // namespace brannoc
