// The component's safe-file writer and its server/proxy addresses, without a server.
#include <gtest/gtest.h>

#include "ftpxfer/Committer.h"
#include "ftpxfer/Endpoint.h"
#include "ftpxfer/FtpXferErrors.h"
#include "ftpxfer/SafeFile.h"
#include "tests/ftpxfer/FtpTestSupport.h"

using namespace ftptest;
using namespace ftpxfer;

namespace {

class SafeFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ftpxfer-safefile-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        WriteFile(Target(), "earlier");
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Target() const { return (dir_ / "f.txt").string(); }
    fs::path dir_;
};

TEST_F(SafeFileTest, CommitPutsTheWholeFileInPlace) {
    {
        TSafeFile f(Target(), ERR_LOCAL_FILE);
        ASSERT_TRUE(f.Write("new ", 4));
        ASSERT_TRUE(f.WriteAt("data", 4, 4));
        EXPECT_EQ(ReadFile(Target()), "earlier");  // nothing visible before the commit
        f.Commit();
    }
    EXPECT_EQ(ReadFile(Target()), "new data");
    EXPECT_TRUE(PartFiles(dir_.string()).empty());
}

// A large file written partly out of order (as SFTP reads arrive) while its writing to the disk is
// started along the way: the committed file holds every byte where it was written.
TEST_F(SafeFileTest, LargeOutOfOrderWritesArriveWhole) {
    const size_t block = 3 << 20;  // not a multiple of the writeback step
    const size_t blocks = 9;
    std::string expected(block * blocks, '\0');
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<char>((i * 131) ^ (i >> 12));
    {
        TSafeFile f(Target(), ERR_LOCAL_FILE);
        // Blocks 1, 0, 3, 2, ...: each pair swapped, the tail block appended last.
        for (size_t b = 0; b + 1 < blocks; b += 2) {
            ASSERT_TRUE(
                f.WriteAt(expected.data() + (b + 1) * block, block, static_cast<int64_t>((b + 1) * block)));
            ASSERT_TRUE(f.WriteAt(expected.data() + b * block, block, static_cast<int64_t>(b * block)));
        }
        ASSERT_TRUE(f.WriteAt(expected.data() + (blocks - 1) * block, block,
                              static_cast<int64_t>((blocks - 1) * block)));
        f.Commit();
    }
    EXPECT_TRUE(ReadFile(Target()) == expected);
    EXPECT_TRUE(PartFiles(dir_.string()).empty());
}

TEST_F(SafeFileTest, AnUnfinishedFileLeavesTheEarlierOneAndNoTemporaryFile) {
    {
        TSafeFile f(Target(), ERR_LOCAL_FILE);
        ASSERT_TRUE(f.Write("half", 4));
    }
    EXPECT_EQ(ReadFile(Target()), "earlier");
    EXPECT_TRUE(PartFiles(dir_.string()).empty());
}

TEST_F(SafeFileTest, AMissingFolderFailsWithTheCallersCode) {
    EXPECT_EQ(CodeOf([&] { TSafeFile f((dir_ / "none" / "f.txt").string(), 4711); }), 4711);
}

// Files handed to the committer are in place, in order, once Complete() has seen them; dropped or
// left at destruction they never appear and take their temporary files with them.
TEST_F(SafeFileTest, CommitterPutsInPlaceOnlyWhatIsCompleted) {
    enum class End { Complete, Discard, Destroy };
    for (const End end : {End::Complete, End::Discard, End::Destroy}) {
        SCOPED_TRACE(static_cast<int>(end));
        std::atomic<bool> stop{false};
        std::vector<TCommitOutcome> outcomes;
        {
            TCommitter committer(stop);
            for (int i = 0; i < 40; ++i) {
                const std::string target = (dir_ / ("c" + std::to_string(i))).string();
                WriteFile(target, "earlier");
                auto file = std::make_unique<TSafeFile>(target, ERR_LOCAL_FILE);
                ASSERT_TRUE(file->Write("new", 3));
                committer.Submit(std::move(file));
            }
            if (end == End::Complete)
                outcomes = committer.Complete(0, 0);
            else if (end == End::Discard)
                committer.Discard();
            if (end != End::Destroy) {
                EXPECT_EQ(committer.Pending(), 0u);
            }
        }
        EXPECT_EQ(outcomes.size(), end == End::Complete ? 40u : 0u);
        for (const TCommitOutcome& o : outcomes)
            EXPECT_EQ(o.Code, 0) << o.Text;
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(ReadFile((dir_ / ("c" + std::to_string(i))).string()),
                      end == End::Complete ? "new" : "earlier");
        EXPECT_TRUE(PartFiles(dir_.string()).empty());
    }
}

TEST(Endpoint, Ipv6LiteralsAreBracketedInUrls) {
    const std::pair<const char*, const char*> cases[] = {
        {"::1", "ftp://[::1]:21"},
        {"[::1]", "ftp://[::1]:21"},
        {"fe80::1%eth0", "ftp://[fe80::1%eth0]:21"},
        {"127.0.0.1", "ftp://127.0.0.1:21"},
        {"bank.example", "ftp://bank.example:21"},
    };
    for (const auto& [host, url] : cases)
        EXPECT_EQ(ServerUrl("ftp", host, 21), url) << host;
}

TEST(Endpoint, LineEndsAndNulAreRefused) {
    for (const std::string& text : {std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3)})
        EXPECT_EQ(CodeOf([&] { RefuseLineBreaks("The login", text, ERR_ARGUMENT); }), ERR_ARGUMENT);
    EXPECT_EQ(CodeOf([&] { RefuseLineBreaks("The login", "plain name", ERR_ARGUMENT); }), 0);
}

}  // namespace
