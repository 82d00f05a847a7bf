// The variable commands (SETVAR, TRIM, COPY, POS, LENGTH, MATHADD, MATHSUB), the status commands
// (STATUSMSG, STATUSPERCENT, SHOWSTATUS, DUMPSTATUS, SHOWFILE) and the status dump.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "engine/ScriptText.h"
#include "engine/ScriptThread.h"
#include "platform/Paths.h"
#include "platform/StrConv.h"

namespace brannoc {

namespace {

int32_t Number(const std::string& text) {
    return platform::StrToIntDef(text, 0);
}

}  // namespace

// Reads sub-argument `index` of argument 2 (already evaluated as a whole); a sub-argument that was
// not a quoted literal is taken as a variable reference.
static std::string SubValue(const TFTPScriptThread& t, const std::string& list, int index) {
    bool quoted = false;
    std::string v = t.GetSubArg(list, index, quoted);
    return quoted ? v : t.ResolveVar(v);
}

bool TFTPScriptThread::DoSetVar(const std::string& Line) {
    const std::string value = GetArgValue(Line, 2);
    Var(VarIndex(GetArgRaw(Line))) = value;
    return true;
}

bool TFTPScriptThread::DoTrim(const std::string& Line) {
    const std::string value = Trim(GetArgValue(Line, 2));
    Var(VarIndex(GetArgRaw(Line))) = value;
    return true;
}

bool TFTPScriptThread::DoLength(const std::string& Line) {
    const std::string value = GetArgValue(Line, 2);
    // An empty value empties the variable rather than storing 0.
    Var(VarIndex(GetArgRaw(Line))) = value.empty() ? std::string() : platform::IntToStr(value.size());
    return true;
}

bool TFTPScriptThread::DoPos(const std::string& Line) {
    const std::string list = GetArgEval(Line, 2);
    const std::string s = SubValue(*this, list, 1);
    const std::string t = SubValue(*this, list, 2);
    const size_t found = s.empty() ? std::string::npos : t.find(s);
    Var(VarIndex(GetArgRaw(Line))) = platform::IntToStr(found == std::string::npos ? 0 : found + 1);
    return true;
}

bool TFTPScriptThread::DoCopy(const std::string& Line) {
    const std::string list = GetArgEval(Line, 2);
    const std::string t = SubValue(*this, list, 1);
    int64_t start = Number(SubValue(*this, list, 2));
    int64_t count = Number(SubValue(*this, list, 3));
    const int64_t length = static_cast<int64_t>(t.size());
    if (start < 1) {
        start = 1;
    }
    if (count < 0) {
        count = 0;
    }
    const std::string part = start > length ? std::string() : t.substr(start - 1, count);
    Var(VarIndex(GetArgRaw(Line))) = part;
    return true;
}

bool TFTPScriptThread::DoMathAdd(const std::string& Line) {
    const std::string list = GetArgEval(Line, 2);
    const uint32_t x = static_cast<uint32_t>(Number(SubValue(*this, list, 1)));
    const uint32_t y = static_cast<uint32_t>(Number(SubValue(*this, list, 2)));
    Var(VarIndex(GetArgRaw(Line))) = platform::IntToStr(static_cast<int32_t>(x + y));
    return true;
}

bool TFTPScriptThread::DoMathSub(const std::string& Line) {
    const std::string list = GetArgEval(Line, 2);
    const uint32_t x = static_cast<uint32_t>(Number(SubValue(*this, list, 1)));
    const uint32_t y = static_cast<uint32_t>(Number(SubValue(*this, list, 2)));
    Var(VarIndex(GetArgRaw(Line))) = platform::IntToStr(static_cast<int32_t>(x - y));
    return true;
}

bool TFTPScriptThread::DoStatusMsg(const std::string& Line) {
    SetStatusLine(GetArgValue(Line, 1));
    return true;
}

bool TFTPScriptThread::DoStatusPercent(const std::string& Line) {
    SetProgress(Number(GetArgValue(Line, 1)));
    return true;
}

bool TFTPScriptThread::DoShowStatus(const std::string&) {
    return true;
}

bool TFTPScriptThread::DoDumpStatus(const std::string& Line) {
    DumpStatus(GetArgValue(Line, 1));
    return true;
}

bool TFTPScriptThread::DoShowFile(const std::string& Line) {
    OpenWithShell(GetArgValue(Line, 1));
    return true;
}

bool TFTPScriptThread::DumpStatus(const std::string& FileName) {
    const std::string name = FileName.empty() ? "C:\\qnFTPStatus.txt" : FileName;
    const std::string block = FTPObjToStr(Component()) + std::string(36, '*') + "\r\n";
    // A block equal to the one on top would add nothing: a handler that fails again and again with
    // the same settings leaves one block, not one per repetition.
    const TStringList& StatusList = GetStatusList();
    if (!blockOnTop_ || StatusList.empty() || StatusList.front() != block) {
        PutStatusOnTop(block);
        blockOnTop_ = true;
        ++dumpGeneration_;
    }
    WriteDump(name);
    return true;
}

void TFTPScriptThread::WriteDump(const std::string& Name) {
    const std::string path = platform::NativePath(Name, &localNames_);
    auto record = std::find_if(dumpRecords_.begin(), dumpRecords_.end(),
                               [&path](const TDumpRecord& r) { return r.Path == path; });
    if (record == dumpRecords_.end()) {
        if (dumpRecords_.size() >= kMaxDumpRecords) {
            dumpRecords_.erase(dumpRecords_.begin());
        }
        record = dumpRecords_.insert(dumpRecords_.end(), TDumpRecord{path});
    }
    const TStringList& StatusList = GetStatusList();
    const int fd = platform::OpenOwnerOnly(Name, 0);
    if (fd < 0) {
        dumpRecords_.erase(record);
        throw std::runtime_error("Cannot create file \"" + Name + "\"");
    }
    // The file already holds the start of this dump when this run wrote it last and the entries
    // above have not moved since; then only the newer entries are added. Otherwise it is rewritten.
    struct stat st {};
    const bool extend = ::fstat(fd, &st) == 0 && record->Generation == dumpGeneration_ && record->Size > 0 &&
                        st.st_size == record->Size && record->Entries <= StatusList.size();
    size_t from = extend ? record->Entries : 0;
    off_t offset = extend ? st.st_size : 0;
    bool ok = extend || ::ftruncate(fd, 0) == 0;
    std::string content;
    for (size_t i = from; ok && i < StatusList.size(); ++i) {
        content += StatusList[i];
        content += "\r\n";
    }
    for (size_t done = 0; ok && done < content.size();) {
        const ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done, offset + done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        dumpRecords_.erase(record);
        throw std::runtime_error("Cannot write file \"" + Name + "\"");
    }
    *record =
        TDumpRecord{path, StatusList.size(), static_cast<int64_t>(offset + content.size()), dumpGeneration_};
}

}  // namespace brannoc
