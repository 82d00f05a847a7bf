/*
 * Drives the script thread through the harness against the fake component, checking operation
 * deadlines, the Cancel path, the texts of failed operations, how multi-file downloads count
 * files, and connecting again after a disconnect. OnPump runs on the test's thread between
 * message-loop passes and stands in for the window's one-second timer and the Cancel button: it
 * moves the harness clock, calls CheckTimeout, or clears KeepRunning. Each test first queues
 * reactions on the fake, then runs a script. It then reads the host's results, the log pane, the
 * thread log and the calls recorded by the fake.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/engine/ftp/FtpHarness.h"

namespace brannoc::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The result text of an operation that passed its deadline; prefixed texts below end with it after
// ": ".
const char* const kTimedOut = "Script Operation timed out - Script Terminated";

// An operation the component runs until it is aborted, then fails with "Aborted".
TFakeReaction UntilAborted(std::vector<TFakeEvent> first, std::vector<TFakeEvent> afterAbort = {}) {
    TFakeReaction r;
    r.Events = std::move(first);
    // The fake keeps the operation pending after `first` until Abort arrives, then raises
    // `afterAbort` and fails the call; the cancel test below sees those later events counted, so
    // progress after the abort still reaches the host.
    r.WaitForAbort = true;
    r.AfterAbort = std::move(afterAbort);
    r.ErrorCode = 1006;
    r.ErrorText = "Aborted";
    return r;
}

TEST(FtpOperationsTest, TimerTimesOutAnOperationAcrossMidnight) {
    TFtpHarness h;
    std::filesystem::create_directories(h.Folder + "/drive_c/in");
    // The clock is frozen half a minute before midnight, so the deadline falls on the next day and
    // the deadline comparison must hold across the date change.
    h.ClockValue = DayTime(2026, 12, 12, 23, 59, 30.0);
    h.RawReply();
    // The download never completes by itself, so only the timer's abort ends it.
    h.Fake->AddReaction("GetFile", UntilAborted({PreTranslate("RETR /a.txt\r\n")}));
    int step = 0;
    bool abortedEarly = false;
    // The window's one-second timer, on the test's (main) thread, while the download hangs.
    h.OnPump = [&] {
        // The step guard plays the timer sequence once; afterwards the pump only turns the message
        // loop.
        if (step == 0 && h.Called("GetFile()")) {
            // The three checks bracket the deadline observed here: 00:01:00 on the next day, 90
            // seconds after the frozen start, with about a millisecond of grace before the abort.
            h.ClockValue = DayTime(2026, 12, 13, 0, 0, 59.999);
            h.Thread->CheckTimeout();
            h.ClockValue = DayTime(2026, 12, 13, 0, 1, 0.0005);  // within the millisecond of grace
            h.Thread->CheckTimeout();
            abortedEarly = h.Called("Abort()");
            h.ClockValue = DayTime(2026, 12, 13, 0, 1, 0.002);
            h.Thread->CheckTimeout();
            step = 1;
        }
    };
    // The script has no handler section, so the failed GET ends the run and the PUT after it must
    // never reach the component.
    TTestResults r = h.Run({"TIMEOUT 88", "GET C:\\in, /a.txt", "PUT C:\\b.txt"});
    EXPECT_FALSE(abortedEarly);
    EXPECT_TRUE(h.Called("Abort()"));
    EXPECT_EQ(r.ResultCode, -1);
    // The text names the remote source and the destination built from the local folder plus the
    // remote file name.
    EXPECT_EQ(r.ResultText,
              std::string("FTP Get file error (src = /a.txt, dest = C:\\in\\a.txt) - : ") + kTimedOut);
    EXPECT_THAT(h.Ops(), Not(Contains("PutFile(C:\\b.txt, /b.txt)")));
}

TEST(FtpOperationsTest, WorkerTimesOutAWaitThatNoEventEnds) {
    TFtpHarness h;
    // CheckTimeout is never called here: the worker itself must see the deadline pass, because no
    // event ever ends the wait.
    h.ClockValue = DayTime(2026, 12, 31, 23, 59, 30.0);
    // The download returns without its completion event: only the deadline ends the wait.
    h.Fake->AddReaction("GetFile", On({PreTranslate("RETR /a.txt\r\n")}));
    h.OnPump = [&] {
        if (h.Started("GetFile"))
            h.ClockValue = DayTime(2027, 1, 1, 0, 1, 0.01);
    };
    TTestResults r =
        h.Run({"ONERROR GOTO LATE", "GETEDI C:\\in\\a.txt", "DONE", "[LATE]", "STATUSMSG late", "[/LATE]"});
    EXPECT_EQ(r.ResultCode, -1);
    EXPECT_EQ(r.ResultText, kTimedOut);
    EXPECT_TRUE(h.Called("Abort()"));
    // The timeout still runs the ONERROR section, whose STATUSMSG sets the host message.
    EXPECT_EQ(h.Host.Msg, "late");
}

TEST(FtpOperationsTest, ConnectWaitsFiveMinutesWhateverTheOperationTimeout) {
    TFtpHarness h;
    h.ClockValue = DayTime(2026, 12, 12, 12, 0, 0.0);
    // The connect hangs until aborted, so only the deadline can end it.
    h.Fake->AddReaction("Connect", UntilAborted({}));
    bool early = true;
    h.OnPump = [&] {
        // The Abort check stops the pump from replaying the clock moves once the connect was
        // aborted.
        if (h.Called("Connect(ftp.example, 21, 0)") && !h.Called("Abort()")) {
            // 4:59 after the start is still inside the five-minute connect wait, although TIMEOUT
            // asked for five seconds.
            h.ClockValue = DayTime(2026, 12, 12, 12, 4, 59.0);
            h.Thread->CheckTimeout();
            early = h.Called("Abort()");
            h.ClockValue = DayTime(2026, 12, 12, 12, 5, 0.01);
            h.Thread->CheckTimeout();
        }
    };
    TTestResults r = h.Run({"TIMEOUT 5", "SETURL ftp.example", "SETPORT 21", "CONNECT"});
    EXPECT_FALSE(early);
    EXPECT_EQ(r.ResultText, std::string("FTP Connect error - : ") + kTimedOut);
}

TEST(FtpOperationsTest, CancelDuringATransferAbortsItAndEndsTheRun) {
    TFtpHarness h;
    h.Fake->AddReaction(
        "GetFile", UntilAborted({PreTranslate("RETR /a.txt\r\n"), Progress(10, 100)}, {Progress(20, 100)}));
    // The Cancel button: clear the run flag, abort the component.
    h.OnPump = [&] {
        if (h.Started("GetFile") && h.Host.KeepRunning) {
            h.Host.KeepRunning = false;
            // The Cancel button's two steps: clearing the run flag first makes the abort's failure
            // read as a cancel, not as an error.
            h.Thread->FTP->Abort();
        }
    };
    // A cancelled run runs no handler section.
    TTestResults r = h.Run({"ONERROR GOTO AFTER", "GETEDI C:\\in\\a.txt, x", "PUT C:\\b.txt", "[AFTER]",
                            "PUT C:\\c.txt", "PUT C:\\d.txt", "[/AFTER]"});
    EXPECT_EQ(r.ResultCode, -1);
    EXPECT_EQ(r.ResultText, "Cancelled by user");
    EXPECT_TRUE(h.Logged("*COMMENT* Canceled by user action"));
    EXPECT_TRUE(h.Logged("*ERROR* : *COMMENT* Canceled by user action"));
    EXPECT_FALSE(h.Started("PutFile"));
    // 80 left means the after-abort progress event (20 of 100) still updated the host.
    EXPECT_EQ(h.Host.BytesLeft.load(), 80);
}

TEST(FtpOperationsTest, CancelDuringTheWaitEndsTheRunAsCancelled) {
    // Listings and multi-file downloads would otherwise end in the no-files outcome, and without a
    // handler section nothing would report the cancel.
    struct TCase {
        const char* Line;
        const char* Operation;
    } cases[] = {
        {"GETEDI C:\\in\\a.txt", "GetFile"},
        {"LISTDIR", "ListDir"},
        {"GETFILES C:\\in", "GetFiles"},
        {"DOWNLOADFILES C:\\in", "ListDir"},
    };
    for (const TCase& c : cases) {
        TFtpHarness h;
        h.RawReply();
        h.Completes("ListNames", "NLST", {ListItems("a.txt\r\n")});
        // Each operation only sends a command and never completes, so the cleared run flag alone
        // must end the wait.
        h.Fake->AddReaction(c.Operation, On({PreTranslate("XXXX\r\n")}));
        h.OnPump = [&] {
            if (h.Started(c.Operation))
                h.Host.KeepRunning = false;
        };
        TTestResults r = h.Run({c.Line, "PUT C:\\b.txt"});
        EXPECT_EQ(r.ResultCode, -1) << c.Line;
        EXPECT_EQ(r.ResultText, "Cancelled by user") << c.Line;
        // Nothing is printed: the cancel must not turn into a listing result or the no-files
        // report.
        EXPECT_TRUE(h.Host.StdOut.empty()) << c.Line;
        EXPECT_FALSE(h.Started("PutFile")) << c.Line;
    }
}

TEST(FtpOperationsTest, TimeoutCheckAfterTheRunTouchesNothing) {
    TFtpHarness h;
    h.Fake->AddReaction("GetFile", On({PreTranslate("RETR /a.txt\r\n")}));
    h.OnPump = [&] {
        if (h.Started("GetFile"))
            h.Host.KeepRunning = false;
    };
    h.Run({"GETEDI C:\\in\\a.txt"});
    // The cancelled wait left the operation outstanding; the thread has released its component.
    ASSERT_TRUE(TFtpOperationsProbe{h.Thread->Operations()}.Waiting().load());
    const size_t calls = h.Fake->CallsSnapshot().size();
    h.ClockValue = DayTime(2030, 1, 1, 0, 0, 0.0);
    h.Thread->CheckTimeout();
    EXPECT_EQ(h.Fake->CallsSnapshot().size(), calls);
    EXPECT_EQ(h.Thread->GetResultText(), "Cancelled by user");
}

// CheckTimeout runs on every loop pass while the worker writes result texts of growing length, so
// a torn read or write would show as a damaged final text.
TEST(FtpOperationsTest, ConcurrentTimeoutChecksKeepTheResultWhole) {
    TFtpHarness h;
    h.ClockValue = DayTime(2026, 6, 1, 10, 0, 0.0);
    for (int i = 0; i < 20; ++i)
        h.RawReply("200 " + std::string(static_cast<size_t>(i) * 10, 'x'));
    h.Fake->AddReaction("GetFile", On({PreTranslate("RETR /a.txt\r\n")}));
    TStringList script;
    for (int i = 0; i < 20; ++i)
        script.push_back("SENDCMD NOOP");
    script.push_back("GETEDI C:\\in\\a.txt");
    bool moved = false;
    h.OnPump = [&] {
        h.Thread->CheckTimeout();  // the timer, as often as the loop turns
        if (!moved && h.Started("GetFile")) {
            moved = true;
            // 91 seconds after the start, past the 90-second deadline seen in the first test.
            h.ClockValue = DayTime(2026, 6, 1, 10, 1, 31.0);
        }
    };
    TTestResults r = h.Run(script);
    EXPECT_EQ(r.ResultCode, -1);
    EXPECT_EQ(r.ResultText, kTimedOut);
}

TEST(FtpOperationsTest, ErrorTextsOfFailedOperations) {
    struct TCase {
        const char* What;
        TStringList Script;
        const char* Operation;
        std::vector<TFakeEvent> Events;
        const char* Text;
        int32_t Code;
    } cases[] = {
        {"component error",
         {"DELETEFILE /a.txt"},
         "DeleteFile",
         {},
         "FTP Delete file error - = Permission denied",
         -1},
        {"done event first",
         {"DELETEFILE /a.txt"},
         "DeleteFile",
         {Done(550, "550 No such file")},
         "FTP Delete file error - : 550 No such file",
         -1},
        {"EDI download has no prefix", {"GETEDI C:\\in"}, "GetFile", {}, "= Permission denied", -1},
        {"file check",
         {"DOWNLOADFILES C:\\in"},
         "ListNames",
         {},
         "FinishWithMessage=No Files Found.= Permission denied",
         -1},
        {"listing becomes the no-files outcome", {"LISTDIR"}, "ListDir", {}, "OK", 0},
        {"name listing too", {"LISTNAMES"}, "ListNames", {}, "OK", 0},
        {"upload", {"PUT C:\\a.txt, /a.txt"}, "PutFile", {}, "FTP Send file error - = Permission denied", -1},
    };
    for (const TCase& c : cases) {
        TFtpHarness h;
        // Code 13 maps to this message; "= " joins the component's own error text, while ": "
        // joins the reply text of a completion event.
        h.Fake->ErrorMessages[13] = "Permission denied";
        h.RawReply();
        TFakeReaction fails;
        fails.Events = c.Events;
        fails.ErrorCode = 13;
        // Each case fails its operation with code 13, after any events listed for it.
        h.Fake->AddReaction(c.Operation, fails);
        TTestResults r = h.Run(c.Script);
        EXPECT_EQ(r.ResultText, c.Text) << c.What;
        EXPECT_EQ(r.ResultCode, c.Code) << c.What;
        // Whatever the result text, the thread log records the component's exception code.
        EXPECT_THAT(h.ThreadLog(), HasSubstr("OLEException: [13]")) << c.What;
    }
}

TEST(FtpOperationsTest, MultiFileDownloadCountsOnlyPlainFiles) {
    struct TCase {
        const char* What;
        std::vector<TFakeEvent> Items;
        int32_t Code;
        size_t StdOutLines;
    } cases[] = {
        {"only folders: no files", {LoopItem("C:\\in\\sub", "/out/sub", ftpxfer::ITEM_FOLDER)}, 0, 1},
        {"a file and a failing file",
         {LoopItem("C:\\in\\a", "/out/a", ftpxfer::ITEM_FILE),
          LoopError("C:\\in\\b", "/out/b", 2, 5, "denied")},
         0,
         0},
    };
    for (const TCase& c : cases) {
        TFtpHarness h;
        h.RawReply();
        // The item events come before the final RETR and completion, so they are counted during
        // the one GetFiles call.
        std::vector<TFakeEvent> events = c.Items;
        events.push_back(PreTranslate("RETR /out/a\r\n"));
        events.push_back(Done());
        h.Fake->AddReaction("GetFiles", On(events));
        TTestResults r = h.Run({"GETFILES C:\\in, /out/*"});
        EXPECT_EQ(r.ResultCode, c.Code) << c.What;
        EXPECT_EQ(h.Host.StdOut.size(), c.StdOutLines) << c.What;
        EXPECT_THAT(h.Ops(), Contains("GetFiles(C:\\in, /out/*, 1)")) << c.What;
    }
}

TEST(FtpOperationsTest, DisconnectReleasesTheComponentAndAFreshOneConnectsWithDefaults) {
    TFtpHarness h;
    h.Fake->AddReaction("Connect", On({Connected()}));
    h.Fake->AddReaction("Connect", On({Connected()}));
    h.RawReply();
    h.RawReply();
    // The second CONNECT must use the defaults (localhost, 21, plain FTP) because DISCONNECT
    // dropped the component with its settings; FTPS IMPLICIT maps to protocol 4.
    TTestResults r = h.Run({"SETURL bank.example", "SETPORT 990", "FTPTYPE FTPS IMPLICIT",
                            "SETREMOTEDIR /out", "CONNECT", "DISCONNECT", "CONNECT"});
    EXPECT_EQ(r.ResultText, "OK");
    EXPECT_THAT(h.Fake->CallsStartingWith("Connect"),
                ElementsAre("Connect(bank.example, 990, 4)", "Connect(localhost, 21, 0)"));
    // Two components: one per CONNECT, the first released by DISCONNECT.
    EXPECT_EQ(h.Fake->Created, 2);
    EXPECT_TRUE(h.Logged("FTP Function CONNECT DONE\r\n"));
    EXPECT_TRUE(h.Logged("*COMMENT* Connected"));
    EXPECT_THAT(h.ThreadLog(), HasSubstr("Connecting to 4@bank.example:990\r\n"));
}

TEST(FtpOperationsTest, ConnectFailureReportedByTheEvent) {
    TFtpHarness h;
    // The call returns, but its Connected event carries the error code and text.
    h.Fake->AddReaction("Connect", On({Connected(10061, "Connection refused")}));
    TTestResults r = h.Run({"ONERROR MESSAGE Bank unreachable", "CONNECT"});
    EXPECT_EQ(r.ResultCode, -1);
    // The ONERROR MESSAGE line does not replace the result text taken from the event.
    EXPECT_EQ(r.ResultText, "*Error* Connection refused");
    EXPECT_TRUE(h.Logged("*Error* Connection refused"));
}

}  // namespace
}  // namespace brannoc::test
