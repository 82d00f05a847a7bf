// Reading the parameter block from standard input, and the line routines of the option parser.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/ScriptText.h"  // LowerCase

namespace brannoc {

// A text that does not convert to the value asked for.
class EConvertError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

constexpr size_t kParamBlockSize = 2048;

// Collects the block from `fd` the way one read of at most 2,048 bytes after the parent has had time
// to write it would: waits at most `wait` and stops as soon as the input is at its end, the marker
// line has arrived, or 2,048 bytes are in. Nothing when no byte was read.
std::optional<std::string> ReadParamBlock(int fd, std::chrono::milliseconds wait);

// The lines of a block: the text up to its first NUL, cut at every line end (CR, LF or CR LF). A
// last fragment without a line end is kept as a line.
std::vector<std::string> SplitParamBlock(const std::string& block);

// The marker line: "-END-" in any case and nothing else, blanks around it allowed.
bool IsParamMarker(const std::string& line);

// The line with its name part (up to and including the first "=") in lower case.
std::string NormalizeParam(const std::string& line);
// The 1-based position of the lower-cased option in the line (case-sensitive search), 0 when absent.
size_t ParamHasOption(const std::string& option, const std::string& line);
// The line without the first occurrence of the lower-cased option.
std::string StripOption(const std::string& line, const std::string& option);

// The run-time's text-to-Boolean rule: "True"/"False" in any case, or a decimal number (zero is
// False). Raises EConvertError "'%s' is not a valid boolean value" for anything else.
bool StrToBool(const std::string& text);

// A list as comma text: items joined by ","; an item holding a blank, a control character, a comma
// or a double quote is enclosed in double quotes with its quotes doubled; one empty item is "".
std::string CommaText(const std::vector<std::string>& items);

// The "{d}" placeholder's text for a moment: "yyyymmdd_hhnn_zzz".
std::string DownloadStamp(std::chrono::system_clock::time_point now);

}  // namespace brannoc
