// The demo replay on a real worker against a headless main loop: the replay's pace (its pauses are
// recorded instead of slept), the copy of the captured file, its command table and readers, and
// that it always reports success without writing to standard output or leaving a dump.
#include "engine/DemoThread.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "platform/MessageQueue.h"
#include "platform/Paths.h"
#include "tests/engine/ScriptHarness.h"

namespace brannoc::test {
namespace {

const std::string kLog = "C:\\Quenlar\\Config\\demos/DEMO.dm3";
const std::string kResult = "C:\\Quenlar\\Config\\demos/DEMO.rs3";
const std::string kPayload = "captured payload\r\n\x01\xff";

void Write(const std::string& path, const std::string& content) {
    platform::ForceDirectories(platform::ExtractFilePath(path));
    std::FILE* f = std::fopen(platform::NativePath(path).c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

std::string CapturedLog(int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i) {
        text += "captured line " + std::to_string(i) + "\r\n";
    }
    return text;
}

struct TDemoOutcome {
    TTestResults Results;
    std::string Trace;  // "L" a log-pane line, "." 50 ms, "|" 300 ms, "#" 1000 ms, in order
    std::vector<std::string> Msgs, Infos, Pane;
    std::vector<std::string> Gauges;
    bool StdOut = false;
    bool OffMainThread = false;
};

struct TDemoOptions {
    std::vector<std::string> Params;
    bool Quiet = true;
    std::string CancelOnLog;
    std::string ResultFile = kResult;
};

TDemoOptions Verbose() {
    TDemoOptions o;
    o.Quiet = false;
    return o;
}
TDemoOptions CancelOn(const std::string& line) {
    TDemoOptions o;
    o.CancelOnLog = line;
    return o;
}
TDemoOptions WithParams(const std::vector<std::string>& params) {
    TDemoOptions o;
    o.Params = params;
    return o;
}
TDemoOptions WithoutResultFile() {
    TDemoOptions o;
    o.ResultFile.clear();
    return o;
}

TDemoOutcome RunDemo(const std::vector<std::string>& script, const TDemoOptions& options) {
    TTestHost w;
    w.CancelOnLog = options.CancelOnLog;
    TRunOptions run;
    run.Params = options.Params;
    run.Quiet = options.Quiet;
    std::mutex traceMutex;
    std::vector<std::string> pauses;  // filled on the worker between hand-overs
    {
        TFTPDemoThread thread(MakeSettings(script, run), &w, kLog, options.ResultFile);
        thread.SetSleep([&](std::chrono::milliseconds span) {
            std::lock_guard lock(traceMutex);
            // The host records the hand-overs; the pause goes into the same sequence.
            w.Calls.push_back("Pause:" + std::to_string(span.count()));
        });
        thread.SetShellOpener([](const std::string&) {});
        thread.Resume();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!w.Finished && std::chrono::steady_clock::now() < deadline) {
            platform::MainQueue().ProcessMessages(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(w.Finished) << "the replay never reached its end";
        thread.WaitFor();
    }
    TDemoOutcome o;
    o.Results = w.Results;
    o.Pane = w.LogPane;
    o.OffMainThread = w.OffMainThread;
    o.StdOut = !w.StdOut.empty();
    std::lock_guard lock(traceMutex);
    for (const std::string& c : w.Calls) {
        if (c.rfind("Log:", 0) == 0) {
            o.Trace += "L";
        } else if (c == "Pause:50") {
            o.Trace += ".";
        } else if (c == "Pause:300") {
            o.Trace += "|";
        } else if (c == "Pause:1000") {
            o.Trace += "#";
        } else if (c.rfind("Pause:", 0) == 0) {
            o.Trace += "?";
        } else if (c.rfind("Msg:", 0) == 0) {
            o.Msgs.push_back(c.substr(4));
        } else if (c.rfind("Info:", 0) == 0) {
            o.Infos.push_back(c.substr(5));
        } else if (c.rfind("Gauge:", 0) == 0) {
            o.Gauges.push_back(c.substr(6));
        }
    }
    return o;
}

class DemoReplay : public ::testing::Test {
  protected:
    TTempDriveC drive_;
};

TEST_F(DemoReplay, EdgeCases) {
    const std::string full = "L.L.L.L.L.L.|L.L.L.L.L.L.|L......|";  // 13 lines in three groups
    const std::string again = "......|......|......|";              // the same time, no new line
    struct TCase {
        const char* What;
        std::vector<std::string> Script;
        int LogLines;
        TDemoOptions Options;
        std::string Trace;
        std::vector<std::string> Msgs;
        std::vector<std::string> Infos;
        std::map<std::string, std::string> Files;  // expected afterwards
    } cases[] = {
        {"GET replays the log at its pace and replaces the local file with the captured one",
         {"CONNECT", "GET C:\\In\\pay.txt, /out/pay.txt", "DISCONNECT", "DONE"},
         13,
         {},
         full + "#",
         {"Cleaning up..."},
         {},
         {{"C:\\In\\pay.txt", kPayload}}},
        {"a second GET adds no line but takes the same time and copies again",
         {"GET C:\\In\\a.txt, x", "GET C:\\In\\b.txt, y"},
         13,
         {},
         full + again + "#",
         {"Cleaning up..."},
         {},
         {{"C:\\In\\a.txt", kPayload}, {"C:\\In\\b.txt", kPayload}}},
        {"GETFILES puts the captured file into the folder under its capture name",
         {"GETFILES C:\\In, \"*.*\""},
         13,
         {},
         full + "#",
         {"Cleaning up..."},
         {},
         {{"C:\\In\\DEMO.rs3", kPayload}}},
        {"GET with a destination in double quotes",
         {"GET \"C:\\In\\q r.txt\", \"/x\""},
         0,
         {},
         "#",
         {"Cleaning up..."},
         {},
         {{"C:\\In\\q r.txt", kPayload}}},
        {"PUT replays the log and copies nothing",
         {"PUT C:\\In\\up.txt, /x", "PUTFILES C:\\In, *.*"},
         7,
         {},
         "L.L.L.L.L.L.|L......|......|......|#",
         {"Cleaning up..."},
         {},
         {{"C:\\In\\up.txt", ""}}},
        {"DELETEFILE is outside the table: box, then the ONERROR section; still OK",
         {"ONERROR GOTO FAIL", "DELETEFILE x", "STATUSMSG after", "DONE", "[FAIL]", "STATUSMSG handled",
          "[/FAIL]"},
         0,
         Verbose(),
         "#",
         {"handled", "after", "Cleaning up..."},
         {"Unknown Script Function. - DELETEFILE"},
         {}},
        {"a word beginning with /* fails, one beginning with // is skipped",
         {"// note", "/* block", "STATUSMSG not reached"},
         0,
         Verbose(),
         "#",
         {"Cleaning up..."},
         {"Unknown Script Function. - /*"},
         {}},
        {"real-run words such as SELECTANDDOWNLOAD and SENDCMD fail; MESSAGE handler ends the run",
         {"ONERROR MESSAGE gave up", "SENDCMD NOOP", "STATUSMSG not reached"},
         0,
         Verbose(),
         "#",
         {"Cleaning up..."},
         {"Unknown Script Function. - SENDCMD", "gave up"},
         {}},
        {"Cancel stops the run after the current line and still reports OK",
         {"GET C:\\In\\c.txt, x", "STATUSMSG not reached"},
         13,
         CancelOn("captured line 3"),
         "L.L.L.L.L.L.|#",
         {"Cleaning up..."},
         {},
         {{"C:\\In\\c.txt", kPayload}}},
        {"a brace name that matches no parameter line gives an empty text, no download fallback",
         {"STATUSMSG {NOPE}", "STATUSMSG {DOWNLOAD}", "STATUSMSG {BANKID}", "STATUSMSG \"{BANKID}\"",
          "STATUSMSG {BANKID}+\".x\""},
         0,
         WithParams({"-bankid=DEMO", "-configfile=C:\\Quenlar\\Config\\Modes.tcf"}),
         "#",
         {"", "", "DEMO", "{BANKID}", "DEMO.x", "Cleaning up..."},
         {},
         {}},
        {"MESSAGE looks its text up as a variable even when quoted",
         {"MESSAGE \"$1\"", "MESSAGE \"plain, text\"", "MESSAGE $70"},
         0,
         Verbose(),
         "#",
         {"Cleaning up..."},
         {"", "plain, text"},
         {}},
        {"a log of 0 lines: no pause, no line, and GET still copies",
         {"GET C:\\In\\z.txt, x", "GET C:\\In\\y.txt"},
         0,
         {},
         "#",
         {"Cleaning up..."},
         {},
         {{"C:\\In\\z.txt", kPayload}, {"C:\\In\\y.txt", kPayload}}},
        {"no result file: the copy does nothing and the command succeeds",
         {"GET C:\\In\\none.txt, x", "STATUSMSG still"},
         0,
         WithoutResultFile(),
         "#",
         {"still", "Cleaning up..."},
         {},
         {{"C:\\In\\none.txt", ""}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::filesystem::remove_all(platform::NativePath("C:\\In"));
        platform::ForceDirectories("C:\\In");
        Write("C:\\In\\pay.txt", "old content");
        Write(kLog, CapturedLog(c.LogLines));
        Write(kResult, kPayload);
        TDemoOutcome o = RunDemo(c.Script, c.Options);
        EXPECT_EQ(o.Results.ResultCode, 0);
        EXPECT_EQ(o.Results.ResultText, "OK");
        EXPECT_EQ(o.Trace, c.Trace);
        EXPECT_EQ(o.Msgs, c.Msgs);
        EXPECT_EQ(o.Infos, c.Infos);
        EXPECT_FALSE(o.StdOut);
        EXPECT_FALSE(o.OffMainThread);
        for (const auto& [path, content] : c.Files) {
            EXPECT_EQ(drive_.Exists(path), !content.empty()) << path;
            EXPECT_EQ(drive_.Read(path), content) << path;
        }
        // No dump and no thread log.
        EXPECT_FALSE(drive_.Exists("C:\\qnFTPStatus.txt"));
        EXPECT_FALSE(drive_.Exists("C:\\ProgramData\\Quenlar\\WebEngine\\brannoc.thread.log"));
    }
}

TEST_F(DemoReplay, PaneShowsTheCapturedLinesUnchangedAndTheGaugeFollowsStatusPercent) {
    Write(kLog, "  [REPLY 230 Login ok]\r\nCMD [PASS **hidden**]\nlast line without a break");
    Write(kResult, kPayload);
    TDemoOutcome o = RunDemo({"STATUSPERCENT 40", "STATUSPERCENT x", "GET C:\\d.txt"}, {});
    EXPECT_EQ(o.Pane, (std::vector<std::string>{"  [REPLY 230 Login ok]", "CMD [PASS **hidden**]",
                                                "last line without a break"}));
    EXPECT_EQ(o.Gauges, (std::vector<std::string>{"0", "40", "0"}));
}

TEST_F(DemoReplay, AMissingCapturedLogFailsTheConstructor) {
    TTestHost w;
    EXPECT_THROW(TFTPDemoThread(MakeSettings({"GET x"}, {}), &w, "C:\\nowhere\\X.dm3", ""), EDemoFileError);
}

TEST_F(DemoReplay, ArgumentReaders) {
    struct TCase {
        const char* Line;
        std::string Arg1;
        bool Quoted1;
        std::string Arg2;
    } cases[] = {
        {"GET C:\\In\\a.txt, /out/a.txt", "C:\\In\\a.txt", false, "/out/a.txt"},
        {"GET \"C:\\In\\a.txt\"", "C:\\In\\a.txt", true, ""},
        {"GET \"C:\\In\\a, b.txt\", \"/x\"", "C:\\In\\a", false, "b.txt"},
        {"GET \"unclosed, x", "", true, "x"},
        {"GET a=b, c", "a", false, "b, c"},
        {"GET", "", false, ""},
        {"GET \"\"", "", false, ""},
        {"GET {FILE}, {NOPE}", "C:\\Out\\f.edi", false, ""},
        {"GET x, \"quoted second\"", "x", false, "quoted second"},
    };
    TTestHost w;
    Write(kLog, "");
    TRunOptions run;
    run.Params = {"-file=C:\\Out\\f.edi"};
    TFTPDemoThread t(MakeSettings({}, run), &w, kLog, "");
    for (const TCase& c : cases) {
        bool quoted = false;
        EXPECT_EQ(t.GetArgEval(c.Line, 1, quoted), c.Arg1) << c.Line;
        EXPECT_EQ(quoted, c.Quoted1) << c.Line;
        EXPECT_EQ(t.GetArgEval(c.Line, 2, quoted), c.Arg2) << c.Line;
    }
}

}  // namespace
}  // namespace brannoc::test
