// The window logic without a toolkit: display modes, counters, Cancel, closing, worker failures.
#include "brannoc/ScriptStatus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "platform/MessageQueue.h"
#include "tests/brannoc/EngineRun.h"
#include "tests/brannoc/SmtpSink.h"
#include "tests/engine/FakeFtpXfer.h"
#include "window/WindowLayout.h"

using namespace brannoc;
using namespace brannoc::testing;
using namespace std::chrono_literals;

namespace {

// Runs a TScriptStatus against fake FTP components in a private engine folder. SetUp calls
// MainQueue before the form is used and points BRANNOC_DRIVE_C at the folder, where the form finds
// its scripts. It also captures standard error and output through the form's callbacks and limits
// the wait for parameters to 5 s. TearDown clears KeepRunning, as Cancel does, before destroying
// the form, then removes the variable.
class WindowLogic : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::MainQueue();
        setenv("BRANNOC_DRIVE_C", folder_.DriveC().c_str(), 1);
        form_.OnStdErr = [this](const std::string& t) { stderr_ += t; };
        form_.OnStdOut = [this](const std::string& t) { stdout_ += t; };
        form_.ComponentFactory = test::FakeComponents(fake_);
        form_.ParamWait = 5s;
    }
    void TearDown() override {
        form_.KeepRunning = false;
        form_.FormDestroy();
        unsetenv("BRANNOC_DRIVE_C");
    }

    // Starts the window the way the program does, with `lines` as the parameter block.
    void Start(const std::vector<std::string>& lines) { Show(form_, ParamBlock(lines), true); }

    // Creates and shows `form` as the program does, `block` waiting on its standard input.
    static void Show(TScriptStatus& form, const std::string& block, bool visible) {
        // The whole block is written and the writer closed before FormCreate, so the form reads a
        // complete block followed by end of input; FormShow reads standard input before it
        // returns, so the reader can be closed right after it.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], block.data(), block.size()), ssize_t(block.size()));
        close(fds[1]);
        form.StdInFd = fds[0];
        form.FormCreate();
        if (visible)
            form.Visible = true;
        form.FormShow();
        close(fds[0]);
    }

    // Runs the main queue until `done` holds.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            platform::MainQueue().ProcessMessages(20ms);
        }
        return true;
    }

    bool Called(const std::string& prefix) { return !fake_->CallsStartingWith(prefix).empty(); }

    // The component's connect waits until it is aborted, so the run stays in progress.
    void HangOnConnect() {
        // The fake Connect blocks until Abort is called and then fails with code 10.
        test::TFakeReaction hang;
        hang.WaitForAbort = true;
        hang.ErrorCode = 10;
        hang.ErrorText = "aborted";
        fake_->AddReaction("Connect", hang);
    }

    TEngineFolder folder_;
    std::shared_ptr<test::TFakeFtpState> fake_ = std::make_shared<test::TFakeFtpState>();
    TScriptStatus form_;
    std::string stderr_, stdout_;
};

// Every job names the test configuration file and bank BANK, whose script each test writes before
// starting.
std::vector<std::string> Job(std::vector<std::string> more) {
    std::vector<std::string> lines = {TEngineFolder::ConfigFileOption(), "-bankid=BANK"};
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

}  // namespace

TEST(WindowLayoutData, SizesToItsVisibleContents) {
    // The client area is 88 high without the log pane and 218 with it; the pane starts hidden.
    EXPECT_EQ(ClientHeightFor(false), 88);
    EXPECT_EQ(ClientHeightFor(true), 218);
    EXPECT_STREQ(FindControl("Button1")->Text, "&Cancel");
    EXPECT_FALSE(FindControl("ExtPanel")->Visible);
    EXPECT_EQ(ScriptStatusForm().Alpha, 235);
}

TEST(ElapsedText, MinutesAndSeconds) {
    struct Case {
        int64_t ms;
        const char* text;
    } cases[] = {
        {0, "00:00"}, {999, "00:00"}, {5000, "00:05"}, {(61 * 60 + 7) * 1000, "61:07"}, {7627000, "127:07"}};
    // Milliseconds are cut to whole seconds, and minutes are not folded into hours: 7627000 ms is
    // 127 minutes and 7 seconds.
    for (const Case& c : cases)
        EXPECT_EQ(FormatElapsed(c.ms), c.text) << c.ms;
}

TEST(CounterButton, CyclesItsThreeLabelsAndTheTimerFollows) {
    TScriptStatus form;
    // A start 61 s back shows as 01:01. A rate of 1000 shows as 7 kbps and -1000 as -7, so the
    // division truncates toward zero. 1023 bytes left show as 0 kbytes, so only whole kbytes of
    // 1024 count. The fourth click's label "Elapsed Time:" differs in case from the first one, and
    // CounterMode is back at 0.
    form.StartTime = std::chrono::system_clock::now() - 61s;
    form.XferRate = 1000;
    form.BytesLeft = 1023;
    EXPECT_EQ(form.StatusLabel, "Elapsed time:");
    form.Timer1Timer();
    EXPECT_EQ(form.Timelbl, "01:01");
    form.Button2Click();
    EXPECT_EQ(form.StatusLabel, "Xfer Rate:");
    form.Timer1Timer();
    EXPECT_EQ(form.Timelbl, "7 kbps");
    form.XferRate = -1000;  // signed division, toward zero
    form.Timer1Timer();
    EXPECT_EQ(form.Timelbl, "-7 kbps");
    form.Button2Click();
    EXPECT_EQ(form.StatusLabel, "Bytes left:");
    form.Timer1Timer();
    EXPECT_EQ(form.Timelbl, "0 kbytes");
    form.Button2Click();
    EXPECT_EQ(form.StatusLabel, "Elapsed Time:");
    EXPECT_EQ(form.CounterMode, 0);
}

TEST(CloseRequest, RefusedWhileRunningAndActsAsCancel) {
    TScriptStatus form;
    form.Running = true;
    form.KeepRunning = true;
    // While Running, FormClose returns false and keeps the form open, but it clears KeepRunning
    // and shows the cancel message; once the run has ended it closes the form and stops the timer.
    EXPECT_FALSE(form.FormClose());
    EXPECT_FALSE(form.Closed());
    EXPECT_FALSE(form.KeepRunning);
    EXPECT_EQ(form.Msg, "Canceling Operation");
    form.Running = false;
    form.Timer1Enabled = true;
    EXPECT_TRUE(form.FormClose());
    EXPECT_TRUE(form.Closed());
    EXPECT_FALSE(form.Timer1Enabled);
}

TEST_F(WindowLogic, DisplayModesAndCaption) {
    struct Case {
        std::string mode, appName;
        bool visible, logPane, quiet;
        std::string caption;
    } cases[] = {
        {"-d=VerBose", "", true, true, false, "Carrovantis Progress"},
        {"-d=status", "-appname=Payroll", true, false, true, "Payroll Progress"},
        {"-d=verbose ", "", false, false, true, "Carrovantis Progress"},
        {"-bankid=BANK", "", false, false, true, "Carrovantis Progress"},
    };
    folder_.WriteScript("BANK", {"STATUSMSG \"hi\"", "DONE"});
    // "VerBose" in any case shows the log pane, and status shows the window without it. "verbose "
    // with a trailing blank, or no -d= at all, hides the window and makes the run quiet even
    // though Show made it visible. The caption uses the -appname= value when one is given.
    for (const Case& c : cases) {
        TScriptStatus form;
        form.ComponentFactory = test::FakeComponents(fake_);
        std::string err;
        form.OnStdErr = [&err](const std::string& t) { err += t; };
        ASSERT_NO_FATAL_FAILURE(Show(form, ParamBlock(Job({c.mode, c.appName})), true));
        EXPECT_EQ(form.Left, 0);
        EXPECT_EQ(form.Timelbl, "00:00");
        // This waits for the script thread to exist and for the run to end at DONE.
        ASSERT_TRUE(RunUntil([&] { return form.ScriptThread && !form.Running; })) << c.mode;
        EXPECT_EQ(form.Visible, c.visible) << c.mode;
        EXPECT_EQ(form.ExtPanelVisible, c.logPane) << c.mode;
        EXPECT_EQ(form.Settings.Quiet, c.quiet) << c.mode;
        EXPECT_EQ(form.Caption, c.caption) << c.mode;
        EXPECT_EQ(form.Msg, "hi");
        EXPECT_EQ(err, "");
        EXPECT_FALSE(form.Closed());  // no "-autoclose=": the window stays
        form.FormDestroy();
    }
}

TEST_F(WindowLogic, CancelAbortsTheComponentAndReportsCancelled) {
    // Connect hangs, so the close box arrives during the run and acts as Cancel: it reaches the
    // component's Abort, the hung Connect fails, and standard error gets "Cancelled by user"
    // instead of the ONERROR text.
    HangOnConnect();
    folder_.WriteScript("BANK", {"ONERROR MESSAGE Connection failed", "CONNECT", "DONE"});
    Start(Job({"-d=status", "-autoclose=1"}));
    ASSERT_TRUE(RunUntil([&] { return Called("Connect("); }));
    EXPECT_TRUE(form_.Running);
    EXPECT_FALSE(form_.FormClose());  // the close box during a run: Cancel
    EXPECT_EQ(form_.Msg, "Canceling Operation");
    EXPECT_TRUE(Called("Abort()"));
    ASSERT_TRUE(RunUntil([&] { return !form_.Running; }));
    EXPECT_EQ(stderr_, "Cancelled by user");
    EXPECT_TRUE(form_.Closed());  // "-autoclose=" closes it once the run has ended
}

TEST_F(WindowLogic, WorkerThatCannotBeMadeEndsTheRunClosable) {
    // The certificate factory throws, so the worker cannot be made: its message goes to standard
    // error, no script thread remains, and the window may be closed.
    form_.ComponentFactory.Certificate = []() -> std::shared_ptr<ftpxfer::ICertificate> {
        throw ftpxfer::EFtpXferError(-1, "Class not registered");
    };
    folder_.WriteScript("BANK", {"DONE"});
    Start(Job({"-d=status"}));
    ASSERT_TRUE(RunUntil([&] { return !stderr_.empty(); }));
    EXPECT_EQ(stderr_, "Class not registered");
    EXPECT_FALSE(form_.Running);
    EXPECT_FALSE(form_.ScriptThread);
    EXPECT_TRUE(form_.FormClose());
}

TEST_F(WindowLogic, EmptyBlockLeavesTheWindowIdle) {
    // A pipe whose writer is already closed gives end of input with no block: the form reports it
    // on standard error, leaves the timer and labels as they were, and posts nothing to the queue.
    form_.FormCreate();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[1]);
    form_.StdInFd = fds[0];
    form_.FormShow();
    close(fds[0]);
    EXPECT_EQ(stderr_, "No paramters received.");
    EXPECT_FALSE(form_.Timer1Enabled);
    EXPECT_EQ(form_.Timelbl, "Timelbl");
    EXPECT_EQ(form_.Msg, "Loading script...");
    EXPECT_EQ(platform::MainQueue().ProcessMessages(100ms), 0u);  // no start posted
    EXPECT_TRUE(form_.FormClose());
}

// An address with a line break: the alert is not sent, the debug log says why, and the run's
// outcome stays what it was.
TEST_F(WindowLogic, AlertWithALineBreakInAnAddressIsNotSent) {
    // Inside section CHECK the GOTO to an undefined label fails, ONERROR supplies the outcome, and
    // -alert=all sends one alert through the sink.
    TSmtpSink sink;
    // A section that fails (a GOTO inside a section) leaves no text of its own: the handler's is the outcome.
    folder_.WriteScript("BANK", {"ONERROR MESSAGE Bank said no", "GOTO CHECK", "DONE", "[CHECK]",
                                 "GOTO ELSEWHERE", "[/CHECK]"});
    Start(Job({"-smtpserver=127.0.0.1:" + std::to_string(sink.Port()), "-alert=all", "-emailto=ops@bank.test",
               "-emailfrom=engine@bank.test", "-autoclose=1"}));
    ASSERT_TRUE(RunUntil([&] { return form_.Closed(); }));
    EXPECT_EQ(stderr_, "Bank said no");
    ASSERT_EQ(sink.WaitForMessages(1, 10s).size(), 1u);  // the clean alert went out

    // Each spoilt sender, passed straight to SendNotification, must leave ResultCode and
    // ResultText as they were; the refusal goes to the debug log with MailRefusal's reason.
    for (std::string spoilt : {"engine@bank.test\nRCPT TO:<thief@evil.test>", "engine@bank.test\r"}) {
        TTransmitInfo info = form_.Info;
        info.EmailFrom = spoilt;
        const TTestResults before = form_.Results;
        form_.SendNotification(info, true);
        EXPECT_EQ(form_.Results.ResultCode, before.ResultCode);
        EXPECT_EQ(form_.Results.ResultText, before.ResultText);
    }
    TTransmitInfo info = form_.Info;
    info.EmailTo = std::make_shared<TStringList>(TStringList{"ops@bank.test\r\nDATA"});
    form_.SendNotification(info, false);
    EXPECT_EQ(stderr_, "Bank said no");
    EXPECT_THAT(folder_.DebugLog(),
                ::testing::Contains("Alert mail not sent: a line break or NUL in the sender address"));
    EXPECT_THAT(folder_.DebugLog(),
                ::testing::Contains("Alert mail not sent: a line break or NUL in the recipients"));
    // The pause leaves any stray send time to arrive before the message count is checked.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(sink.Messages().size(), 1u);
}

TEST_F(WindowLogic, SettingsWindowShowsTheLiveComponentDuringARunOnly) {
    HangOnConnect();
    folder_.WriteScript("BANK", {"SETURL bank.example", "SETPORT 2121", "SETLOGIN clerk", "CONNECT", "DONE"});
    // Before Start there is no run and no component, so the double click shows nothing.
    form_.Panel1DblClick();  // before the start: nothing
    EXPECT_FALSE(form_.DisplayObjForm.Visible);
    Start(Job({"-d=status"}));
    ASSERT_TRUE(RunUntil([&] { return Called("Connect("); }));

    TDisplayObjForm& settings = form_.DisplayObjForm;
    // During the hung Connect, the settings window lists the live component's values set by the
    // script, each on its own line ended by CR LF.
    form_.Panel1DblClick();
    EXPECT_TRUE(settings.Visible);
    EXPECT_EQ(settings.Shows, 1u);
    EXPECT_NE(settings.Memo1.find("HostName = bank.example\r\n"), std::string::npos) << settings.Memo1;
    EXPECT_NE(settings.Memo1.find("Port = 2121\r\n"), std::string::npos);
    EXPECT_NE(settings.Memo1.find("Login = clerk\r\n"), std::string::npos);
    EXPECT_EQ(settings.Memo1.substr(settings.Memo1.size() - 2), "\r\n");
    // Already open: only brought to the front, with the text it had.
    settings.Memo1 = "seen";
    form_.Panel1DblClick();
    EXPECT_EQ(settings.Shows, 1u);
    EXPECT_TRUE(settings.BringToFront);
    EXPECT_EQ(settings.Memo1, "seen");
    // OK hides it; the run goes on; the next show builds a fresh text.
    settings.Button1Click();
    EXPECT_FALSE(settings.Visible);
    EXPECT_TRUE(form_.Running);
    form_.Panel1DblClick();
    EXPECT_EQ(settings.Shows, 2u);
    EXPECT_NE(settings.Memo1.find("HostName = bank.example\r\n"), std::string::npos);
    settings.Button1Click();

    // Button1 is Cancel; it aborts the hung Connect, so the run ends.
    form_.Button1Click();
    ASSERT_TRUE(RunUntil([&] { return !form_.Running; }));
    form_.Panel1DblClick();  // after the end: nothing
    EXPECT_FALSE(settings.Visible);
    EXPECT_EQ(settings.Shows, 2u);
}

TEST_F(WindowLogic, DemoRunCancelledStillSucceedsAndShowsNoSettings) {
    // The demo file under demos is present for BANK, and -demo=true makes the run a replay with no
    // FTP component.
    WriteFile(folder_.DriveC() + "/Quenlar/Config/demos/BANK.dm3", "one\r\ntwo\r\n");
    folder_.WriteScript("BANK", {"MESSAGE \"Replaying\"", "GET C:\\x.txt", "DONE"});
    std::vector<std::string> boxes;
    // The handler runs while the MESSAGE step is still in progress, so the double click and Cancel
    // both happen mid-run.
    form_.OnInformation = [&](const std::string& text) {
        boxes.push_back(text);
        EXPECT_TRUE(form_.Running);
        EXPECT_TRUE(form_.DemoThread);
        form_.Panel1DblClick();  // a demo run has no component to show
        form_.Button1Click();    // Cancel: only the flag and the status line
    };
    Start(Job({"-d=verbose", "-demo=true"}));
    ASSERT_TRUE(RunUntil([&] { return form_.DemoThread && !form_.Running; }));
    EXPECT_EQ(boxes, std::vector<std::string>{"Replaying"});
    EXPECT_FALSE(form_.DisplayObjForm.Visible);
    // Cancelling the replay stops it before GET, yet the result stays OK and nothing reaches
    // standard error.
    EXPECT_EQ(form_.Results.ResultText, "OK");
    EXPECT_EQ(stderr_, "");
    EXPECT_EQ(form_.Caption, "Carrovantis Progress - Demo Mode");
    EXPECT_EQ(form_.LogPane.size(), 0u);  // the GET after the cancel never ran
    // No call of any kind reached the fake.
    EXPECT_FALSE(fake_->CallsStartingWith("").size() > 0);
}

// The window as the script's host: a run's file selection is the window's dialog (the names still
// ticked when Download closes it are fetched), and without a display nobody can answer it, so
// nothing is chosen.
TEST_F(WindowLogic, RunsFileSelectionIsTheWindowsDialog) {
    struct Case {
        const char* what;
        bool display;
        std::vector<std::string> fetched;
        std::string out;
    } cases[] = {
        {"the first line unticked", true, {"RemotePath=b.txt"}, ""},
        {"no display", false, {}, "FinishWithMessage=No files found.\r"},
    };
    folder_.WriteScript("BANK", {"SETREMOTEDIR /", "SELECTANDDOWNLOAD C:\\in", "DONE"});
    for (const Case& c : cases) {
        auto fake = std::make_shared<test::TFakeFtpState>();
        test::TFakeReaction ok;
        ok.Events = {test::Reply("", 200, "200 OK")};
        for (int i = 0; i < 4; ++i)  // PWD and CWD of SETREMOTEDIR and of the selection
            fake->AddReaction("SendCommand", ok);
        test::TFakeReaction names, dir, get;
        // NLST supplies the names offered in the dialog and LIST the directory entries; RETR is
        // prepared for b.txt alone.
        names.Events = {test::PreTranslate("NLST\r\n"), test::ListItems("a.csv\r\nb.txt\r\n"), test::Done()};
        dir.Events = {test::PreTranslate("LIST\r\n"),
                      test::ListItems("-rw-r--r--    1 1000     1000           12 Dec 12 13:00 a.csv\r\n"
                                      "-rw-r--r--    1 1000     1000           12 Dec 12 13:00 b.txt\r\n"),
                      test::Done()};
        get.Events = {test::PreTranslate("RETR b.txt\r\n"), test::Done()};
        fake->AddReaction("ListNames", names);
        fake->AddReaction("ListDir", dir);
        fake->AddReaction("GetFile", get);

        TScriptStatus form;
        form.ComponentFactory = test::FakeComponents(fake);
        std::string out;
        form.OnStdOut = [&out](const std::string& t) { out += t; };
        std::vector<std::string> offered;
        // Without OnShowFileSelect there is nobody to answer the dialog, so nothing is chosen and
        // the run writes the no-files message to standard output, still ending OK.
        if (c.display) {
            form.OnShowFileSelect = [&](TFileSelectForm& dialog) {
                offered = dialog.Items;
                // Both items start ticked, so unticking item 0 leaves only b.txt to fetch.
                dialog.ToggleItem(0);
                return TFileSelectForm::mrOk;
            };
        }
        ASSERT_NO_FATAL_FAILURE(Show(form, ParamBlock(Job({"-d=status"})), false));
        ASSERT_TRUE(RunUntil([&] { return form.ScriptThread && !form.Running; })) << c.what;
        EXPECT_EQ(form.Results.ResultText, "OK") << c.what;
        if (c.display) {
            EXPECT_THAT(offered, ::testing::ElementsAre("a.csv", "b.txt")) << c.what;
        }
        // Counts the fetch calls for either name, then requires each expected one.
        EXPECT_EQ(fake->CallsStartingWith("RemotePath=a.csv").size() +
                      fake->CallsStartingWith("RemotePath=b.txt").size(),
                  c.fetched.size())
            << c.what;
        for (const std::string& call : c.fetched)
            EXPECT_FALSE(fake->CallsStartingWith(call).empty()) << c.what << " " << call;
        EXPECT_EQ(out, c.out) << c.what;
        form.FormDestroy();
    }
}
