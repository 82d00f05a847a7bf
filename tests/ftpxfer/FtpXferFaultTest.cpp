// The FTP component against servers that misbehave: stalls, dropped connections, silence and
// hostile names in listings (a scripted server on 127.0.0.1).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/ftpxfer/FtpXferErrors.h"
#include "tests/fixtures/ServerFixture.h"
#include "tests/ftpxfer/FtpTestSupport.h"

using namespace ftptest;
using namespace ftpxfer;

namespace {

brannoc_test::TServerFixture* servers = nullptr;

class ServersEnv : public ::testing::Environment {
  public:
    void SetUp() override { servers = new brannoc_test::TServerFixture({"scripted", "silent"}); }
    void TearDown() override {
        delete servers;
        servers = nullptr;
    }
};
const auto* env = ::testing::AddGlobalTestEnvironment(new ServersEnv);

class FaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() / ("ftpxfer-fault-" + std::to_string(::getpid()));
        local_ = base_ / "target";
        fs::create_directories(local_);
        ftp_ = CreateFtpXfer(queue_, rec_.Events());
        ftp_->SetLogin("any");
        ftp_->SetPassword("any");
    }
    void TearDown() override {
        ftp_.reset();
        fs::remove_all(base_);
    }
    void Open() { ftp_->Connect("127.0.0.1", servers->Port("scripted"), PROTOCOL_FTP); }
    std::string Local(const std::string& name) const { return (local_ / name).string(); }

    platform::TMessageQueue queue_;
    TRecorder rec_;
    std::unique_ptr<IFtpXfer> ftp_;
    fs::path base_, local_;
};

TEST_F(FaultTest, AbortAgainstAStalledServerReturnsAndLeavesNoPartialFile) {
    Open();
    WriteFile(Local("stall.bin"), "earlier");
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ftp_->Abort();
    });
    EXPECT_EQ(CodeOf([&] { ftp_->GetFile(Local("stall.bin"), "stall.bin"); }), ERR_ABORTED);
    aborter.join();
    EXPECT_EQ(ReadFile(Local("stall.bin")), "earlier");
    EXPECT_TRUE(PartFiles(local_.string()).empty());
    EXPECT_TRUE(rec_.Has("Done " + std::to_string(ERR_ABORTED)));
}

TEST_F(FaultTest, StalledTransferAndStalledListingHitTheTimeout) {
    ftp_->SetTimeout(2);
    Open();
    EXPECT_EQ(CodeOf([&] { ftp_->GetFile(Local("stall.bin"), "stall.bin"); }), ERR_TIMEOUT);
    EXPECT_FALSE(fs::exists(Local("stall.bin")));
    EXPECT_TRUE(PartFiles(local_.string()).empty());
    // The time-out cut the connection: that is reported, and a new Connect is needed.
    EXPECT_TRUE(rec_.Has("Disconnected"));
    Open();
    ftp_->SetRemotePath("/stall");
    EXPECT_EQ(CodeOf([&] { ftp_->ListDir(); }), ERR_TIMEOUT);
}

TEST_F(FaultTest, SilentServerTimesOutTheConnect) {
    ftp_->SetTimeout(2);
    const int32_t code = CodeOf([&] { ftp_->Connect("127.0.0.1", servers->Port("silent"), PROTOCOL_FTP); });
    EXPECT_TRUE(code == ERR_TIMEOUT || code == ERR_CONNECT) << code;
    EXPECT_TRUE(rec_.Has("Connected " + std::to_string(code)));
}

TEST_F(FaultTest, DroppedConnectionMidTransferFailsAndLeavesNoPartialFile) {
    Open();
    const int32_t code = CodeOf([&] { ftp_->GetFile(Local("drop.bin"), "drop.bin"); });
    EXPECT_NE(code, 0);
    EXPECT_FALSE(fs::exists(Local("drop.bin")));
    EXPECT_TRUE(PartFiles(local_.string()).empty());
    // The loss is reported; the object never logs in again behind the caller's back.
    queue_.ProcessMessages();
    EXPECT_TRUE(rec_.Has("Disconnected"));
    EXPECT_EQ(CodeOf([&] { ftp_->GetFile(Local("ok.txt"), "ok.txt"); }), ERR_NOT_CONNECTED);
    Open();
    ftp_->GetFile(Local("ok.txt"), "ok.txt");
    EXPECT_EQ(ReadFile(Local("ok.txt")), "ok.t\n");
}

TEST_F(FaultTest, HostileListingNamesAreRefusedNeverWrittenNorSent) {
    Open();
    rec_.loopErrorResult = 0;  // go on with the next item, as the engine does
    ftp_->GetFiles(local_.string(), "", 1);
    EXPECT_EQ(ReadFile(Local("ok.txt")), "ok.t\n");
    EXPECT_EQ(ReadFile(Local("second.txt")), "seco\n");
    // Only the two good files, nothing beside or above the target folder.
    std::vector<std::string> inTarget, inBase;
    for (const auto& e : fs::recursive_directory_iterator(local_))
        inTarget.push_back(e.path().filename());
    for (const auto& e : fs::directory_iterator(base_))
        inBase.push_back(e.path().filename());
    std::sort(inTarget.begin(), inTarget.end());
    EXPECT_EQ(inTarget, (std::vector<std::string>{"ok.txt", "second.txt"}));
    EXPECT_EQ(inBase, (std::vector<std::string>{"target"}));
    EXPECT_FALSE(fs::exists("/tmp/abs.txt"));
    // Each hostile name was reported once through OnLoopError and never reached the server ("." and
    // ".." are left out of every listing; the CR LF name splits into the harmless "bad", which the
    // server does not have, and a line that is no entry).
    EXPECT_EQ(rec_.Count("ItemError " + std::to_string(ERR_UNSAFE_NAME)), 5);
    EXPECT_EQ(rec_.Count("ItemError " + std::to_string(ERR_NO_SUCH_FILE) + " bad"), 1);
    for (const auto& l : rec_.Lines()) {
        if (l.rfind("Reply ", 0) != 0)
            continue;
        const std::string command = l.substr(l.find('[') + 1, l.find(']') - l.find('[') - 1);
        EXPECT_EQ(command.find(".."), std::string::npos) << l;
        EXPECT_EQ(command.find("DELE"), std::string::npos) << l;
        EXPECT_EQ(command.find("abs.txt"), std::string::npos) << l;
    }
    // A handler that keeps the error stops the operation.
    rec_.loopErrorResult = ERR_UNSAFE_NAME;
    EXPECT_EQ(CodeOf([&] { ftp_->GetFiles(Local("again"), "", 1); }), ERR_UNSAFE_NAME);
}

TEST_F(FaultTest, HostileNamesAreLeftOutOfNameLists) {
    Open();
    ftp_->ListNames();
    EXPECT_EQ(rec_.listing, "ok.txt\r\nbad\r\nDELE ok.txt\r\nsecond.txt\r\n");
}

TEST_F(FaultTest, DestructionWhileConnectedRaisesOnDisconnected) {
    Open();
    EXPECT_TRUE(rec_.Has("Connected 0"));
    ftp_.reset();
    queue_.ProcessMessages();
    EXPECT_TRUE(rec_.Has("Disconnected"));
}

}  // namespace
