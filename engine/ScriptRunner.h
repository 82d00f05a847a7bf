// The runner of the script language, one for both workers (the script thread and the demo replay):
// the main part, sections, ONERROR, GOTO, DONE and the error handler. What differs between the two
// comes from TRunnerHooks<THost>, which each worker's source file specialises:
//
//   static bool IsComment(const std::string& word);
//   static bool Cancelled(const THost&);                        // the result holds the cancel text
//   static void MessageHandler(THost&, const std::string& text);  // ONERROR MESSAGE: box and result
//   static void AfterHandler(THost&, int runs);                  // once the handler is done
//
// The host gives GetScriptLine, ScriptLineCount, DebugLog, ExecuteScriptCommand, CheckRunState,
// SetResult and the field OnError.
#pragma once

#include <string>

#include "engine/ScriptText.h"
#include "engine/ScriptThread.h"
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
            h_.DebugLog("S[" + platform::IntToStr(i) + "]: " + line);
            if (!line.empty()) {
                const std::string word = TFTPScriptThread::GetCommandWord(line);
                h_.DebugLog("--" + word);
                if (Hooks::IsComment(word)) {
                    continue;
                }
                bool ok = true;
                if (word == "DONE" || EndsMainPart(word)) {
                    return;
                } else if (word == "ONERROR") {
                    h_.OnError = ReadOnError(line);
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
            h_.DebugLog("--" + line);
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
                } else if (EndsMainPart(word)) {
                    // Another section's header or end line inside a section is skipped.
                } else if (word == "GOTO") {
                    // A section cannot call a section.
                    result.Ok = false;
                    return result;
                } else if (word == "ONERROR") {
                    h_.OnError = ReadOnError(line);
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
        TRunResult result{false, false};
        int runs = 0;
        while (true) {
            ++runs;
            // A cancelled run runs no handler. The flag is looked at too: a failure that replaced
            // the cancel result (a listing's no-files outcome) must not turn a cancel into success.
            if (Hooks::Cancelled(h_) || h_.CheckRunState()) {
                break;
            }
            if (h_.OnError.Action == "MESSAGE") {
                Hooks::MessageHandler(h_, h_.OnError.Argument);
                break;
            }
            const TRunResult r = RunFromLabel(h_.OnError.Argument);
            if (r.Stop) {
                result = {false, true};
                break;
            }
            if (r.Ok) {
                result = {true, false};
                break;
            }
            if (runs >= kMaxHandlerRepeats) {
                h_.SetResult(-1, "Error handler failed " + platform::IntToStr(runs) +
                                     " times in a row - Script Terminated");
                break;
            }
        }
        Hooks::AfterHandler(h_, runs);
        return result;
    }

  private:
    static bool EndsMainPart(const std::string& word) {
        return word.empty() || word.find('[') != std::string::npos;
    }

    THost& h_;
};

}  // namespace brannoc
