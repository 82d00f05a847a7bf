// Brannoc as a separate process, the way the parent application drives it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/window/EngineRun.h"
#include "tests/window/SmtpSink.h"

using namespace brannoc::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

const std::vector<std::string> kOkScript = {"// no network: variables only", "SETVAR $1=\"abc\"",
                                            "LENGTH $2=$1", "STATUSMSG \"All done\"", "DONE"};
const std::vector<std::string> kFailingScript = {"ONERROR MESSAGE Bank said no", "SETVAR $1=\"x\"",
                                                 "NOSUCHCOMMAND here", "DONE"};

std::vector<std::string> Job(const std::string& bank, std::vector<std::string> more = {}) {
    std::vector<std::string> lines = {TEngineFolder::ConfigFileOption(), "-bankid=" + bank, "-d=hidden",
                                      "-autoclose=true"};
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

}  // namespace

TEST(BrannocProcess, EmptyInputReportsAtOnceAndWaitsForTheUser) {
    TEngineFolder f;
    auto p = f.Start();
    p->CloseStdin();
    ASSERT_TRUE(p->WaitForStderr("No paramters received.", 5s)) << p->Stderr();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(p->Running());  // the window stays open with its first texts
    p->Signal(SIGTERM);         // the close box
    EXPECT_EQ(p->Wait(10s), 0);
    EXPECT_EQ(p->Stderr(), "No paramters received.");
    EXPECT_EQ(p->Stdout(), "");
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
    f.WriteScript("LONG", {"ONERROR MESSAGE " + text, "NOSUCHCOMMAND", "DONE"});
    TOutcome o = f.Run(Job("LONG"), 20s);
    EXPECT_EQ(o.ExitCode, 0);
    EXPECT_EQ(o.Stderr, text);
}

TEST(BrannocProcess, MissingLogFolderIsAFailureNotAHang) {
    TEngineFolder f;
    f.WriteScript("OKBANK", kOkScript);
    std::filesystem::remove_all(f.DriveC() + "/ProgramData");
    TOutcome o = f.Run(Job("OKBANK"), 20s);
    EXPECT_EQ(o.ExitCode, 0);
    EXPECT_THAT(o.Stderr, HasSubstr("brannoc.thread.log"));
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
