// Whole scripts on a real worker thread: the runner, sections, the error handler, the command
// table and the hand-over calls the host sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tests/engine/ScriptHarness.h"

namespace brannoc::test {
namespace {

// Each run's first status-log line; its version text is TFakeFtpState's default Version.
const std::string kStart = "\r\nStarting Script using version FakeXfer 1.0";

// Keeps the hand-over calls prefixed "Msg:", in order and with the four-character prefix cut.
std::vector<std::string> Msgs(const TRunOutcome& o) {
    std::vector<std::string> out;
    for (const std::string& c : o.Calls) {
        if (c.rfind("Msg:", 0) == 0) {
            out.push_back(c.substr(4));
        }
    }
    return out;
}

// Matches whole entries only, not substrings.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// traceRun is checked only when non-empty; name labels the case's failures.
struct RunCase {
    const char* name;
    std::vector<std::string> script;
    int32_t code;
    std::string text;
    std::vector<std::string> msgs;           // status-line texts, in order
    std::vector<std::string> infos;          // information boxes, in order
    std::vector<std::string> traceRun = {};  // a run of consecutive thread-log lines
};

// Runs the case's script and checks what it expects; the outcome is returned for further checks.
TRunOutcome RunAndCheck(const RunCase& c) {
    // Cases run in one loop, so this tags every failure below with the case name.
    SCOPED_TRACE(c.name);
    TRunOutcome o = RunScriptLines(c.script);
    EXPECT_EQ(o.Results.ResultCode, c.code);
    EXPECT_EQ(o.Results.ResultText, c.text);
    EXPECT_EQ(Msgs(o), c.msgs);
    EXPECT_EQ(o.Infos, c.infos);
    // Every hand-over must have been delivered to the host on the main thread.
    EXPECT_FALSE(o.OffMainThread);
    if (!c.traceRun.empty()) {
        EXPECT_TRUE(ContainsRun(o.ThreadLog, c.traceRun)) << ::testing::PrintToString(o.ThreadLog);
    }
    return o;
}

class ScriptRunTest : public ::testing::Test {
  protected:
    TTempDriveC drive_;
};

// GOTO upper-cases its name, so "GOTO Sec" finds "[SEC]", while "GOTO sec" never finds "[sec]" and
// traces Start -1. For the hit, Start 4 is the line after "[SEC]" at index 3. A completed section
// resumes after its GOTO, but DONE inside a section ends the whole run.
TEST_F(ScriptRunTest, RunnerSectionsAndErrorHandler) {
    // Without ONERROR, the first failure ends the run with code -1 and the command's own text,
    // shown in a box. ONERROR MESSAGE adds its argument as a second box, raw with quotes and
    // unsubstituted, and leaves the result text alone. ONERROR GOTO runs the section, then the
    // main part continues after the failed line, but the run still ends -1. A GOTO to a missing
    // section ends the run with OK.
    const RunCase cases[] = {
        {"empty script",
         {},
         0,
         "OK",
         {},
         {},
         {"Execute starting", "Starting script", "Processing 0 script lines"}},
        {"DONE ends the main part", {"STATUSMSG a", "DONE", "STATUSMSG b"}, 0, "OK", {"a"}, {}},
        {"line numbers", {"10. STATUSMSG numbered"}, 0, "OK", {"numbered"}, {}},
        {"comment skips the run-state check, empty line does not",
         {"// note", "", "/* x"},
         0,
         "OK",
         {},
         {},
         {"S[0]: // note", "--//", "S[1]: ", "--CheckRunState: 0", "S[2]: /* x", "--/*"}},
        {"a section header ends the main part", {"STATUSMSG a", "[SEC]", "STATUSMSG b"}, 0, "OK", {"a"}, {}},
        {"a lower-case header is never found",
         {"GOTO sec", "STATUSMSG after", "[sec]", "STATUSMSG in"},
         0,
         "OK",
         {},
         {},
         {"--sec()", "--Start: -1"}},
        {"a completed section continues after the GOTO",
         {"GOTO Sec", "STATUSMSG after", "DONE", "[SEC]", "STATUSMSG in", "[/SEC]", "STATUSMSG never"},
         0,
         "OK",
         {"in", "after"},
         {},
         {"--Sec()", "--Start: 4", "--STATUSMSG in", "----STATUSMSG", "--[/SEC]"}},
        {"DONE in a section ends the run",
         {"GOTO SEC", "STATUSMSG after", "DONE", "[SEC]", "STATUSMSG in", "DONE", "STATUSMSG never"},
         0,
         "OK",
         {"in"},
         {}},
        {"headers and end lines of other sections are skipped inside a section",
         {"GOTO A", "DONE", "[A]", "STATUSMSG a", "[B]", "STATUSMSG b", "[/B]", "[/A]"},
         0,
         "OK",
         {"a", "b"},
         {}},
        {"without ONERROR the first failure ends the run with what the command left",
         {"BOGUS", "STATUSMSG after"},
         -1,
         "Unknown Script Function. - BOGUS",
         {},
         {"Unknown Script Function. - BOGUS"},
         {"--BOGUS", "--()", "--Start: -1"}},
        {"ONERROR MESSAGE keeps its quotes and text unevaluated",
         {"SETVAR $1, one", "ONERROR MESSAGE \"Failed, $1 = {FILE}\"", "BOGUS", "STATUSMSG after"},
         -1,
         "Unknown Script Function. - BOGUS",  // the failing word's own text stays
         {},
         {"Unknown Script Function. - BOGUS", "\"Failed, $1 = {FILE}\""}},
        {"ONERROR GOTO runs the section and the main part goes on",
         {"ONERROR GOTO FIX", "BOGUS", "STATUSMSG after", "DONE", "[FIX]", "STATUSMSG fixing", "[/FIX]"},
         -1,
         "Unknown Script Function. - BOGUS",
         {"fixing", "after"},
         {"Unknown Script Function. - BOGUS"}},
        {"a GOTO inside a section fails the section",
         {"ONERROR MESSAGE bad", "GOTO SEC", "STATUSMSG after", "DONE", "[SEC]", "GOTO OTHER",
          "STATUSMSG never", "[/SEC]"},
         -1,
         "bad",
         {},
         {"bad"}},
        {"a failing handler section runs again until an inner ONERROR turns it into a message",
         {"ONERROR GOTO FIX", "BOGUS", "DONE", "[FIX]", "STATUSMSG fixing", "ONERROR MESSAGE second",
          "BOGUS2", "[/FIX]"},
         -1,
         "Unknown Script Function. - BOGUS2",
         {"fixing"},
         {"Unknown Script Function. - BOGUS", "Unknown Script Function. - BOGUS2", "second"}},
        {"an ONERROR set inside a section stays in force",
         {"GOTO SET", "BOGUS", "DONE", "[SET]", "ONERROR MESSAGE later", "[/SET]"},
         -1,
         "Unknown Script Function. - BOGUS",
         {},
         {"Unknown Script Function. - BOGUS", "later"}},
        {"a GOTO to a missing section ends the run in order",
         {"GOTO NOWHERE", "STATUSMSG after"},
         0,
         "OK",
         {},
         {}},
        {"ONERROR without arguments empties the handler",
         {"ONERROR MESSAGE m", "ONERROR", "BOGUS", "STATUSMSG after"},
         -1,
         "Unknown Script Function. - BOGUS",
         {},
         {"Unknown Script Function. - BOGUS"}},
    };
    // In the failing-handler case, the ONERROR MESSAGE set inside FIX before BOGUS2 replaces the
    // GOTO. BOGUS2's failure therefore shows its own box and then "second", and "fixing" appears
    // once.
    for (const RunCase& c : cases) {
        RunAndCheck(c);
    }
}

TEST_F(ScriptRunTest, CommentLineHasNoRunStateCheckButEmptyLineHas) {
    // Comment lines skip the per-line run-state check while empty lines do not, so these two lines
    // give exactly one "--CheckRunState: " entry.
    const TRunOutcome o = RunScriptLines({"// note", ""});
    EXPECT_EQ(std::count_if(o.ThreadLog.begin(), o.ThreadLog.end(),
                            [](const std::string& l) { return l.rfind("--CheckRunState: ", 0) == 0; }),
              1);
}

// The host is cleared and its gauge zeroed first. Each line is then echoed to the log before its
// effect, and Finished comes last. The lower-case "message" still matches MESSAGE, and its
// argument ends at the comma, giving the box "Hello".
TEST_F(ScriptRunTest, HandOverCallsInOrder) {
    const TRunOutcome o = RunScriptLines({"STATUSMSG hi", "STATUSPERCENT 50", "message Hello, world"});
    const std::vector<std::string> expected = {
        "Clear",         "Gauge:0",
        "Log:" + kStart, "Log:\r\n*SCRIPT* STATUSMSG hi",
        "Msg:hi",        "Log:\r\n*SCRIPT* STATUSPERCENT 50",
        "Gauge:50",      "Log:\r\n*SCRIPT* message Hello, world",
        "Info:Hello",    "Finished",
    };
    EXPECT_EQ(o.Calls, expected);
    // The pane shows exactly the status log.
    EXPECT_EQ(o.Pane,
              (std::vector<std::string>{kStart, "\r\n*SCRIPT* STATUSMSG hi", "\r\n*SCRIPT* STATUSPERCENT 50",
                                        "\r\n*SCRIPT* message Hello, world"}));
    EXPECT_EQ(o.Results.ResultText, "OK");
}

// The first line's quotes keep the comma inside the box text. "=" separates arguments, so "MESSAGE
// a = b" shows only "a", and {BANKID} takes the -bankid parameter. "MESSAGEx" is no known word: it
// is echoed, named upper-cased in a box and in the result, and STATUSMSG never runs.
TEST_F(ScriptRunTest, MessageShowsArgumentOneAndUnknownWordsFail) {
    TRunOptions options;
    options.Params = {"-bankid=B1"};
    const TRunOutcome o = RunScriptLines(
        {"MESSAGE \"Hello, world\"", "MESSAGE a = b", "MESSAGE {BANKID}", "MESSAGEx hi", "STATUSMSG never"},
        options);
    EXPECT_EQ(o.Infos,
              (std::vector<std::string>{"Hello, world", "a", "B1", "Unknown Script Function. - MESSAGEX"}));
    // The unknown word is echoed before its box; the run then ends as a failure that names it.
    EXPECT_TRUE(Has(o.Pane, "\r\n*SCRIPT* MESSAGEx hi"));
    EXPECT_EQ(o.Results.ResultCode, -1);
    EXPECT_EQ(o.Results.ResultText, "Unknown Script Function. - MESSAGEX");
}

// A damaged or wrongly enciphered script deciphers into junk lines; it must never end as success.
TEST_F(ScriptRunTest, DamagedScriptsFail) {
    const std::string damaged = "Script file damaged - line 2 holds control characters - Script Terminated";
    // Tabs and bytes from 0x80 up pass as text. An unknown word is upper-cased, cut to 40
    // characters plus "...", and has bytes outside printable ASCII written as \xHH, so
    // "GET\xE9\x9Fx" is named GET\xE9\x9FX. A word holding "[", or a "[" line without "]", is
    // taken as a command, and a completing handler still ends the run with -1.
    const RunCase cases[] = {
        {"a control character anywhere stops the run before its first line",
         {"STATUSMSG before", "STATUSMSG a\x01z", "STATUSMSG after"},
         -1,
         damaged,
         {},
         {}},
        {"a NUL byte", {"DONE", std::string("SETVAR $1, a\0b", 14)}, -1, damaged, {}, {}},
        {"DEL", {"DONE", "[FIX]\x7F"}, -1, damaged, {}, {}},
        {"a line break inside a line", {"// x", "MESSAGE a\nb"}, -1, damaged, {}, {}},
        {"tab and 8-bit letters are script text",
         {"STATUSMSG a\tb",
          "STATUSMSG Gr\xFC\xDF"
          "e"},
         0,
         "OK",
         {"a\tb",
          "Gr\xFC\xDF"
          "e"},
         {}},
        {"an unknown word is named in the failure",
         {"X#q7 +-", "STATUSMSG never"},
         -1,
         "Unknown Script Function. - X#Q7",
         {},
         {"Unknown Script Function. - X#Q7"}},
        {"its bytes outside printable ASCII are escaped",
         {"GET\xE9\x9Fx a"},
         -1,
         "Unknown Script Function. - GET\\xE9\\x9FX",
         {},
         {"Unknown Script Function. - GET\\xE9\\x9FX"}},
        {"a long word is cut",
         {std::string(100, 'Q')},
         -1,
         "Unknown Script Function. - " + std::string(40, 'Q') + "...",
         {},
         {"Unknown Script Function. - " + std::string(40, 'Q') + "..."}},
        {"a word with a bracket inside is no section line",
         {"ab[cd ef", "STATUSMSG never"},
         -1,
         "Unknown Script Function. - AB[CD",
         {},
         {"Unknown Script Function. - AB[CD"}},
        {"a bracket line that does not close is no section line",
         {"[SEC x", "STATUSMSG never"},
         -1,
         "Unknown Script Function. - [SEC",
         {},
         {"Unknown Script Function. - [SEC"}},
        {"a handler that completes does not turn junk into success",
         {"ONERROR GOTO FIX", "Zq9", "STATUSMSG after", "DONE", "[FIX]", "STATUSMSG fixing", "[/FIX]"},
         -1,
         "Unknown Script Function. - ZQ9",
         {"fixing", "after"},
         {"Unknown Script Function. - ZQ9"}},
    };
    for (const RunCase& c : cases) {
        const TRunOutcome o = RunAndCheck(c);
        SCOPED_TRACE(c.name);
        if (c.text == damaged) {
            // The pane holds only the start line and the error line, so no line of a damaged
            // script was echoed.
            EXPECT_EQ(o.Pane, (std::vector<std::string>{kStart, "*ERROR* " + damaged}));
        }
    }
}

TEST_F(ScriptRunTest, QuietModeShowsNoBoxes) {
    TRunOptions options;
    options.Quiet = true;
    // Quiet suppresses both the MESSAGE box and the handler's box, while the failure code and text
    // stay.
    const TRunOutcome o = RunScriptLines({"ONERROR MESSAGE failed", "MESSAGE hi", "BOGUS"}, options);
    EXPECT_TRUE(o.Infos.empty());
    EXPECT_EQ(o.Results.ResultCode, -1);
    EXPECT_EQ(o.Results.ResultText, "Unknown Script Function. - BOGUS");
}

TEST_F(ScriptRunTest, EchoShowsBracesNotTheirValues) {
    TRunOptions options;
    options.Params = {"-password=s3cret"};
    // The echo shows the line as written, so {PASSWORD} appears but its value never does; only the
    // box shown from $1 carries it.
    const TRunOutcome o = RunScriptLines({"SETVAR $1, {PASSWORD}", "MESSAGE $1"}, options);
    EXPECT_TRUE(Has(o.Pane, "\r\n*SCRIPT* SETVAR $1, {PASSWORD}"));
    for (const std::string& line : o.Pane) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    }
    EXPECT_EQ(o.Infos, std::vector<std::string>{"s3cret"});
}

// A password written into a SETPASS line, or reaching the component through a parameter, shows
// nowhere: not in the status log, the thread log or a dump.
TEST_F(ScriptRunTest, PasswordsNeverReachLogsOrDumps) {
    TRunOptions options;
    options.Params = {"-bankpass=Param-Hush"};
    options.Quiet = true;
    // A literal after SETPASS is echoed and thread-logged as eight asterisks, whatever its case or
    // surrounding spaces. {BANKPASS} and $1 are echoed as written. DUMPSTATUS writes the status
    // dump, whose Password line is masked too.
    const TRunOutcome o =
        RunScriptLines({"SETPASS \"Literal-Hush\"", "DUMPSTATUS", "SETPASS {BANKPASS}",
                        "SETVAR $1, {BANKPASS}", "SETPASS $1", "  setpass Literal-Hush  ", "DONE"},
                       options);
    EXPECT_EQ(o.Results.ResultText, "OK");
    EXPECT_TRUE(Has(o.Pane, "\r\n*SCRIPT* SETPASS ********"));
    EXPECT_TRUE(Has(o.Pane, "\r\n*SCRIPT* SETPASS {BANKPASS}"));
    EXPECT_TRUE(Has(o.Pane, "\r\n*SCRIPT* SETPASS $1"));
    EXPECT_TRUE(Has(o.Pane, "\r\n*SCRIPT* setpass ********"));
    EXPECT_TRUE(Has(o.ThreadLog, "S[0]: SETPASS ********"));
    std::vector<std::string> texts = o.Pane;
    texts.insert(texts.end(), o.ThreadLog.begin(), o.ThreadLog.end());
    // The dump goes last, so texts.back() below is the dump itself.
    texts.push_back(drive_.Read("C:\\qnFTPStatus.txt"));
    for (const std::string& text : texts) {
        EXPECT_EQ(text.find("Literal-Hush"), std::string::npos) << text;
        EXPECT_EQ(text.find("Param-Hush"), std::string::npos) << text;
    }
    EXPECT_NE(texts.back().find("\r\nPassword = ********\r\n"), std::string::npos) << texts.back();
}

TEST_F(ScriptRunTest, MessageHandlerKeepsTheFailedOperationsText) {
    auto fake = std::make_shared<TFakeFtpState>();
    TFakeReaction refused;
    // The fake raises Connected with the refusal and then throws 10061. The result text then
    // starts with the CONNECT command's prefix, while the handler's quoted text only becomes a
    // box, and STATUSMSG after never runs.
    refused.Events = {Connected(10061, "Connection refused")};
    refused.ErrorCode = 10061;
    refused.ErrorText = "Connection refused";
    fake->AddReaction("Connect", refused);
    TRunOptions options;
    options.Fake = fake;
    const TRunOutcome o =
        RunScriptLines({"ONERROR MESSAGE \"Could not connect\"", "CONNECT", "STATUSMSG after"}, options);
    EXPECT_EQ(o.Results.ResultCode, -1);
    EXPECT_EQ(o.Results.ResultText.rfind("FTP Connect error - ", 0), 0u) << o.Results.ResultText;
    EXPECT_TRUE(Has(o.Infos, "\"Could not connect\""));
    EXPECT_TRUE(Msgs(o).empty());
}

TEST_F(ScriptRunTest, CancelInsideASectionEndsTheRun) {
    TTestHost host;
    // The host requests cancel when it sees the status message "stop". Inside a section the run
    // ends at once as cancelled, so neither "never" nor the main part's "after" shows.
    host.CancelOnMsg = "stop";
    const TRunOutcome o = RunScriptLines({"ONERROR GOTO SEC", "GOTO SEC", "STATUSMSG after", "DONE", "[SEC]",
                                          "STATUSMSG stop", "STATUSMSG never", "[/SEC]"},
                                         {}, &host);
    EXPECT_EQ(o.Results.ResultCode, -1);
    EXPECT_EQ(o.Results.ResultText, "Cancelled by user");
    EXPECT_EQ(Msgs(o), std::vector<std::string>{"stop"});
}

TEST_F(ScriptRunTest, CancelInTheMainPartIsSeenAfterTheLine) {
    TTestHost host;
    host.CancelOnMsg = "stop";
    const TRunOutcome o = RunScriptLines({"STATUSMSG stop", "STATUSMSG never"}, {}, &host);
    EXPECT_EQ(o.Results.ResultText, "Cancelled by user");
    EXPECT_EQ(Msgs(o), std::vector<std::string>{"stop"});
    // In the main part the cancel is noticed by the run-state check that follows the line, which
    // logs -1.
    EXPECT_TRUE(Has(o.ThreadLog, "--CheckRunState: -1"));
}

TEST_F(ScriptRunTest, CancelIsNotLostWhenTheFailedCommandReplacedItsResult) {
    // A cancelled listing takes the no-files outcome (code 0, empty text) and fails; the run must
    // still end as cancelled, with or without a handler, and run no handler section.
    const std::vector<std::vector<std::string>> scripts = {
        {"LISTDIR", "STATUSMSG never"},
        {"ONERROR GOTO FIX", "LISTDIR", "DONE", "[FIX]", "STATUSMSG fixing", "[/FIX]"},
    };
    for (const auto& script : scripts) {
        TTestHost host;
        // Cancel is requested when LISTDIR's echo reaches the log, so the listing runs already
        // cancelled, and the handler section never shows "fixing".
        host.CancelOnLog = "\r\n*SCRIPT* LISTDIR";
        const TRunOutcome o = RunScriptLines(script, {}, &host);
        EXPECT_EQ(o.Results.ResultCode, -1);
        EXPECT_EQ(o.Results.ResultText, "Cancelled by user");
        EXPECT_TRUE(Msgs(o).empty());
    }
}

TEST_F(ScriptRunTest, EndlessHandlerIsBounded) {
    TRunOptions options;
    options.Quiet = true;
    // FIX fails every time and restarts itself; the run is cut off after a bounded number of
    // repeats, and the result text names 10000 and "Script Terminated".
    const TRunOutcome o =
        RunScriptLines({"ONERROR GOTO FIX", "BOGUS", "DONE", "[FIX]", "BOGUS2", "[/FIX]"}, options);
    EXPECT_EQ(o.Results.ResultCode, -1);
    EXPECT_NE(o.Results.ResultText.find("10000"), std::string::npos) << o.Results.ResultText;
    EXPECT_NE(o.Results.ResultText.find("Script Terminated"), std::string::npos);
}

TEST_F(ScriptRunTest, EscapingErrorsStillHandOver) {
    // Each variable number lies outside 0 to 64 and raises an error that escapes the command. The
    // run must still end with -1, a text naming the range, and Finished as the final hand-over.
    const std::vector<std::vector<std::string>> scripts = {
        {"SETVAR $65, x", "STATUSMSG never"},
        {"MESSAGE $70"},
        {"MATHADD $-1, 1, 2"},
    };
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.front());
        const TRunOutcome o = RunScriptLines(script);
        EXPECT_EQ(o.Results.ResultCode, -1);
        EXPECT_NE(o.Results.ResultText.find("outside $0 to $64"), std::string::npos) << o.Results.ResultText;
        EXPECT_TRUE(Msgs(o).empty());
        EXPECT_EQ(o.Calls.back(), "Finished");
    }
}

TEST_F(ScriptRunTest, ErrorHandlerDumpsOncePerRunWhileTraceIsOn) {
    // Three runs of the handler: FIX fails, FIX2 changes the port and fails, then the message. The
    // first run's dump is written before the second run changes the port.
    const std::vector<std::string> script = {
        "ONERROR GOTO FIX", "BOGUS",  "DONE",   "[FIX]",        "ONERROR GOTO FIX2",
        "BOGUS2",           "[/FIX]", "[FIX2]", "SETPORT 2121", "ONERROR MESSAGE m",
        "BOGUS3",           "[/FIX2]"};
    {
        auto fake = std::make_shared<TFakeFtpState>();
        // A non-empty default DebugFile turns the trace on, and with it the handler's dumps.
        fake->Defaults.DebugFile = "C:\\FTPDebug.txt";
        TRunOptions options;
        options.Quiet = true;
        options.Fake = fake;
        RunScriptLines(script, options);
        const std::string dump = drive_.Read("C:\\qnFTPStatus.txt");
        std::vector<std::string> ports;
        for (size_t p = dump.find("\r\nPort = "); p != std::string::npos;
             p = dump.find("\r\nPort = ", p + 1)) {
            // The value starts 9 characters past p, the length of "\r\nPort = ", and runs up to
            // the next CR found after p + 2.
            ports.push_back(dump.substr(p + 9, dump.find('\r', p + 2) - p - 9));
        }
        // Newest first; the last two runs had the same settings and share one block.
        EXPECT_EQ(ports, (std::vector<std::string>{"2121", "10022"})) << dump;
        EXPECT_NE(dump.find("\r\n*SCRIPT* BOGUS3\r\n"), std::string::npos);
    }
    // Removes the dump so the trace-off run below can be shown to write none.
    std::remove((drive_.Root() + "/qnFTPStatus.txt").c_str());
    TRunOptions quiet;
    quiet.Quiet = true;
    RunScriptLines(script, quiet);
    // Without DebugFile set, the handler writes no dump at all.
    EXPECT_FALSE(drive_.Exists("C:\\qnFTPStatus.txt"));
}

// Every repetition of a failing handler writes its dump: with the trace on the run must stay about as
// fast as without it (the dumps once made it take minutes).
TEST_F(ScriptRunTest, RepeatingHandlerWithTraceOnStaysFast) {
    const std::vector<std::string> script = {"ONERROR GOTO FIX", "BOGUS", "DONE", "[FIX]",
                                             "BOGUS2",           "[/FIX]"};
    // Runs the repeating handler with the trace off or on and returns the elapsed time.
    auto timed = [&script](bool trace) {
        auto fake = std::make_shared<TFakeFtpState>();
        if (trace) {
            fake->Defaults.DebugFile = "C:\\FTPDebug.txt";
        }
        TRunOptions options;
        options.Quiet = true;
        options.Fake = fake;
        const auto t0 = std::chrono::steady_clock::now();
        const TRunOutcome o = RunScriptLines(script, options);
        EXPECT_NE(o.Results.ResultText.find("Script Terminated"), std::string::npos);
        return std::chrono::steady_clock::now() - t0;
    };
    const auto plain = timed(false);
    const auto traced = timed(true);
    // The bound is ten times the untraced run plus three seconds: loose enough for a slow machine,
    // yet a run that takes minutes fails.
    EXPECT_LT(traced, 10 * plain + std::chrono::seconds(3))
        << std::chrono::duration_cast<std::chrono::milliseconds>(traced).count() << " ms against "
        << std::chrono::duration_cast<std::chrono::milliseconds>(plain).count() << " ms";
    const std::string dump = drive_.Read("C:\\qnFTPStatus.txt");
    // Repeats with unchanged settings share one settings block, so the first and last
    // "MaxTransferRate = " sit at the same position.
    EXPECT_EQ(dump.find("MaxTransferRate = "), dump.rfind("MaxTransferRate = "));  // one block
    size_t repetitions = 0;
    for (size_t p = dump.find("*SCRIPT* BOGUS2\r\n"); p != std::string::npos;
         p = dump.find("*SCRIPT* BOGUS2\r\n", p + 1)) {
        ++repetitions;
    }
    // Each repetition appends its echo of BOGUS2 to the dump, so the count equals
    // kMaxHandlerRepeats.
    EXPECT_EQ(repetitions, static_cast<size_t>(TFTPScriptThread::kMaxHandlerRepeats));
}

}  // namespace
}  // namespace brannoc::test
