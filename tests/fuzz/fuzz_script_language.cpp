// Script line syntax and evaluation: every line of the input goes through the argument readers and,
// when it is one of the variable commands, is run. Lines starting with "-" form the parameter list
// that "{name}" reads. Variables hold fixed values at the start of each input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/ScriptThread.h"
#include "tests/fuzz/FuzzTempDir.h"

using namespace brannoc;

namespace {

TFTPScriptThread& Thread(TStringListRef& params) {
    static TStringListRef list = std::make_shared<TStringList>();
    static std::unique_ptr<TFTPScriptThread> thread = [] {
        TTestSettings settings;
        settings.DebugLogPath = FuzzTempDir() + "/debug.txt";
        settings.ParamList = list;
        settings.ScriptLines = std::make_shared<TStringList>();
        settings.Info.DownloadPath = "C:\\in\\";
        return std::make_unique<TFTPScriptThread>(settings, nullptr);
    }();
    params = list;
    return *thread;
}

bool RunVariableCommand(TFTPScriptThread& t, const std::string& word, const std::string& line) {
    if (word == "SETVAR")
        return t.DoSetVar(line);
    if (word == "TRIM")
        return t.DoTrim(line);
    if (word == "COPY")
        return t.DoCopy(line);
    if (word == "POS")
        return t.DoPos(line);
    if (word == "LENGTH")
        return t.DoLength(line);
    if (word == "MATHADD")
        return t.DoMathAdd(line);
    if (word == "MATHSUB")
        return t.DoMathSub(line);
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TStringListRef params;
    TFTPScriptThread& t = Thread(params);
    params->clear();
    for (int i = 0; i < TFTPScriptThread::kVarCount; ++i)
        t.Var(i) = i % 3 == 0 ? "" : "v" + std::to_string(i) + ",x";

    const std::string text(reinterpret_cast<const char*>(data), size);
    TStringList lines;
    for (size_t at = 0; at <= text.size();) {
        const size_t lf = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, lf - at);
        (!line.empty() && line[0] == '-' ? *params : lines).push_back(line);
        at = lf + 1;
    }
    for (const std::string& line : lines) {
        try {
            const std::string word = TFTPScriptThread::GetCommandWord(line);
            TFTPScriptThread::GetArgRaw(line);
            for (int index : {1, 2}) {
                bool quoted = false;
                t.GetArgEval(line, index, quoted);
                t.GetArgValue(line, index);
                t.GetSubArg(TFTPScriptThread::GetCommandArgs(line), index + 1, quoted);
            }
            RunVariableCommand(t, word, line);
        } catch (const EVarRangeError&) {
            // A variable number outside $0 to $64: the script's error, reported as such.
        }
    }
    return 0;
}
