// The script thread's runner: its start-up lines, then the runner shared with the demo replay
// (engine/ScriptRunner.h).
#include "engine/ScriptRunner.h"

#include "engine/ScriptThread.h"
#include "platform/StrConv.h"

namespace brannoc {

template <>
struct TRunnerHooks<TFTPScriptThread> {
    static bool IsComment(const std::string& word) {
        return word.rfind("//", 0) == 0 || word.rfind("/*", 0) == 0;
    }
    static bool Cancelled(const TFTPScriptThread& t) { return t.GetResultText() == "Cancelled by user"; }
    static void MessageHandler(TFTPScriptThread& t, const std::string& text) {
        t.ShowMessageBox(text);
        std::lock_guard lock(t.ResultsMutex);
        if (t.Results.ResultText.empty()) {
            t.Results.ResultText = text;
        }
        t.Results.ResultCode = -1;
    }
    // One status dump per run of the handler, as a nested handler would leave them.
    static void AfterHandler(TFTPScriptThread& t, int runs) {
        for (int i = 0; i < runs; ++i) {
            if (!t.FTP->DebugFile().empty()) {
                t.DumpStatus("");
            }
        }
    }
};

void TFTPScriptThread::SetOnError(const std::string& Line) {
    OnError = TScriptRunner<TFTPScriptThread>::ReadOnError(Line);
}

void TFTPScriptThread::RunScript() {
    DebugLog("Starting script");
    LogStatus("\r\nStarting Script using version " + FTP->Version());
    OpTimeout = 90;
    DebugLog("Processing " + platform::IntToStr(ScriptLineCount()) + " script lines");
    TScriptRunner<TFTPScriptThread>(*this).RunMainPart();
}

TRunResult TFTPScriptThread::RunFromLabel(const std::string& Label) {
    return TScriptRunner<TFTPScriptThread>(*this).RunFromLabel(Label);
}

TRunResult TFTPScriptThread::HandleError() {
    return TScriptRunner<TFTPScriptThread>(*this).HandleError();
}

}  // namespace brannoc
