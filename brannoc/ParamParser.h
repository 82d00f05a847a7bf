// The option parser: fills the run's TTransmitInfo from the parameter lines.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/RunRecords.h"
#include "engine/Secrets.h"

namespace brannoc {

using TDebugLogFn = std::function<void(const std::string& text)>;

enum class TOptionKind { Text, LowerText, Boolean, Download, AddToList, SocksVersion, Marker };

struct TOptionEntry {
    const char* Option;  // as the parent writes it; matched in lower case
    TOptionKind Kind;
    std::string TTransmitInfo::*Text = nullptr;
    bool TTransmitInfo::*Flag = nullptr;
    TStringListRef TTransmitInfo::*List = nullptr;
};

// The 43 options and the marker "-END-", in the order in which they are tried.
const std::vector<TOptionEntry>& OptionTable();

// Reads the parameter block from `fd` (see ReadParamBlock) into a new list, logging the executable's
// path and every line (passwords masked). Nothing when no byte was read.
TStringListRef ReadParamsFromStdIn(int fd, std::chrono::milliseconds wait, const TDebugLogFn& DebugLog);

// Walks the lines from the last to the first; the first entry that matches a line takes it. Rewrites
// the "-download=" line in place when it holds "{n}" or "{d}". Raises EConvertError when a Boolean
// option's value is not a Boolean text; the lines after it have then been handled.
void ParseParamList(TTransmitInfo& Info, const TStringListRef& Lines, const TDebugLogFn& DebugLog);

// The "-download=" placeholders of a raw line R, with `destType` as the parser has it at that
// moment; the line comes back unchanged when it holds neither.
std::string ResolveDownloadPlaceholders(const std::string& rawLine, const std::string& destType);

}  // namespace brannoc
