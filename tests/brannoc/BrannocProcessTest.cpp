// Brannoc as a separate process, the way the parent application drives it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <thread>

#include "tests/brannoc/EngineRun.h"
#include "tests/brannoc/SmtpSink.h"

using namespace brannoc::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

const std::vector<std::string> kOkScript = {"// no network: variables only", "SETVAR $1=\"abc\"",
                                            "LENGTH $2=$1", "STATUSMSG \"All done\"", "DONE"};
// A section that fails (a GOTO inside a section) leaves no text of its own: the handler's text is the
// outcome.
const std::vector<std::string> kFailingScript = {"ONERROR MESSAGE Bank said no",
                                                 "SETVAR $1=\"x\"",
                                                 "GOTO CHECK",
                                                 "DONE",
                                                 "[CHECK]",
                                                 "GOTO ELSEWHERE",
                                                 "[/CHECK]"};
// Names a file after the custom parameter "-reference=": the run saw the parameter whole.
const std::vector<std::string> kReferenceScript = {"DUMPSTATUS C:\\Quenlar\\{REFERENCE}", "DONE"};

std::vector<std::string> Job(const std::string& bank, std::vector<std::string> more = {}) {
    std::vector<std::string> lines = {TEngineFolder::ConfigFileOption(), "-bankid=" + bank, "-d=hidden",
                                      "-autoclose=true"};
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

}  // namespace

// Started by a service or a parent without a terminal and without a display, nobody can reach the
// close box: every end of the run closes the program, as "-autoclose=true" would.
TEST(BrannocProcess, WithNobodyToAnswerEveryEndClosesTheProgram) {
    TEngineFolder f;
    auto p = f.Start();
    p->CloseStdin();
    EXPECT_EQ(p->Wait(20s), 0) << p->Stderr();
    EXPECT_EQ(p->Stderr(), "No paramters received.");
    EXPECT_EQ(p->Stdout(), "");

    f.WriteScript("OKBANK", kOkScript);
    f.WriteScript("BADBANK", kFailingScript);
    const std::string config = TEngineFolder::ConfigFileOption();
    struct Case {
        std::vector<std::string> lines;
        std::string stderrText;
    } cases[] = {
        {{config, "-bankid=BADBANK", "-d=hidden"}, "Bank said no"},
        {{config, "-bankid=BADBANK", "-d=status", "-autoclose=false"}, "Bank said no"},
        {{config, "-bankid=OKBANK", "-d=verbose"}, ""},
        {{config, "-bankid=NOBANK"}, "Script file not found."},
    };
    for (const Case& c : cases) {
        TOutcome o = f.Run(c.lines, 20s);
        EXPECT_EQ(o.ExitCode, 0) << c.lines[1];
        EXPECT_EQ(o.Stderr, c.stderrText);
    }
}

// The same as a shell runs it: `setsid Brannoc </dev/null` without a display.
TEST(BrannocProcess, SetsidWithEmptyInputEnds) {
    if (access("/usr/bin/setsid", X_OK) != 0)
        GTEST_SKIP() << "setsid(1) is not installed";
    TEngineFolder f;
    std::string command = "exec /usr/bin/setsid -w '" + BrannocPath() + "' </dev/null";
    TChildProcess p({"/bin/sh", "-c", command}, {{"BRANNOC_DRIVE_C", f.DriveC()}, {"DISPLAY", ""}}, f.Root());
    EXPECT_EQ(p.Wait(20s), 0);
    EXPECT_EQ(p.Stderr(), "No paramters received.");
}

// With a terminal there is someone to answer: the window stays after the run, and its terminal line
// says how to close it.
TEST(BrannocProcess, OnATerminalTheEndSaysHowToClose) {
    if (access("/usr/bin/script", X_OK) != 0)
        GTEST_SKIP() << "script(1) is not installed";
    TEngineFolder f;
    f.WriteScript("BADBANK", kFailingScript);
    WriteFile(f.Root() + "/block.txt",
              ParamBlock({TEngineFolder::ConfigFileOption(), "-bankid=BADBANK", "-d=hidden"}));
    std::string command = "exec '" + BrannocPath() + "' < block.txt > out.txt 2> err.txt";
    TChildProcess p({"/usr/bin/script", "-q", "-e", "-c", command, "/dev/null"},
                    {{"BRANNOC_DRIVE_C", f.DriveC()}, {"DISPLAY", ""}}, f.Root());
    ASSERT_TRUE(p.WaitForStdout("press Ctrl+C to close", 20s)) << p.Stdout();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(p.Running());
    p.WriteStdin("\x03");  // Ctrl+C on the terminal
    EXPECT_EQ(p.Wait(20s), 0);
    EXPECT_EQ(ReadFile(f.Root() + "/err.txt"), "Bank said no");
    EXPECT_EQ(ReadFile(f.Root() + "/out.txt"), "");
}

TEST(BrannocProcess, StartFailuresOnStandardError) {
    TEngineFolder f;
    f.WriteScript("EMPTYBANK", {});
    f.WriteScript("OKBANK", kOkScript);
    struct Case {
        std::vector<std::string> lines;
        std::string stderrText;
    } cases[] = {
        {Job("NOBANK"), "Script file not found."},
        {Job("EMPTYBANK"), "No paramters received."},
        // The walk runs from the end: "-autoclose=" after the bad line is already handled.
        {{TEngineFolder::ConfigFileOption(), "-bankid=X", "-overwrite=perhaps", "-autoclose=1"},
         "'perhaps' is not a valid boolean value"},
        {Job("OKBANK", {"-demo=1"}), "Demo mode - missing demo source files."},
    };
    for (const Case& c : cases) {
        TOutcome o = f.Run(c.lines, 20s);
        EXPECT_EQ(o.ExitCode, 0) << c.stderrText;
        EXPECT_EQ(o.Stderr, c.stderrText);
        EXPECT_EQ(o.Stdout, "");
    }
}

TEST(BrannocProcess, ScriptWithoutNetworkSucceedsSilently) {
    TEngineFolder f;
    f.WriteScript("OKBANK", kOkScript);
    auto t0 = std::chrono::steady_clock::now();
    TOutcome o = f.Run(Job("OKBANK", {"-smtppass=Hush", "-END-"}), 20s);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 8s);  // no fixed pause before the read
    EXPECT_EQ(o.ExitCode, 0);
    EXPECT_EQ(o.Stderr, "");
    EXPECT_EQ(o.Stdout, "");

    const std::string configFolder = "C:\\Quenlar\\Config\\";
    // No component in drive C's system folders: the one beside the program serves.
    const std::string component =
        "FTP component: " +
        std::filesystem::canonical(std::string(BRANNOC_BINARY_DIR) + "/libftpxfer.so").string();
    EXPECT_THAT(f.DebugLog(),
                ElementsAre(HasSubstr("Command line = /"), TEngineFolder::ConfigFileOption(),
                            "-bankid=OKBANK", "-d=hidden", "-autoclose=true", "-smtppass=********", "-END-",
                            "Normalizing 6 params", "At index 5 found -END-, continuing",
                            "At index 4 found -smtppass=: ********", "At index 3 found -autoclose=: true",
                            "At index 2 found -d=: hidden", "At index 1 found -bankid=: OKBANK",
                            "At index 0 found -configfile=: " + configFolder + "Modes.tcf",
                            "Script Name: " + configFolder + "OKBANK.as3", "Found 5 script lines",
                            "Adjusted GUI", "Demo mode: 0", "Creating FTP thread...", component));
}

// The parent writes its block in two pieces; a value holding "-end-" does not end the block, so the
// options of the second piece (the bank, the automatic close) still count.
TEST(BrannocProcess, BlockInTwoPiecesWithEndInsideAValue) {
    TEngineFolder f;
    f.WriteScript("REFBANK", kReferenceScript);
    auto p = f.Start();
    p->WriteStdin(TEngineFolder::ConfigFileOption() + "\r\n-reference=batch-END-of-day\r\n");
    std::this_thread::sleep_for(500ms);
    p->WriteStdin("-bankid=REFBANK\r\n-d=hidden\r\n-autoclose=true\r\n-END-\r\n");
    EXPECT_EQ(p->Wait(20s), 0);  // standard input stays open: the marker ends the block
    EXPECT_EQ(p->Stderr(), "");
    EXPECT_TRUE(std::filesystem::exists(f.DriveC() + "/Quenlar/batch-END-of-day"));
}

// What every Linux program writes: lines ended by LF, or by CR LF, as well as by CR alone.
TEST(BrannocProcess, LinesEndedByLfOrCrLf) {
    TEngineFolder f;
    f.WriteScript("REFBANK", kReferenceScript);
    const std::vector<std::string> lines = {TEngineFolder::ConfigFileOption(), "-bankid=REFBANK", "-d=hidden",
                                            "-reference=R-42", "-autoclose=true"};
    for (std::string end : {"\n", "\r\n", "\r"}) {
        std::string block;
        for (const std::string& l : lines)
            block += l + end;
        auto p = f.Start();
        p->WriteStdin(block);
        p->CloseStdin();
        EXPECT_EQ(p->Wait(20s), 0);
        const char* name = end == "\n" ? "LF" : end == "\r" ? "CR" : "CR LF";
        EXPECT_EQ(p->Stderr(), "") << name;
        EXPECT_TRUE(std::filesystem::remove(f.DriveC() + "/Quenlar/R-42")) << name;
        EXPECT_THAT(f.DebugLog(), ::testing::Contains("At index 1 found -bankid=: REFBANK")) << name;
    }
}

TEST(BrannocProcess, OnErrorMessageReachesStandardError) {
    TEngineFolder f;
    f.WriteScript("BADBANK", kFailingScript);
    TOutcome o = f.Run(Job("BADBANK"), 20s);
    EXPECT_EQ(o.ExitCode, 0);
    EXPECT_EQ(o.Stderr, "Bank said no");
    EXPECT_EQ(o.Stdout, "");
}

TEST(BrannocProcess, LongTextsAreWrittenWhole) {
    TEngineFolder f;
    std::string text(5000, 'x');
    text += "-end";
    f.WriteScript("LONG",
                  {"ONERROR MESSAGE " + text, "GOTO CHECK", "DONE", "[CHECK]", "GOTO ELSEWHERE", "[/CHECK]"});
    TOutcome o = f.Run(Job("LONG"), 20s);
    EXPECT_EQ(o.ExitCode, 0);
    EXPECT_EQ(o.Stderr, text);
}

// A run that moved files must never be reported as failed (the parent would send them again): a
// missing log folder is made first and the run reports its real outcome; when it cannot be made,
// nothing runs and the text says so.
TEST(BrannocProcess, MissingLogFolderIsMadeOrNothingRuns) {
    TEngineFolder f;
    f.WriteScript("REFBANK", kReferenceScript);
    const std::vector<std::string> job = Job("REFBANK", {"-reference=ran"});
    const std::string logFolder = f.DriveC() + "/ProgramData/Quenlar/WebEngine";

    std::filesystem::remove_all(f.DriveC() + "/ProgramData");
    TOutcome o = f.Run(job, 20s);
    EXPECT_EQ(o.ExitCode, 0);
    EXPECT_EQ(o.Stderr, "");
    EXPECT_TRUE(std::filesystem::remove(f.DriveC() + "/Quenlar/ran"));
    EXPECT_TRUE(std::filesystem::exists(logFolder + "/brannoc.thread.log"));
    EXPECT_THAT(f.DebugLog(), ::testing::Contains("Creating FTP thread..."));

    // A file where the folder should be: neither log can be made.
    std::filesystem::remove_all(f.DriveC() + "/ProgramData");
    std::filesystem::create_directories(f.DriveC() + "/ProgramData/Quenlar");
    WriteFile(logFolder, "not a folder");
    o = f.Run(job, 20s);
    EXPECT_EQ(o.ExitCode, 0);
    EXPECT_THAT(o.Stderr, ::testing::StartsWith("Cannot create thread log "));
    EXPECT_THAT(o.Stderr, ::testing::EndsWith(" - the script was not run."));
    EXPECT_FALSE(std::filesystem::exists(f.DriveC() + "/Quenlar/ran"));
}

// On a terminal the headless window shows its status and progress lines there, and only there.
TEST(BrannocProcess, TerminalShowsStatusNeverOnStandardHandles) {
    if (access("/usr/bin/script", X_OK) != 0)
        GTEST_SKIP() << "script(1) is not installed";
    TEngineFolder f;
    f.WriteScript("OKBANK", kOkScript);
    WriteFile(f.Root() + "/block.txt", ParamBlock({TEngineFolder::ConfigFileOption(), "-bankid=OKBANK",
                                                   "-d=status", "-appname=Payroll", "-autoclose=1"}));
    std::string command = "'" + BrannocPath() + "' < block.txt > out.txt 2> err.txt";
    TChildProcess p({"/usr/bin/script", "-q", "-e", "-c", command, "/dev/null"},
                    {{"BRANNOC_DRIVE_C", f.DriveC()}, {"DISPLAY", ""}}, f.Root());
    EXPECT_EQ(p.Wait(30s), 0);
    EXPECT_THAT(p.Stdout(), HasSubstr("Payroll Progress: All done"));
    EXPECT_THAT(p.Stdout(), HasSubstr("] 0%  Elapsed time: 00:00"));
    EXPECT_EQ(ReadFile(f.Root() + "/out.txt"), "");
    EXPECT_EQ(ReadFile(f.Root() + "/err.txt"), "");
}

TEST(BrannocProcess, AlertMail) {
    TEngineFolder f;
    f.WriteScript("OKBANK", kOkScript);
    f.WriteScript("BADBANK", kFailingScript);
    TSmtpSink sink;
    const std::string server = "-smtpserver=127.0.0.1:" + std::to_string(sink.Port());
    auto alert = [&](const std::string& bank, const std::string& kind, std::vector<std::string> more = {}) {
        std::vector<std::string> lines = {server,
                                          "-alert=" + kind,
                                          "-emailfrom=engine@bank.test",
                                          "-emailto=ops@bank.test",
                                          "-emailbadto=audit@bank.test",
                                          "-emailsubjectgood=Transfer done",
                                          "-emailsubjectbad=Transfer FAILED",
                                          "-emailmessagegood=Files are in.",
                                          "-emailmessagebad=Please check the bank link.",
                                          "-smtpuser=u",
                                          "-smtppass=p"};
        lines.insert(lines.end(), more.begin(), more.end());
        return f.Run(Job(bank, lines), 40s);
    };

    TOutcome good = alert("OKBANK", "all", {"-appname=Payroll"});
    EXPECT_EQ(good.Stderr, "");
    auto mails = sink.WaitForMessages(1, 10s);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].Header("Subject"), "Transfer done");
    EXPECT_EQ(mails[0].Header("From"), "\"Payroll\" <engine@bank.test>");
    EXPECT_EQ(mails[0].MailFrom, "engine@bank.test");
    // Every recipient option feeds the one list, the last line's first.
    EXPECT_THAT(mails[0].Recipients, ElementsAre("audit@bank.test", "ops@bank.test"));
    EXPECT_EQ(mails[0].Body(), "Files are in.\r\n");
    EXPECT_FALSE(mails[0].Authenticated);

    TOutcome bad = alert("BADBANK", "bad");
    EXPECT_EQ(bad.Stderr, "Bank said no");
    mails = sink.WaitForMessages(2, 10s);
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[1].Header("Subject"), "Transfer FAILED");
    EXPECT_EQ(mails[1].Header("From"), "\"Carrovantis\" <engine@bank.test>");
    EXPECT_EQ(mails[1].Body(), "Please check the bank link.\r\n\r\nError result = Bank said no\r\n");

    // Alerts that do not apply: a good run with "bad", a kind in other case, no server.
    alert("OKBANK", "bad");
    alert("BADBANK", "Bad");
    alert("BADBANK", "good");
    f.Run(Job("BADBANK", {"-alert=all", "-emailto=ops@bank.test"}), 20s);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(sink.Messages().size(), 2u);
}

TEST(BrannocProcess, UnreachableMailServerChangesNothing) {
    TEngineFolder f;
    f.WriteScript("BADBANK", kFailingScript);
    // A port that was just free: the connect is refused.
    std::string server = "-smtpserver=127.0.0.1:" + std::to_string(FreePort());
    TOutcome o = f.Run(Job("BADBANK", {server, "-alert=all", "-emailto=ops@bank.test"}), 40s);
    EXPECT_EQ(o.ExitCode, 0);
    EXPECT_EQ(o.Stderr, "Bank said no");
    EXPECT_EQ(o.Stdout, "");
}

namespace {

// A valid enciphered script with 20 of its stored characters changed, each into another base64
// character, at places a fixed seed picks.
std::string FlipStoredCharacters(std::string stored, unsigned seed) {
    static const std::string kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 rng(seed);
    std::vector<size_t> places;
    for (size_t i = 0; i < stored.size(); ++i)
        if (kBase64.find(stored[i]) != std::string::npos)
            places.push_back(i);
    std::shuffle(places.begin(), places.end(), rng);
    for (size_t n = 0; n < 20; ++n) {
        char& c = stored[places[n]];
        c = kBase64[(kBase64.find(c) + 1 + rng() % 63) % 64];
    }
    return stored;
}

}  // namespace

// A damaged or wrongly enciphered script must never end as success, whatever the display mode.
TEST(BrannocProcess, DamagedScriptsFailInEveryDisplayMode) {
    TEngineFolder f;
    std::vector<std::string> good = {"ONERROR MESSAGE \"Transfer failed\""};
    for (int i = 0; i < 12; ++i)
        good.push_back("SETVAR $" + std::to_string(i + 1) + ", \"value number " + std::to_string(i) + "\"");
    good.push_back("STATUSMSG \"All done\"");
    good.push_back("DONE");
    f.WriteScript("GOOD", good);
    const std::string folder = f.DriveC() + "/Quenlar/Config/";
    const std::string stored = ReadFile(folder + "GOOD.as3");
    WriteFile(folder + "FLIPPED.as3", FlipStoredCharacters(stored, 12));
    std::mt19937 rng(7);
    std::string noise;
    for (int i = 0; i < 2000; ++i)
        noise += static_cast<char>(1 + rng() % 255);  // a NUL would end the file early
    WriteFile(folder + "NOISE.as3", noise);
    WriteFile(folder + "PLAIN.as3", "STATUSMSG \"not enciphered\"\r\nDONE\r\n");

    for (const char* mode : {"verbose", "status", "hidden"}) {
        for (const char* bank : {"GOOD", "FLIPPED", "NOISE", "PLAIN"}) {
            SCOPED_TRACE(std::string(mode) + " " + bank);
            TOutcome o = f.Run({TEngineFolder::ConfigFileOption(), std::string("-bankid=") + bank,
                                std::string("-d=") + mode, "-autoclose=true"},
                               30s);
            EXPECT_EQ(o.ExitCode, 0);
            EXPECT_EQ(o.Stdout, "");
            if (std::string(bank) == "GOOD") {
                EXPECT_EQ(o.Stderr, "");
                continue;
            }
            EXPECT_THAT(o.Stderr, ::testing::AnyOf(::testing::StartsWith("Script file damaged - line "),
                                                   ::testing::StartsWith("Unknown Script Function. - ")));
            for (const char c : o.Stderr)
                EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int(static_cast<unsigned char>(c));
        }
    }
}

// A failing handler repeats up to its bound; with the trace on it writes a dump at the end of every
// repetition, which once made such a run take a minute and held SIGTERM up as long.
TEST(BrannocProcess, RepeatingHandlerWithTraceEndsPromptly) {
    TEngineFolder f;
    auto script = [](const std::string& debug, int linesPerRun) {
        std::vector<std::string> lines = {"DEBUG " + debug, "ONERROR GOTO FIX", "BOGUS", "DONE", "[FIX]"};
        for (int i = 0; i < linesPerRun; ++i)
            lines.push_back("SETVAR $1, x");
        lines.push_back("BOGUS2");
        lines.push_back("[/FIX]");
        return lines;
    };
    f.WriteScript("PLAIN", script("FALSE", 0));
    f.WriteScript("TRACED", script("TRUE", 0));
    f.WriteScript("SLOW", script("TRUE", 200));
    auto timed = [&f](const char* bank) {
        const auto t0 = std::chrono::steady_clock::now();
        TOutcome o = f.Run(Job(bank), 180s);
        EXPECT_EQ(o.ExitCode, 0);
        EXPECT_EQ(o.Stderr, "Error handler failed 10000 times in a row - Script Terminated");
        return std::chrono::steady_clock::now() - t0;
    };
    const auto plain = timed("PLAIN");
    EXPECT_FALSE(std::filesystem::exists(f.DriveC() + "/qnFTPStatus.txt"));
    const auto traced = timed("TRACED");
    EXPECT_LT(traced, 10 * plain + 5s)
        << std::chrono::duration_cast<std::chrono::milliseconds>(traced).count() << " ms against "
        << std::chrono::duration_cast<std::chrono::milliseconds>(plain).count() << " ms";
    const std::string dump = ReadFile(f.DriveC() + "/qnFTPStatus.txt");
    EXPECT_THAT(dump, HasSubstr("\r\n*SCRIPT* BOGUS2\r\n"));

    // SIGTERM ends the run within moments, whether it comes while the handler repeats (a repetition of
    // many lines) or after it.
    for (const char* bank : {"TRACED", "SLOW"}) {
        SCOPED_TRACE(bank);
        auto p = f.Start();
        p->WriteStdin(ParamBlock(Job(bank)));
        p->CloseStdin();
        std::this_thread::sleep_for(1s);
        const auto t0 = std::chrono::steady_clock::now();
        p->Signal(SIGTERM);
        EXPECT_EQ(p->Wait(20s), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
        if (std::string(bank) == "SLOW") {
            EXPECT_EQ(p->Stderr(), "Cancelled by user");
        }
    }
}
