// The script thread's runner: its start-up lines, then the runner shared with the demo replay
// (engine/ScriptRunner.h).
#include "engine/ScriptRunner.h"

#include "engine/ScriptText.h"
#include "engine/ScriptThread.h"
#include "platform/StrConv.h"

namespace brannoc {

template <>
struct TRunnerHooks<TFTPScriptThread> {
    static bool IsComment(const std::string& word) {
        return word.rfind("//", 0) == 0 || word.rfind("/*", 0) == 0;
    }
    static bool Cancelled(const TFTPScriptThread& t) { return t.GetResultText() == "Cancelled by user"; }
    // A status dump as each run of the handler ends, when the component traces.
    static void AfterHandlerRun(TFTPScriptThread& t) { t.Operations().DumpWhileTracing(""); }
};

void TFTPScriptThread::RunScript() {
    DebugLog("Starting script");
    LogStatus("\r\nStarting Script using version " + Component().Version());
    SetOpTimeout(90);
    const int32_t count = ScriptLineCount();
    DebugLog("Processing " + platform::IntToStr(count) + " script lines");
    // A damaged or wrongly enciphered script deciphers into junk; control characters show it before
    // any of its lines has run.
    for (int32_t i = 0; i < count; ++i) {
        if (HoldsControlCharacters((*Settings.ScriptLines)[static_cast<size_t>(i)])) {
            const std::string text = "Script file damaged - line " + platform::IntToStr(i + 1) +
                                     " holds control characters - Script Terminated";
            DebugLog(text);
            LogStatus("*ERROR* " + text);
            SetResult(-1, text);
            return;
        }
    }
    TScriptRunner<TFTPScriptThread>(*this).RunMainPart();
}

TRunResult TFTPScriptThread::RunFromLabel(const std::string& Label) {
    return TScriptRunner<TFTPScriptThread>(*this).RunFromLabel(Label);
}

TRunResult TFTPScriptThread::HandleError() {
    return TScriptRunner<TFTPScriptThread>(*this).HandleError();
}

}  // namespace brannoc
