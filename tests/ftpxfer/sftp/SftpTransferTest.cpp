// TSftpSession's file operations against the test program's OpenSSH sshd on 127.0.0.1: transfers,
// listings, replacing files, hostile names, rate limits, aborts and stalls.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "ftpxfer/FtpListing.h"
#include "ftpxfer/SftpSession.h"
#include "tests/ftpxfer/sftp/SftpTestSupport.h"

using namespace ftpxfer;
using namespace sftptest;
using namespace std::chrono_literals;

namespace {

class SftpFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets a fresh, connected session whose callbacks feed this fixture's trace.
        session = std::make_unique<TSftpSession>(BaseSettings(), trace.Callbacks());
        session->Connect();
        // The login lines are dropped, so the trace holds only the test's own operations.
        trace.lines.clear();
    }
    TTrace trace;
    std::unique_ptr<TSftpSession> session;
};

TEST_F(SftpFiles, PutListGetDeleteByteExact) {
    // Sizes are empty, one byte, three 64 KiB blocks plus 17, and 1,000,003 bytes, which is not a
    // multiple of any block size.
    const std::pair<const char*, size_t> files[] = {
        {"empty.bin", 0}, {"one.bin", 1}, {"chunky.bin", 65536 * 3 + 17}, {"big.bin", 1'000'003}};
    session->ListDir(gSshd->RemoteDir());  // a fresh folder: only what this test puts there matters
    for (auto& [name, size] : files) {
        // The seed is size + 1, so each file differs and the seed is never 0; an xorshift state of
        // 0 would stay 0 and give all zero bytes.
        const std::string data = Pattern(size, size + 1);
        testfx::WriteFile(Local(name), data);
        EXPECT_EQ(session->Put(Local(name), Remote(name)), int64_t(size));
        EXPECT_TRUE(testfx::ReadFile(Remote(name)) == data) << name;
        // The local copy is removed, so Get has to create the file rather than find the old one.
        std::remove(Local(name).c_str());
        EXPECT_EQ(session->Get(Remote(name), Local(name)), int64_t(size));
        EXPECT_TRUE(testfx::ReadFile(Local(name)) == data) << name;
    }
    const auto entries = session->ListDir(gSshd->RemoteDir());
    for (auto& [name, size] : files) {
        // Captured by copy: clang 14 cannot capture a structured binding.
        auto it = std::find_if(entries.begin(), entries.end(), [n = name](auto& e) { return e.Name == n; });
        ASSERT_NE(it, entries.end()) << name;
        EXPECT_EQ(it->Size, size);
        EXPECT_EQ(it->Type, ITEM_FILE);
        EXPECT_FALSE(it->Unsafe);
        // LongName is ls-style: a type letter first, the name last, and the owner somewhere
        // inside.
        EXPECT_EQ(it->LongName.front(), '-');
        EXPECT_EQ(it->LongName.substr(it->LongName.size() - std::string(name).size()), name);
        EXPECT_NE(it->LongName.find(gSshd->User()), std::string::npos) << it->LongName;
    }
    for (auto& e : entries)
        EXPECT_NE(e.Name, ".");
    // 65536 × 3 + 17 = 196,625, the number in the SIZE reply below.
    EXPECT_EQ(session->Stat(Remote("chunky.bin")).Size, 65536u * 3 + 17);
    session->Delete(Remote("one.bin"));
    EXPECT_FALSE(Exists(Remote("one.bin")));
    EXPECT_TRUE(Leftovers(gSshd->RemoteDir()).empty());
    EXPECT_TRUE(Leftovers(LocalDir()).empty());

    // One command and one reply per operation, FTP-shaped.
    const std::vector<std::string> tail(trace.lines.end() - 6, trace.lines.end());
    // Stat traces as SIZE/213, ListDir as LIST/226 with the entry count, and Delete as DELE/250.
    EXPECT_EQ(tail,
              (std::vector<std::string>{"> LIST " + gSshd->RemoteDir(),
                                        "< 226 " + std::to_string(entries.size()) + " entries",
                                        "> SIZE " + Remote("chunky.bin"), "< 213 196625",
                                        "> DELE " + Remote("one.bin"), "< 250 DELE command successful"}));
}

TEST_F(SftpFiles, ListingShowsFoldersAndLinks) {
    // This creates a folder and a relative symlink "link" that points to it.
    testfx::RunOrThrow("mkdir -p '" + Remote("sub") + "' && ln -sf sub '" + Remote("link") + "'");
    const auto entries = session->ListDir(gSshd->RemoteDir());
    auto find = [&](const std::string& n) {
        return *std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.Name == n; });
    };
    EXPECT_EQ(find("sub").Type, ITEM_FOLDER);
    EXPECT_EQ(find("sub").LongName.front(), 'd');
    // The link is listed as a link, not as the folder it points to.
    EXPECT_EQ(find("link").Type, ITEM_LINK);
    EXPECT_EQ(find("link").LongName.front(), 'l');
    // Getting a folder fails with SFTP_ERR_REMOTE and creates nothing locally.
    EXPECT_EQ(ErrorOf([&] { session->Get(Remote("sub"), Local("sub")); }), SFTP_ERR_REMOTE);
    EXPECT_FALSE(Exists(Local("sub")));
}

// A size from a listing spares the question for the size, nothing else: what arrives, what progress
// and the trace say and how failures read are those of the file as it is now.
TEST_F(SftpFiles, ListedSizeOnlySparesARoundTrip) {
    struct TCase {
        const char* name;
        size_t size;     // the file now
        int64_t listed;  // the size a listing gave earlier
    };
    // The rows cover a size equal to the listed one, both empty, grown, shrunk, shrunk to zero,
    // grown from zero, and grown to 300,000 bytes.
    const TCase cases[] = {
        {"as-listed.bin", 3000, 3000},      {"empty.bin", 0, 0},        {"grown.bin", 5000, 3000},
        {"shrunk.bin", 1000, 3000},         {"now-empty.bin", 0, 3000}, {"was-empty.bin", 10, 0},
        {"grown-large.bin", 300'000, 3000},
    };
    // This session has its own trace and replaces the fixture's session, which is destroyed here.
    TTrace t;
    session = std::make_unique<TSftpSession>(BaseSettings(), t.Callbacks());
    session->Connect();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = Pattern(c.size, c.size + 7);
        testfx::WriteFile(Remote(c.name), data);
        t.lines.clear();
        t.progress.clear();
        // The third argument is the listed size; the return value is the size actually moved.
        EXPECT_EQ(session->Get(Remote(c.name), Local(c.name), c.listed), int64_t(c.size));
        EXPECT_TRUE(testfx::ReadFile(Local(c.name)) == data);
        ASSERT_FALSE(t.progress.empty());
        // Progress reports the file's real size as the total, never the listed one.
        EXPECT_EQ(t.progress.front(), std::make_pair(int64_t(0), int64_t(c.size)));
        EXPECT_EQ(t.progress.back(), std::make_pair(int64_t(c.size), int64_t(c.size)));
        // Only RETR and a 226 reply with the real byte count appear, with no SIZE line, because
        // the listed size replaces that question.
        EXPECT_EQ(t.lines, (std::vector<std::string>{
                               "> RETR " + Remote(c.name),
                               "< 226 Transfer complete, " + std::to_string(c.size) + " bytes"}));
        // The session goes on with the next request's answer, not a stray one.
        EXPECT_EQ(session->Stat(Remote(c.name)).Size, c.size);
    }
    testfx::RunOrThrow("mkdir -p '" + Remote("listed-dir") + "'");
    // A listed size does not hide that the path is a folder.
    EXPECT_EQ(ErrorOf([&] { session->Get(Remote("listed-dir"), Local("listed-dir"), 4096); }),
              SFTP_ERR_REMOTE);
    // A listed size does not hide a file that has since been deleted.
    EXPECT_EQ(ErrorOf([&] { session->Get(Remote("gone.bin"), Local("gone.bin"), 10); }),
              SFTP_ERR_NO_SUCH_FILE);
    EXPECT_FALSE(Exists(Local("listed-dir")));
    EXPECT_TRUE(Leftovers(LocalDir()).empty());
    EXPECT_EQ(session->Stat(Remote("as-listed.bin")).Size, 3000u);
}

TEST_F(SftpFiles, UploadReplacesAnExistingFileAndDownloadReplacesLocal) {
    testfx::WriteFile(Remote("replace.txt"), "old remote content that is longer");
    testfx::WriteFile(Local("replace.txt"), "new");
    // The remote file ends up shorter than before, which shows it was replaced rather than
    // overwritten with its old tail left in place.
    session->Put(Local("replace.txt"), Remote("replace.txt"));
    EXPECT_EQ(testfx::ReadFile(Remote("replace.txt")), "new");

    testfx::WriteFile(Remote("replace2.txt"), "from server");
    testfx::WriteFile(Local("replace2.txt"), "old local content, longer than the new");
    session->Get(Remote("replace2.txt"), Local("replace2.txt"));
    EXPECT_EQ(testfx::ReadFile(Local("replace2.txt")), "from server");
}

TEST_F(SftpFiles, DownloadOfTheLongestNamesALocalFileMayHave) {
    // 251 + 4 = 255 bytes. Appending ".part-" to this name would exceed that length; the check
    // below finds no leftovers.
    const std::string name = std::string(251, 'l') + ".sta";  // 255 bytes
    testfx::WriteFile(Remote(name), "long");
    session->Get(Remote(name), Local(name));
    EXPECT_EQ(testfx::ReadFile(Local(name)), "long");
    EXPECT_TRUE(Leftovers(LocalDir()).empty());
}

TEST_F(SftpFiles, UploadIntoAFolderThatTakesNoNewFilesRewritesTheExistingOne) {
    // Some servers let a user write a file that is there but not create others beside it.
    const std::string dir = Remote("locked");
    // chown to root needs the test to run with root rights. Afterwards, the login user cannot
    // create entries in the folder.
    testfx::RunOrThrow("mkdir -p '" + dir + "' && chown root: '" + dir + "' && chmod 755 '" + dir + "'");
    testfx::WriteFile(dir + "/drop.txt", "old content, longer than the new");
    // The file is owned by the login user, so it is writable even though its folder is not.
    testfx::RunOrThrow("chown " + gSshd->User() + ": '" + dir + "/drop.txt'");
    testfx::WriteFile(Local("drop.txt"), "new content");
    session->Put(Local("drop.txt"), dir + "/drop.txt");
    // The shorter new content shows that the rewrite truncated the old file.
    EXPECT_EQ(testfx::ReadFile(dir + "/drop.txt"), "new content");
    // A new file in that folder is refused with SFTP_ERR_PERMISSION and a 553 reply.
    EXPECT_EQ(ErrorOf([&] { session->Put(Local("drop.txt"), dir + "/other.txt"); }), SFTP_ERR_PERMISSION);
    EXPECT_EQ(trace.lines.back().substr(0, 5), "< 553");
}

TEST_F(SftpFiles, MissingFilesAndFolders) {
    testfx::WriteFile(Local("keep.txt"), "earlier download");
    // A failed download keeps the existing local file and traces a 550 reply.
    EXPECT_EQ(ErrorOf([&] { session->Get(Remote("nope.txt"), Local("keep.txt")); }), SFTP_ERR_NO_SUCH_FILE);
    EXPECT_EQ(trace.lines.back().substr(0, 5), "< 550");
    EXPECT_EQ(testfx::ReadFile(Local("keep.txt")), "earlier download");
    EXPECT_EQ(ErrorOf([&] { session->Get(Remote("nope.txt"), Local("fresh.txt")); }), SFTP_ERR_NO_SUCH_FILE);
    EXPECT_FALSE(Exists(Local("fresh.txt")));
    EXPECT_EQ(ErrorOf([&] { session->Delete(Remote("nope.txt")); }), SFTP_ERR_NO_SUCH_FILE);
    EXPECT_EQ(ErrorOf([&] { session->ListDir(Remote("no-folder")); }), SFTP_ERR_NO_SUCH_FILE);
    EXPECT_EQ(ErrorOf([&] { session->Stat(Remote("nope.txt")); }), SFTP_ERR_NO_SUCH_FILE);
    EXPECT_EQ(ErrorOf([&] { session->Put(Local("keep.txt"), Remote("no-folder/x.txt")); }),
              SFTP_ERR_NO_SUCH_FILE);
    EXPECT_EQ(ErrorOf([&] { session->Put(Local("no-such-local"), Remote("x.txt")); }), SFTP_ERR_LOCAL_FILE);
    // The remote file is checked before the local path. While the remote file is missing the error
    // is NO_SUCH_FILE; once it exists, the bad local folder gives LOCAL_FILE.
    EXPECT_EQ(ErrorOf([&] { session->Get(Remote("keep-r.txt"), "/no-such-dir/x"); }), SFTP_ERR_NO_SUCH_FILE);
    testfx::WriteFile(Remote("keep-r.txt"), "x");
    EXPECT_EQ(ErrorOf([&] { session->Get(Remote("keep-r.txt"), "/no-such-dir/x"); }), SFTP_ERR_LOCAL_FILE);
    // The session is still good after all of these.
    EXPECT_TRUE(session->Connected());
    // This must not throw, which shows the session stays usable.
    session->Get(Remote("keep-r.txt"), Local("keep-r.txt"));
}

TEST_F(SftpFiles, HostileNamesAreFlagged) {
    const std::string dir = Remote("hostile");
    testfx::RunOrThrow("mkdir -p '" + dir + "'");
    // Each name but ok.txt holds a backslash, "..", or a control character; "..." contains "..".
    const std::vector<std::string> names = {"ok.txt",
                                            "back\\slash",
                                            "a..b",
                                            std::string("cr\rname"),
                                            std::string("lf\nname"),
                                            "...",
                                            std::string("tab\tname"),
                                            std::string("esc\x1bname")};
    for (auto& n : names)
        testfx::WriteFile(dir + "/" + n, "x");
    const auto entries = session->ListDir(dir);
    // The count must match exactly, so "." and ".." are not returned.
    ASSERT_EQ(entries.size(), names.size());
    for (auto& e : entries)
        EXPECT_EQ(e.Unsafe, e.Name != "ok.txt") << e.Name;
}

TEST_F(SftpFiles, LargeFileWithProgressBothWays) {
    // 40 MiB plus 12,345 bytes, so the size is not a multiple of a power-of-two block.
    const size_t size = 40 * 1024 * 1024 + 12345;
    const std::string data = Pattern(size, 7);
    testfx::WriteFile(Local("large.bin"), data);
    // Progress must start at 0, end at (size, size), and never go backwards. It is cleared so the
    // download is checked on its own.
    auto checkProgress = [&] {
        ASSERT_GE(trace.progress.size(), 2u);
        EXPECT_EQ(trace.progress.front().first, 0);
        EXPECT_EQ(trace.progress.back(), std::make_pair(int64_t(size), int64_t(size)));
        for (size_t i = 1; i < trace.progress.size(); ++i) {
            EXPECT_LE(trace.progress[i - 1].first, trace.progress[i].first);
        }
        trace.progress.clear();
    };
    EXPECT_EQ(session->Put(Local("large.bin"), Remote("large.bin")), int64_t(size));
    checkProgress();
    EXPECT_TRUE(testfx::ReadFile(Remote("large.bin")) == data);
    EXPECT_GT(session->TransferRate(), 0);
    EXPECT_EQ(session->Get(Remote("large.bin"), Local("large-back.bin")), int64_t(size));
    checkProgress();
    EXPECT_TRUE(testfx::ReadFile(Local("large-back.bin")) == data);
}

TEST_F(SftpFiles, RateLimitHoldsTheAverageDown) {
    TSftpSettings s = BaseSettings();
    // 4 MiB/s. Connect follows SetSettings so the new limit takes effect.
    s.MaxTransferRate = 4 * 1024 * 1024;
    session->SetSettings(s);
    session->Connect();
    // 2 MiB takes about half a second at the limit.
    testfx::WriteFile(Remote("limited.bin"), Pattern(2 * 1024 * 1024));
    session->Get(Remote("limited.bin"), Local("limited.bin"));
    // This allows 10% over the limit: 4,194,304 × 11 / 10 = 4,613,734 bytes/s after integer
    // division.
    EXPECT_LE(session->TransferRate(), s.MaxTransferRate * 11 / 10);
}

// Aborts from another thread once the transfer has moved some bytes; the progress callback waits
// until the abort was made, so the abort always lands in the middle.
struct TAbortMidway {
    // The session to abort. It must be set again whenever the session object is replaced.
    TSftpSession* session = nullptr;
    int64_t at = 0;
    // Only the first callback at or past `at` aborts.
    bool done = false;
    // The aborting thread, joined in the destructor so it never outlives this struct.
    std::thread aborter;
    ~TAbortMidway() {
        if (aborter.joinable())
            aborter.join();
    }
    // This runs on the transfer's thread. Abort is made from another thread while this one blocks,
    // so the transfer goes on only once Abort has returned.
    void OnProgress(int64_t pos) {
        if (done || pos < at)
            return;
        // done is set before the thread starts. A later callback then never assigns to `aborter`
        // while it is still joinable, which would call std::terminate.
        done = true;
        std::promise<void> made;
        auto madeFuture = made.get_future();
        aborter = std::thread([this, &made] {
            session->Abort();
            made.set_value();
        });
        madeFuture.wait();
    }
};

TEST_F(SftpFiles, AbortDuringLargeTransfersLeavesNothingBehind) {
    const size_t size = 30 * 1024 * 1024;
    testfx::WriteFile(Remote("abort.bin"), Pattern(size, 3));
    testfx::WriteFile(Local("abort.bin"), "earlier local file");
    testfx::WriteFile(Local("abort-up.bin"), Pattern(size, 4));
    testfx::WriteFile(Remote("abort-up.bin"), "earlier remote file");
    // The download runs first, then the upload, each in a fresh session.
    for (bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        TAbortMidway midway;
        midway.session = session.get();
        midway.at = 5 * 1024 * 1024;
        TTrace t;
        TSftpCallbacks cb = t.Callbacks();
        // Only progress is redirected; commands and replies still reach t.
        cb.OnProgress = [&](int64_t pos, int64_t, int64_t) { midway.OnProgress(pos); };
        TSftpSettings limited = BaseSettings();
        limited.MaxTransferRate = 100 * 1024 * 1024;  // so that progress is reported along the way
        // Replacing the pointer destroys the previous session, so `midway.session` is set again
        // below.
        session = std::make_unique<TSftpSession>(limited, cb);
        midway.session = session.get();
        session->Connect();
        const int32_t err = ErrorOf([&] {
            upload ? session->Put(Local("abort-up.bin"), Remote("abort-up.bin"))
                   : session->Get(Remote("abort.bin"), Local("abort.bin"));
        });
        EXPECT_EQ(err, SFTP_ERR_ABORTED);
        EXPECT_EQ(t.lines.back().substr(0, 5), "< 426");
        // Both earlier files must be untouched whichever direction was aborted.
        EXPECT_TRUE(testfx::ReadFile(Local("abort.bin")) == "earlier local file");
        EXPECT_TRUE(testfx::ReadFile(Remote("abort-up.bin")) == "earlier remote file");
        EXPECT_TRUE(Leftovers(LocalDir()).empty());
        EXPECT_TRUE(Leftovers(gSshd->RemoteDir()).empty());
        // The session goes on working afterwards.
        EXPECT_EQ(session->Stat(Remote("abort.bin")).Size, size);
    }
}

TEST_F(SftpFiles, AbortAgainstAStalledServerReturnsAndLeavesNothing) {
    const size_t size = 30 * 1024 * 1024;
    testfx::WriteFile(Remote("stall.bin"), Pattern(size, 5));
    testfx::WriteFile(Local("stall.bin"), "earlier local file");
    std::atomic<bool> stopped{false};
    TSftpCallbacks cb;
    // This runs on the download thread. The first progress with bytes freezes the server's
    // sessions, so the transfer stalls midway.
    cb.OnProgress = [&](int64_t pos, int64_t, int64_t) {
        if (!stopped && pos > 0) {
            stopped = true;
            gSshd->StopSessions();
        }
    };
    TSftpSettings limited = BaseSettings();
    limited.MaxTransferRate = 50 * 1024 * 1024;  // so that progress is reported along the way
    session = std::make_unique<TSftpSession>(limited, cb);
    session->Connect();
    // Get runs on another thread so this thread can abort it.
    auto result = std::async(std::launch::async, [&] {
        return ErrorOf([&] { session->Get(Remote("stall.bin"), Local("stall.bin")); });
    });
    // Abort once the server is frozen and the download stuck (the call must still be running).
    while (!stopped)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(300ms);
    // 300 ms after the freeze the call must still be running, so it is the abort, not completion,
    // that ends it.
    EXPECT_EQ(result.wait_for(0ms), std::future_status::timeout);
    session->Abort();
    // BaseSettings sets a 20 s time-out, so a result within 15 s comes from the abort.
    ASSERT_EQ(result.wait_for(15s), std::future_status::ready) << "Abort did not end the stalled download";
    EXPECT_EQ(result.get(), SFTP_ERR_ABORTED);
    // The server is resumed so the next operation can connect again.
    gSshd->ContinueSessions();
    EXPECT_TRUE(testfx::ReadFile(Local("stall.bin")) == "earlier local file");
    EXPECT_TRUE(Leftovers(LocalDir()).empty());
    // The dead connection is replaced by a new one on the next operation.
    EXPECT_FALSE(session->Connected());
    EXPECT_EQ(session->Stat(Remote("stall.bin")).Size, size);
}

TEST_F(SftpFiles, StalledServerTimesOut) {
    TSftpSettings s = BaseSettings();
    // A 2 s time-out. Connect follows SetSettings so it applies.
    s.TimeoutSeconds = 2;
    session->SetSettings(s);
    session->Connect();
    // A second session is connected before the freeze, to test closing one whose server does not
    // answer.
    auto idle = std::make_unique<TSftpSession>(s, TSftpCallbacks{});
    idle->Connect();
    // This freezes both sessions' server processes.
    gSshd->StopSessions();
    auto result = std::async(std::launch::async,
                             [&] { return ErrorOf([&] { session->ListDir(gSshd->RemoteDir()); }); });
    // 30 s is well beyond the 2 s time-out.
    const auto status = result.wait_for(30s);
    // Closing a session whose server is frozen does not hang either.
    auto closed = std::async(std::launch::async, [&] { idle.reset(); });
    const auto closeStatus = closed.wait_for(30s);
    // The server is resumed before the ASSERTs, so a failing assertion cannot leave the shared
    // server frozen for the tests that follow.
    gSshd->ContinueSessions();
    ASSERT_EQ(status, std::future_status::ready) << "a stalled listing never returned";
    ASSERT_EQ(closeStatus, std::future_status::ready) << "closing a stalled session never returned";
    EXPECT_EQ(result.get(), SFTP_ERR_TIMEOUT);
    // Without a throw here, the session is shown to recover after the time-out.
    session->ListDir(gSshd->RemoteDir());
}

TEST_F(SftpFiles, AbortWithNoOperationRunningIsHarmless) {
    // An Abort made while nothing is running must not make the next Get fail.
    session->Abort();
    testfx::WriteFile(Remote("after-abort.txt"), "x");
    session->Get(Remote("after-abort.txt"), Local("after-abort.txt"));
    EXPECT_EQ(testfx::ReadFile(Local("after-abort.txt")), "x");
}

}  // namespace
