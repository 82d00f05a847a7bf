// The script thread itself: construction, the thread log, the status log's masking, the run-state
// check and the final hand-over.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "platform/MessageQueue.h"
#include "platform/Paths.h"
#include "tests/engine/ScriptHarness.h"

namespace brannoc::test {
namespace {

// Each test gets a temporary C: drive, a host that records every hand-over, and a shared fake
// state that the thread's components report their calls into.
class ScriptThreadTest : public ::testing::Test {
  protected:
    // Fills in a default debug log path unless keepEmptyLogPath_ is set, so most threads can open
    // a thread log. fake_ is read when Make runs, so a test that replaces fake_ first gives the
    // new thread a fresh record.
    std::unique_ptr<TFTPScriptThread> Make(TTestSettings settings = {}) {
        if (settings.DebugLogPath.empty() && !keepEmptyLogPath_) {
            settings.DebugLogPath = "C:\\ProgramData\\Quenlar\\WebEngine\\ftpdebug.txt";
        }
        return std::make_unique<TFTPScriptThread>(settings, &host_, FakeComponents(fake_));
    }
    TTempDriveC drive_;
    TTestHost host_;
    std::shared_ptr<TFakeFtpState> fake_ = std::make_shared<TFakeFtpState>();
    // When true, Make passes an empty DebugLogPath through unchanged, so the thread uses its fixed
    // fallback location for the thread log.
    bool keepEmptyLogPath_ = false;
};

// Building the thread alone must set the component's properties in exactly this order, including a
// second Hostname, Port, Login and Password after Protocol. It must create one component and leave
// the result code at 0.
TEST_F(ScriptThreadTest, ConstructorSetsUpTheComponentInOrder) {
    auto thread = Make();
    const std::vector<std::string> expected = {
        "Blocking=true",      "Compression=0", "Encryption=0",     "Hostname=localhost", "MaxTransferRate=0",
        "Passive=true",       "Port=21",       "StrictHost=false", "TransferMode=0",     "LocalPath=C:\\",
        "RemotePath=",        "ProxyType=6",   "Login=",           "Password=",          "Protocol=0",
        "Hostname=localhost", "Port=10022",    "Login=KWPD5T38",   "Password=TQe4KWmR",
    };
    EXPECT_EQ(fake_->CallsSnapshot(), expected);
    EXPECT_EQ(fake_->Created, 1);
    EXPECT_EQ(thread->GetResultCode(), 0);
}

// With UseProxy set, Socks4 takes precedence over Socks5, and with neither set a third type is
// used. A port that is not all digits, such as "80a", is sent as 0. The Proxy calls always follow
// the order host, port, login, password, type.
TEST_F(ScriptThreadTest, ProxySettings) {
    struct Case {
        bool socks4, socks5;
        std::string port;
        std::string type, portCall;
    };
    const Case cases[] = {
        {true, true, "1080", "ProxyType=1", "ProxyPort=1080"},
        {false, true, "1080", "ProxyType=2", "ProxyPort=1080"},
        {false, false, "8080", "ProxyType=3", "ProxyPort=8080"},
        {false, false, "80a", "ProxyType=3", "ProxyPort=0"},
    };
    for (const Case& c : cases) {
        // A fresh fake state for each case, so CallsStartingWith sees only the calls made by this
        // case's thread.
        fake_ = std::make_shared<TFakeFtpState>();
        TTestSettings settings;
        settings.Info.UseProxy = true;
        settings.Info.Socks4 = c.socks4;
        settings.Info.Socks5 = c.socks5;
        settings.Info.ProxyHost = "proxy.local";
        settings.Info.ProxyPort = c.port;
        settings.Info.RealmAuthUser = "ru";
        settings.Info.RealmAuthPassword = "rp";
        auto thread = Make(settings);
        EXPECT_EQ(fake_->CallsStartingWith("Proxy"),
                  (std::vector<std::string>{"ProxyHostname=proxy.local", c.portCall, "ProxyLogin=ru",
                                            "ProxyPassword=rp", c.type}));
    }
}

// The thread log is written beside the debug log as brannoc.thread.log, or to a fixed file when
// there is no debug log path. The first thread is destroyed at the end of the inner block, before
// the second one is made.
TEST_F(ScriptThreadTest, ThreadLogBesideTheDebugLogOrTheDefault) {
    {
        TTestSettings settings;
        settings.DebugLogPath = "C:\\Logs\\ftpdebug.txt";
        // The folder has to exist before Make, since a missing folder makes the constructor throw
        // (see the next test).
        platform::ForceDirectories("C:\\Logs");
        auto thread = Make(settings);
        EXPECT_EQ(drive_.Read("C:\\Logs\\brannoc.thread.log"), "Debug started\r\nFTP Thread created\r\n");
    }
    keepEmptyLogPath_ = true;
    auto thread = Make();
    EXPECT_EQ(drive_.Read("c:\\ProgramData\\Quenlar\\WebEngine\\ftpthread.txt"),
              "Debug started\r\nFTP Thread created\r\n");
}

// Both failures surface from the constructor as EThreadLogError: a folder that does not exist, and
// a file that opens but cannot be written.
TEST_F(ScriptThreadTest, ThreadLogFailuresRaise) {
    TTestSettings settings;
    settings.DebugLogPath = "C:\\NoSuchFolder\\ftpdebug.txt";
    EXPECT_THROW(Make(settings), EThreadLogError);
    // A log whose writes fail.
    platform::ForceDirectories("C:\\Full");
    // Opening /dev/full succeeds, but every write to it fails for lack of space.
    std::filesystem::create_symlink("/dev/full", platform::NativePath("C:\\Full\\brannoc.thread.log"));
    settings.DebugLogPath = "C:\\Full\\ftpdebug.txt";
    EXPECT_THROW(Make(settings), EThreadLogError);
}

// When "[PASS" appears, the entry becomes "CMD [PASS **hidden**]" followed by whatever comes after
// its closing bracket, and any "[USER" in the same text is left as it is. Otherwise "[USER" is
// masked the same way. Text with no bracketed keyword passes through unchanged. Each entry is
// added both to the status list and to the host's log pane.
TEST_F(ScriptThreadTest, StatusLogMasksLoginsAndPasswords) {
    auto thread = Make();
    const std::pair<std::string, std::string> cases[] = {
        {"  [PASS secret] ok", "CMD [PASS **hidden**] ok"},
        {"\r\n*SENDING* [USER bob]\r\n", "CMD [USER **hidden**]\r\n"},
        {"[USER bob] then [PASS pw]", "CMD [PASS **hidden**]"},
        {"x [PASS pw] [USER bob]", "CMD [PASS **hidden**] [USER bob]"},
        {"USER bob", "USER bob"},
        {"[PASS no closing bracket", "CMD [PASS **hidden**]"},
    };
    for (const auto& [text, entry] : cases) {
        thread->LogStatus(text);
        EXPECT_EQ(thread->GetStatusList().back(), entry) << text;
        EXPECT_EQ(host_.LogPane.back(), entry) << text;
    }
}

// The four updates must return within 20 s while nothing is pumping the queue. The host must also
// have seen none of them before the queue is processed, which shows they are posted rather than
// delivered synchronously.
TEST_F(ScriptThreadTest, WindowUpdatesDoNotWaitForTheMainThreadAndKeepTheirOrder) {
    auto thread = Make();
    // This thread, the main one, serves nothing until the worker is done: a hand-over that waited
    // for it would hold the worker.
    auto worker = std::async(std::launch::async, [&] {
        thread->LogStatus("a");
        thread->SetStatusLine("m");
        thread->SetProgress(5);
        thread->LogStatus("[PASS x] b");
    });
    const bool finishedAlone = worker.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    const bool nothingShownYet = host_.Calls.empty();
    // Drains the queue while the worker may still be posting; the extra pass afterwards catches
    // anything posted after the last check.
    while (worker.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        platform::MainQueue().ProcessMessages();
    }
    platform::MainQueue().ProcessMessages();
    EXPECT_TRUE(finishedAlone);
    EXPECT_TRUE(nothingShownYet);
    EXPECT_EQ(host_.Calls,
              (std::vector<std::string>{"Log:a", "Msg:m", "Gauge:5", "Log:CMD [PASS **hidden**] b"}));
    // Every update reached the host on the thread that built it.
    EXPECT_FALSE(host_.OffMainThread);
}

// Once the run flag is cleared, every call reports cancel, not only the first. An earlier result's
// text is replaced with "Cancelled by user", while its code stays -1.
TEST_F(ScriptThreadTest, CheckRunStateReportsCancelEveryTime) {
    auto thread = Make();
    EXPECT_FALSE(thread->CheckRunState());
    EXPECT_EQ(thread->GetResultCode(), 0);
    host_.KeepRunning = false;
    thread->SetResult(-1, "FTP Get file error");
    EXPECT_TRUE(thread->CheckRunState());
    EXPECT_TRUE(thread->CheckRunState());
    EXPECT_EQ(thread->GetResultCode(), -1);
    EXPECT_EQ(thread->GetResultText(), "Cancelled by user");
}

// FinishWithMessage returns true and sends its text with a "FinishWithMessage=" prefix and a
// trailing CR. A line that already ends in CR gets no second one.
TEST_F(ScriptThreadTest, StandardOutputLinesEndWithOneCr) {
    auto thread = Make();
    EXPECT_TRUE(thread->FinishWithMessage("No files found."));
    thread->SendToStdout("Already\r");
    EXPECT_EQ(host_.StdOut, (std::vector<std::string>{"FinishWithMessage=No files found.\r", "Already\r"}));
}

// In quiet mode a message box reaches the host as no call at all.
TEST_F(ScriptThreadTest, QuietModeShowsNothing) {
    TTestSettings settings;
    settings.Quiet = true;
    auto thread = Make(settings);
    thread->ShowMessageBox("hidden");
    EXPECT_TRUE(host_.Calls.empty());
}

// UpdateResults edits the results before the run starts. The final hand-over must give the host a
// copy equal to the thread's own results. Once it arrives, every component that was created has
// also been destroyed.
TEST_F(ScriptThreadTest, FinalHandOverCopiesEveryFieldAndReleasesTheComponent) {
    auto thread = Make();
    thread->UpdateResults([](TTestResults& results) {
        results.ResultNote = "carried";
        results.ResultMsg = "emptied at the start";
        results.Browser.Text4 = "browser";
        results.SubmitList.Items[99].Text15 = "last";
        results.SubmitList.Extra[15] = 7;
        results.ResultText = "stale";  // a run ending with code 0 reports "OK" whatever was left
    });
    thread->Resume();
    // Waits for the final hand-over, which only arrives through the queue; WaitFor then joins the
    // finished worker.
    while (!host_.Finished) {
        platform::MainQueue().ProcessMessages(std::chrono::milliseconds(5));
    }
    thread->WaitFor();
    EXPECT_EQ(host_.Results, thread->GetResults());
    EXPECT_EQ(host_.Results.ResultNote, "carried");
    EXPECT_EQ(host_.Results.ResultMsg, "");
    EXPECT_EQ(host_.Results.SubmitList.Items[99].Text15, "last");
    EXPECT_EQ(host_.Results.ResultText, "OK");
    EXPECT_EQ(fake_->Destroyed, fake_->Created);
    // The window may still read the wrapper; a released component reads as empty.
    EXPECT_EQ(thread->FTP->Hostname(), "");
    thread->FTP->Abort();
    EXPECT_EQ(fake_->Created, 1);
}

// Finished is true right after WaitFor, with no ProcessMessages call made, which shows that
// WaitFor itself delivered the posted hand-overs, RunFinished included.
TEST_F(ScriptThreadTest, WaitingOnTheMainThreadServesHandOvers) {
    // The window's destruction: clear the run flag and wait, without a separate message loop.
    TTestSettings settings;
    settings.ScriptLines = std::make_shared<TStringList>(2000, "STATUSMSG busy");
    auto thread = Make(settings);
    thread->Resume();
    // The flag is cleared right after Resume, so the run stops partway through the 2000 lines at a
    // run-state check and reports cancel.
    host_.KeepRunning = false;
    thread->WaitFor();
    EXPECT_TRUE(host_.Finished);
    EXPECT_EQ(host_.Results.ResultText, "Cancelled by user");
}

// While the worker runs 200 SETVAR lines, the main thread keeps reading the component. The run
// must still finish with $1 holding the last value set, "199".
TEST_F(ScriptThreadTest, WindowReadsWhileTheScriptRuns) {
    // The settings window and Cancel reach the component from the main thread during a run.
    TTestSettings settings;
    settings.ScriptLines = std::make_shared<TStringList>();
    for (int i = 0; i < 200; ++i) {
        settings.ScriptLines->push_back("SETVAR $1, " + std::to_string(i));
    }
    auto thread = Make(settings);
    thread->Resume();
    while (!host_.Finished) {
        FTPObjToStr(*thread->FTP);
        thread->FTP->TransferRate();
        platform::MainQueue().ProcessMessages(std::chrono::milliseconds(0));
    }
    thread->WaitFor();
    EXPECT_EQ(thread->Var(1), "199");
}

}  // namespace
}  // namespace brannoc::test
