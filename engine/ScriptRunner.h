// The runner of the script language, one for both workers (the script thread and the demo replay):
// the main part, sections, ONERROR, GOTO, DONE and the error handler. What differs between the two
// comes from TRunnerHooks<THost>, which each worker's source file specialises:
//
//   static bool IsComment(const std::string& word);
//   static bool Cancelled(const THost&);    // the result holds the cancel text
//   static void AfterHandlerRun(THost&);      // as each run of the handler ends
//
// The host gives GetScriptLine, ScriptLineCount, DebugLog, ExecuteScriptCommand, CheckRunState,
// ShowMessageBox, and the error handler and results of its TScriptRunContext.
#pragma once

#include <optional>
#include <string>

#include "engine/ScriptText.h"
#include "engine/ScriptThread.h"
#include "engine/Secrets.h"
#include "platform/StrConv.h"

namespace brannoc {

template <class THost>
struct TRunnerHooks;

template <class THost>
class TScriptRunner {
  public:
    using Hooks = TRunnerHooks<THost>;
    // Bound on the repetitions of a failing error-handler section.
    static constexpr int kMaxHandlerRepeats = TFTPScriptThread::kMaxHandlerRepeats;

    explicit TScriptRunner(THost& host) : h_(host) {}

    // ONERROR: the action word and the argument text, not evaluated.
    static TOnError ReadOnError(const std::string& Line) {
        const std::string text = TFTPScriptThread::GetCommandArgs(Line);
        return {TFTPScriptThread::GetCommandWord(text), TFTPScriptThread::GetCommandArgs(text)};
    }

    void RunMainPart() {
        const int32_t count = h_.ScriptLineCount();
        for (int32_t i = 0; i < count; ++i) {
            const std::string line = h_.GetScriptLine(i);
            h_.DebugLog("S[" + platform::IntToStr(i) + "]: " + MaskedScriptLine(line));
            if (!line.empty()) {
                const std::string word = TFTPScriptThread::GetCommandWord(line);
                h_.DebugLog("--" + word);
                if (Hooks::IsComment(word)) {
                    continue;
                }
                bool ok = true;
                if (word == "DONE" || EndsMainPart(word, line)) {
                    return;
                } else if (word == "ONERROR") {
                    h_.SetOnError(ReadOnError(line));
                } else if (word == "GOTO") {
                    const TRunResult r = RunFromLabel(TFTPScriptThread::GetCommandArgs(line));
                    if (r.Stop) {
                        return;
                    }
                    ok = r.Ok;
                } else {
                    ok = h_.ExecuteScriptCommand(line);
                }
                if (!ok) {
                    const TRunResult e = HandleError();
                    if (e.Stop || !e.Ok) {
                        return;
                    }
                }
            }
            h_.DebugLog(std::string("--CheckRunState: ") + (h_.CheckRunState() ? "-1" : "0"));
            if (h_.CheckRunState()) {
                return;
            }
        }
    }

    TRunResult RunFromLabel(const std::string& Label) {
        h_.DebugLog("--" + Label + "()");
        TRunResult result;
        const std::string header = "[" + UpperCase(Label) + "]";
        const std::string endLine = "[/" + UpperCase(Label) + "]";
        const int32_t count = h_.ScriptLineCount();
        int32_t start = -1;
        for (int32_t i = 0; i < count; ++i) {
            if (h_.GetScriptLine(i) == header) {
                start = i + 1;
                break;
            }
        }
        h_.DebugLog("--Start: " + platform::IntToStr(start));
        if (start < 0) {
            result.Stop = true;
            return result;
        }
        for (int32_t i = start; i < count; ++i) {
            const std::string line = h_.GetScriptLine(i);
            h_.DebugLog("--" + MaskedScriptLine(line));
            if (line == endLine) {
                return result;
            }
            if (!line.empty()) {
                const std::string word = TFTPScriptThread::GetCommandWord(line);
                h_.DebugLog("----" + word);
                if (Hooks::IsComment(word)) {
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
                    h_.SetOnError(ReadOnError(line));
                } else if (!h_.ExecuteScriptCommand(line)) {
                    result.Ok = false;
                    return result;
                }
            }
            if (h_.CheckRunState()) {
                result.Ok = false;
                return result;
            }
        }
        return result;
    }

    TRunResult HandleError() {
        // A failing handler section runs again until it completes, ends the run, is replaced by a
        // MESSAGE handler or the run is stopped; a loop with a bound, so a script cannot hang the
        // engine.
        for (int runs = 1;; ++runs) {
            std::optional<TRunResult> result;
            // A cancelled run runs no handler. The flag is looked at too: a failure that replaced
            // the cancel result (a listing's no-files outcome) must not turn a cancel into success.
            if (Hooks::Cancelled(h_) || h_.CheckRunState()) {
                result = TRunResult{false, false};
            } else if (h_.GetOnError().Action == "MESSAGE") {
                // The box, then the failure; the failed command's own text stays the one reported.
                const std::string text = h_.GetOnError().Argument;
                h_.ShowMessageBox(text);
                h_.FailKeepingFirstText(text);
                result = TRunResult{false, false};
            } else {
                const TRunResult r = RunFromLabel(h_.GetOnError().Argument);
                if (r.Stop) {
                    result = TRunResult{false, true};
                } else if (r.Ok) {
                    result = TRunResult{true, false};
                } else if (runs >= kMaxHandlerRepeats) {
                    h_.SetResult(-1, "Error handler failed " + platform::IntToStr(runs) +
                                         " times in a row - Script Terminated");
                    result = TRunResult{false, false};
                }
            }
            // Each run of the handler leaves its work (a dump) as it ends: the file is current while
            // the handler repeats, and a cancel finds nothing still to write.
            Hooks::AfterHandlerRun(h_);
            if (result) {
                return *result;
            }
        }
    }

  private:
    // A section's header or end line ("[LABEL]", "[/LABEL]"), or a bare line number. Other lines
    // with a "[" in their word are no command: junk from a damaged script must fail, not end the run
    // as success.
    static bool EndsMainPart(const std::string& word, const std::string& line) {
        return word.empty() || (word.front() == '[' && line.back() == ']');
    }

    THost& h_;
};

}  // namespace brannoc
