// Large and endless remote listings through the script thread: a folder of 100,000 entries is
// listed, paired and matched to the end, a cancel or the operation's deadline ends a listing while
// its data still flows, and a listing over its bounds fails with its own text.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tests/engine/ftp/FtpHarness.h"

namespace brannoc::test {
namespace {

using ::testing::ElementsAre;

constexpr int kEntries = 100000;
// Generous: a hang, not a speed, is what these bounds catch.
constexpr auto kEndsWithin = std::chrono::seconds(60);

std::string LongLine(const std::string& name) {
    return "-rw-r--r--    1 1000     1000           12 Dec 12 13:00 " + name;
}

// The name listing and the directory listing of a folder of `kEntries` files, among them the two
// .csv files, in pieces of 1,000 lines as a server sends them.
void LargeFolder(TFtpHarness& h) {
    std::vector<TFakeEvent> names, lines;
    std::string nlst, list;
    for (int i = 0; i < kEntries; ++i) {
        const std::string name = i == 4711    ? "want1.csv"
                                 : i == 90001 ? "want2.csv"
                                              : "f" + std::to_string(i) + ".dat";
        nlst += name + "\r\n";
        list += LongLine(name) + "\r\n";
        if ((i + 1) % 1000 == 0) {
            names.push_back(ListItems(nlst));
            lines.push_back(ListItems(list));
            nlst.clear();
            list.clear();
        }
    }
    h.Completes("ListNames", "NLST", names);
    h.Completes("ListDir", "LIST", lines);
}

// A name listing that never ends: the same piece again and again until the component is aborted,
// which then fails the call as the component does.
void EndlessNames(TFtpHarness& h, const std::string& piece) {
    TFakeReaction r;
    r.Events.push_back(PreTranslate("NLST\r\n"));
    r.UntilAbort = ListItems(piece);
    r.ErrorCode = 10;
    r.ErrorText = "Aborted";
    h.Fake->AddReaction("ListNames", r);
}

std::string NamePiece(int count) {
    std::string piece;
    for (int i = 0; i < count; ++i)
        piece += "n" + std::to_string(i) + ".dat\r\n";
    return piece;
}

TEST(ListingScaleTest, LargeFolderByMaskListsToTheEnd) {
    TFtpHarness h;
    std::filesystem::create_directories(h.Folder + "/drive_c/in");
    h.RawReply();  // PWD
    LargeFolder(h);
    h.Completes("GetFile", "RETR want1.csv");
    h.Completes("GetFile", "RETR want2.csv");
    const auto start = std::chrono::steady_clock::now();
    TTestResults r = h.Run({"DOWNLOADFILES C:\\in, *.csv"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, kEndsWithin);
    EXPECT_EQ(r.ResultText, "OK");
    EXPECT_THAT(h.Ops(),
                ElementsAre("SendCommand(PWD \r\n)", "ListNames()", "ListDir()", "GetFile()", "GetFile()"));
    EXPECT_TRUE(h.Called("RemotePath=want1.csv"));
    EXPECT_TRUE(h.Called("RemotePath=want2.csv"));
    EXPECT_EQ(std::count_if(h.Log().begin(), h.Log().end(),
                            [](const std::string& l) { return l.rfind("File List=> ", 0) == 0; }),
              kEntries);
    EXPECT_TRUE(h.Logged("File List=> want2.csv"));
}

TEST(ListingScaleTest, CancelEndsAListingThatNeverEnds) {
    // Endless lines, and one endless line.
    for (const std::string& piece : {NamePiece(1000), std::string(4096, 'x')}) {
        TFtpHarness h;
        h.RawReply();  // PWD
        EndlessNames(h, piece);
        h.OnPump = [&] {
            if (h.Started("ListNames"))
                h.Host.KeepRunning = false;
        };
        const auto start = std::chrono::steady_clock::now();
        TTestResults r = h.Run({"DOWNLOADFILES C:\\in, *.csv", "STATUSMSG never"});
        EXPECT_LT(std::chrono::steady_clock::now() - start, kEndsWithin);
        EXPECT_EQ(r.ResultCode, -1);
        EXPECT_EQ(r.ResultText, "Cancelled by user");
        EXPECT_TRUE(h.Called("Abort()"));
        TFtpOperationsProbe p{h.Thread->Operations()};
        EXPECT_LT(p.ListedBytes(), p.MaxListingBytes());
        EXPECT_THAT(h.Ops(), ElementsAre("SendCommand(PWD \r\n)", "ListNames()", "Abort()"));
        EXPECT_NE(h.Host.Msg, "never");
    }
}

TEST(ListingScaleTest, DeadlinePassesWhileTheListingFlows) {
    TFtpHarness h;
    h.ClockValue = DayTime(2026, 12, 12, 12, 0, 0.0);
    EndlessNames(h, NamePiece(1000));
    h.OnPump = [&] {
        if (h.Started("ListNames"))
            h.ClockValue = DayTime(2026, 12, 12, 12, 1, 31.0);  // the default time-out is 90 s
    };
    const auto start = std::chrono::steady_clock::now();
    TTestResults r = h.Run({"LISTNAMES"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, kEndsWithin);
    EXPECT_TRUE(h.Called("Abort()"));
    TFtpOperationsProbe p{h.Thread->Operations()};
    EXPECT_LT(p.ListedEntries(), p.MaxListingEntries());
    EXPECT_TRUE(h.Logged(
        "*ERROR* FinishWithMessage=No Files Found.: Script Operation timed out - Script Terminated"));
}

TEST(ListingScaleTest, ListingOverItsBoundsFailsWithItsOwnText) {
    struct TCase {
        int64_t MaxEntries, MaxBytes;
        std::string Piece;
        std::string Text;
    } cases[] = {
        {5000, TFtpOperations::kMaxListingBytes, NamePiece(1000),
         "Listing too large - more than 5000 entries"},
        // One line that never ends: the text waiting for its line end is bounded too.
        {TFtpOperations::kMaxListingEntries, 100000, std::string(4096, 'x'),
         "Listing too large - more than 100000 bytes"},
    };
    for (const TCase& c : cases) {
        TFtpHarness h;
        h.RawReply();  // PWD
        EndlessNames(h, c.Piece);
        TFTPScriptThread& t = h.Make({"DOWNLOADFILES C:\\in, *.csv", "STATUSMSG never"});
        t.Operations().SetListingBounds(c.MaxEntries, c.MaxBytes);
        TTestResults r = h.RunMade();
        EXPECT_EQ(r.ResultCode, -1) << c.Text;
        EXPECT_EQ(r.ResultText, "FinishWithMessage=No Files Found.: " + c.Text);
        EXPECT_TRUE(h.Logged("*ERROR* " + c.Text));
        EXPECT_FALSE(h.Started("ListDir")) << c.Text;
        EXPECT_TRUE(h.Host.StdOut.empty()) << c.Text;
        EXPECT_NE(h.Host.Msg, "never") << c.Text;
    }
    // A directory listing over its bounds is a failure, not an empty folder.
    TFtpHarness h;
    TFakeReaction r;
    r.Events.push_back(PreTranslate("LIST\r\n"));
    r.UntilAbort = ListItems(LongLine("a.txt") + "\r\n");
    r.ErrorCode = 10;
    h.Fake->AddReaction("ListDir", r);
    TFTPScriptThread& t = h.Make({"LISTDIR"});
    t.Operations().SetListingBounds(3000, TFtpOperations::kMaxListingBytes);
    TTestResults out = h.RunMade();
    EXPECT_EQ(out.ResultCode, -1);
    EXPECT_EQ(out.ResultText, "FTP ListDIR error - : Listing too large - more than 3000 entries");
    EXPECT_TRUE(h.Host.StdOut.empty());
}

}  // namespace
}  // namespace brannoc::test
