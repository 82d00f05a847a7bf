// The script runner: the main part, sections, ONERROR, GOTO, DONE and the error handler.
#include <optional>

#include "engine/ScriptText.h"
#include "engine/ScriptThread.h"
#include "engine/Secrets.h"
#include "platform/StrConv.h"

namespace brannoc {

namespace {

bool IsComment(const std::string& word) {
    return word.rfind("//", 0) == 0 || word.rfind("/*", 0) == 0;
}

// A section's header or end line ("[LABEL]", "[/LABEL]"), or a bare line number. Other lines with a
// "[" in their word are no command: junk from a damaged script must fail, not end the run as success.
bool EndsMainPart(const std::string& word, const std::string& line) {
    return word.empty() || (word.front() == '[' && line.back() == ']');
}

}  // namespace

void TFTPScriptThread::SetOnError(const std::string& Line) {
    const std::string text = GetCommandArgs(Line);
    OnError.Action = GetCommandWord(text);
    OnError.Argument = GetCommandArgs(text);
}

void TFTPScriptThread::RunScript() {
    DebugLog("Starting script");
    LogStatus("\r\nStarting Script using version " + FTP->Version());
    OpTimeout = 90;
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

    for (int32_t i = 0; i < count; ++i) {
        const std::string line = GetScriptLine(i);
        DebugLog("S[" + platform::IntToStr(i) + "]: " + MaskedScriptLine(line));
        if (!line.empty()) {
            const std::string word = GetCommandWord(line);
            DebugLog("--" + word);
            if (IsComment(word)) {
                continue;
            }
            bool ok = true;
            if (word == "DONE" || EndsMainPart(word, line)) {
                return;
            } else if (word == "ONERROR") {
                SetOnError(line);
            } else if (word == "GOTO") {
                const TRunResult r = RunFromLabel(GetCommandArgs(line));
                if (r.Stop) {
                    return;
                }
                ok = r.Ok;
            } else {
                ok = ExecuteScriptCommand(line);
            }
            if (!ok) {
                const TRunResult h = HandleError();
                if (h.Stop || !h.Ok) {
                    return;
                }
            }
        }
        DebugLog(std::string("--CheckRunState: ") + (CheckRunState() ? "-1" : "0"));
        if (CheckRunState()) {
            return;
        }
    }
}

TRunResult TFTPScriptThread::RunFromLabel(const std::string& Label) {
    DebugLog("--" + Label + "()");
    TRunResult result;
    const std::string header = "[" + UpperCase(Label) + "]";
    const std::string endLine = "[/" + UpperCase(Label) + "]";
    const int32_t count = ScriptLineCount();
    int32_t start = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (GetScriptLine(i) == header) {
            start = i + 1;
            break;
        }
    }
    DebugLog("--Start: " + platform::IntToStr(start));
    if (start < 0) {
        result.Stop = true;
        return result;
    }
    for (int32_t i = start; i < count; ++i) {
        const std::string line = GetScriptLine(i);
        DebugLog("--" + MaskedScriptLine(line));
        if (line == endLine) {
            return result;
        }
        if (!line.empty()) {
            const std::string word = GetCommandWord(line);
            DebugLog("----" + word);
            if (IsComment(word)) {
                continue;
            }
            if (word == "DONE") {
                result.Stop = true;
                return result;
            } else if (EndsMainPart(word, line)) {
                // Another section's header or end line inside a section is skipped.
            } else if (word == "GOTO") {
                // A section cannot call a section.
                result.Ok = false;
                return result;
            } else if (word == "ONERROR") {
                SetOnError(line);
            } else if (!ExecuteScriptCommand(line)) {
                result.Ok = false;
                return result;
            }
        }
        if (CheckRunState()) {
            result.Ok = false;
            return result;
        }
    }
    return result;
}

TRunResult TFTPScriptThread::HandleError() {
    // A failing handler section runs again until it completes, ends the run, is replaced by a
    // MESSAGE handler or the run is stopped; a loop with a bound, so a script cannot hang the engine.
    for (int runs = 1;; ++runs) {
        std::optional<TRunResult> result;
        // A cancelled run runs no handler. The flag is looked at too: a failure that replaced the
        // cancel result (a listing's no-files outcome) must not turn a cancel into success.
        if (GetResultText() == "Cancelled by user" || CheckRunState()) {
            result = TRunResult{false, false};
        } else if (OnError.Action == "MESSAGE") {
            ShowMessageBox(OnError.Argument);
            std::lock_guard lock(ResultsMutex);
            if (Results.ResultText.empty()) {
                Results.ResultText = OnError.Argument;
            }
            Results.ResultCode = -1;
            result = TRunResult{false, false};
        } else {
            const TRunResult r = RunFromLabel(OnError.Argument);
            if (r.Stop) {
                result = TRunResult{false, true};
            } else if (r.Ok) {
                result = TRunResult{true, false};
            } else if (runs >= kMaxHandlerRepeats) {
                SetResult(-1, "Error handler failed " + platform::IntToStr(runs) +
                                  " times in a row - Script Terminated");
                result = TRunResult{false, false};
            }
        }
        // Each run of the handler leaves its dump as it ends: the file is current while the handler
        // repeats, and a cancel finds no dumps still to write.
        DumpWhileTracing("");
        if (result) {
            return *result;
        }
    }
}

}  // namespace brannoc
