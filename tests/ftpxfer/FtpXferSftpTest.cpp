// The FTP component's SFTP side (Protocol 1) against OpenSSH's sshd on 127.0.0.1: the same
// operations and events as for FTP, key log-in through the certificate object, a proxy, refused raw
// commands and a prompt abort against a stalled server.
#include <gtest/gtest.h>

#include <thread>

#include "ftpxfer/FtpXferErrors.h"
#include "ftpxfer/SftpSession.h"
#include "tests/fixtures/ServerFixture.h"
#include "tests/fixtures/sshd_fixture.h"
#include "tests/ftpxfer/FtpTestSupport.h"

using namespace ftptest;
using namespace ftpxfer;

namespace {

// Both servers are created once by SshdEnv and shared by every test. ftpServers runs only pyftpd,
// for the SOCKS 4 test.
testfx::TSshdServer* sshd = nullptr;
brannoc_test::TServerFixture* ftpServers = nullptr;

class SshdEnv : public ::testing::Environment {
  public:
    void SetUp() override {
        sshd = new testfx::TSshdServer;
        ftpServers = new brannoc_test::TServerFixture({"pyftpd"});
    }
    // The servers are deleted in the reverse order of their creation.
    void TearDown() override {
        delete ftpServers;
        ftpServers = nullptr;
        delete sshd;
        sshd = nullptr;
    }
};
const auto* env = ::testing::AddGlobalTestEnvironment(new SshdEnv);

class SftpComponentTest : public ::testing::Test {
  protected:
    // Every test logs in with the sshd fixture's user and password unless it sets something else.
    void SetUp() override {
        local_ = fs::temp_directory_path() / ("ftpxfer-sftp-" + std::to_string(::getpid()));
        fs::create_directories(local_);
        ftp_ = CreateFtpXfer(queue_, rec_.Events());
        ftp_->SetLogin(sshd->User());
        ftp_->SetPassword(sshd->Password());
        ftp_->SetTimeout(10);
    }
    void TearDown() override {
        ftp_.reset();
        fs::remove_all(local_);
    }
    void Open() { ftp_->Connect(sshd->Host(), sshd->Port(), PROTOCOL_SFTP); }
    std::string Local(const std::string& name) const { return (local_ / name).string(); }
    // The remote folder is also a local directory, so tests write and check remote files straight
    // on disk.
    std::string Remote(const std::string& name) const { return sshd->RemoteDir() + "/" + name; }

    platform::TMessageQueue queue_;
    TRecorder rec_;
    std::unique_ptr<IFtpXfer> ftp_;
    fs::path local_;
};

TEST_F(SftpComponentTest, OperationsAndEventsInTheShapeOfFtp) {
    Open();
    EXPECT_TRUE(rec_.Has("Connected 0"));
    const std::string data = RandomBytes(5 * 1024 * 1024 + 3, 11);
    WriteFile(Local("up.bin"), data);
    // Full remote paths are used because no remote folder has been set yet.
    ftp_->PutFile(Local("up.bin"), Remote("up.bin"));
    EXPECT_TRUE(ReadFile(Remote("up.bin")) == data) << "content differs (binary; not printed)";
    rec_.Clear();
    ftp_->GetFile(Local("down.bin"), Remote("up.bin"));
    EXPECT_TRUE(ReadFile(Local("down.bin")) == data) << "content differs (binary; not printed)";
    // SFTP downloads report the same Pre RETR and Reply 226 events as FTP, carrying the remote
    // path.
    EXPECT_TRUE(rec_.Has("Pre RETR " + Remote("up.bin")));
    EXPECT_TRUE(rec_.Has("Reply 226 [RETR " + Remote("up.bin")));
    EXPECT_TRUE(rec_.Has("Done 0"));
    ASSERT_FALSE(rec_.progress.empty());
    EXPECT_EQ(rec_.progress.back().first, static_cast<int32_t>(data.size()));

    ftp_->SetRemotePath(sshd->RemoteDir());
    rec_.Clear();
    ftp_->ListDir();
    // The first line starts with '-', so the listing uses ls -l style lines for regular files.
    EXPECT_EQ(rec_.listing.find('-'), 0u) << rec_.listing;
    EXPECT_NE(rec_.listing.find(" up.bin\r\n"), std::string::npos) << rec_.listing;
    rec_.Clear();
    ftp_->ListNames();
    // up.bin is the only file in the folder at this point, so the name list is exactly one line.
    EXPECT_EQ(rec_.listing, "up.bin\r\n");
    EXPECT_TRUE(rec_.Has("Pre NLST"));

    fs::create_directories(Local("many"));
    WriteFile(Local("many/one.txt"), "1");
    WriteFile(Local("many/two.txt"), "2");
    ftp_->PutFiles(Local("many"), sshd->RemoteDir());
    ftp_->GetFiles(Local("back"), sshd->RemoteDir(), 1);
    EXPECT_EQ(ReadFile(Local("back/two.txt")), "2");
    // Only .txt items are deleted, so up.bin survives until the single DeleteFile below.
    rec_.loopItem = [](std::string&, std::string& remote, int32_t, bool& skip) {
        skip = remote.find(".txt") == std::string::npos;
    };
    ftp_->DeleteFiles(sshd->RemoteDir(), 1);
    EXPECT_FALSE(fs::exists(Remote("one.txt")));
    EXPECT_TRUE(fs::exists(Remote("up.bin")));
    ftp_->DeleteFile(Remote("up.bin"));
    EXPECT_FALSE(fs::exists(Remote("up.bin")));

    // Raw commands have no SFTP form and are refused. A missing file gets the SFTP-specific code.
    EXPECT_EQ(CodeOf([&] { ftp_->SendCommand("PWD\r\n"); }), ERR_NOT_SUPPORTED);
    EXPECT_EQ(CodeOf([&] { ftp_->GetFile(Local("x"), Remote("missing")); }), SFTP_ERR_NO_SUCH_FILE);
}

TEST_F(SftpComponentTest, ManyDownloadsAreDurableAndInPlaceWhenReported) {
    Open();
    // The remote folder doubles as the remote argument, and local_ is used directly.
    CheckDownloadCommits(*ftp_, rec_, Remote("commits"), Remote("commits"), local_, SFTP_ERR_LOCAL_FILE);
}

TEST_F(SftpComponentTest, BatchedSingleDownloadsArePlacedInOrderOnlyOnceDurable) {
    Open();
    CheckGetBatch(*ftp_, rec_, Remote("batch"), Remote("batch"), local_, SFTP_ERR_LOCAL_FILE);
}

// A listing's sizes only spare the single downloads that follow a question: each file arrives as it
// is when fetched, also when it changed since, and a file of the same name elsewhere is not taken for
// the listed one.
TEST_F(SftpComponentTest, SingleDownloadsAfterAListingFetchEachFileAsItIsNow) {
    Open();
    struct TCase {
        const char* name;
        size_t listed;  // when the folder was listed
        size_t now;     // when it is fetched
    };
    // Each case gives the size at listing time and at fetch time, and covers same, grown, shrunk,
    // emptied and from-empty files. sub/same.bin shares its file name with a file in the listed
    // folder, but it lies outside that folder.
    const TCase cases[] = {{"same.bin", 3000, 3000},  {"grown.bin", 3000, 5000}, {"shrunk.bin", 3000, 1000},
                           {"emptied.bin", 3000, 0},  {"was-empty.bin", 0, 10},  {"large.bin", 3000, 300'000},
                           {"sub/same.bin", 20, 4000}};
    const std::string folder = Remote("listed");
    fs::create_directories(folder + "/sub");
    // Each file is written with its listed size, the folder is listed, and then each file is
    // rewritten with its new size and different bytes.
    for (const TCase& c : cases)
        WriteFile(folder + "/" + c.name, RandomBytes(c.listed, 1));
    ftp_->SetRemotePath(folder);
    ftp_->ListDir();
    for (const TCase& c : cases)
        WriteFile(folder + "/" + c.name, RandomBytes(c.now, 2));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        rec_.Clear();
        const std::string local =
            Local(fs::path(c.name).filename().string() + "-" + std::to_string(&c - cases));
        ftp_->GetFile(local, folder + "/" + c.name);
        EXPECT_TRUE(ReadFile(local) == ReadFile(folder + "/" + c.name))
            << "content differs (binary; not printed)";
        ASSERT_FALSE(rec_.progress.empty());
        // The final progress must match the size at fetch time: 5000 for grown.bin and 0 for
        // emptied.bin.
        EXPECT_EQ(rec_.progress.back().first, static_cast<int32_t>(c.now));
    }
}

TEST_F(SftpComponentTest, KeyLoginThroughTheCertificateObjectAndASocksProxy) {
    auto key = CreateCertificate();
    key->LoadPrivateKey(sshd->RsaKey(), sshd->RsaKeyPass());
    ftp_->SetCertificate(key);
    ftp_->SetAuthentication(1);
    // With the password wrong, the log-in can only succeed with the key.
    ftp_->SetPassword("not the password");
    // The SOCKS5 proxy is a test proxy that requires puser and ppass.
    testfx::TProxy socks = testfx::TProxy::Socks5(sshd->Dir(), "puser", "ppass");
    ftp_->SetProxyType(PROXY_SOCKS5);
    ftp_->SetProxyHostname("127.0.0.1");
    ftp_->SetProxyPort(socks.Port());
    ftp_->SetProxyLogin("puser");
    ftp_->SetProxyPassword("ppass");
    ftp_->SetCompression(6);
    Open();
    WriteFile(Remote("k.txt"), "key");
    ftp_->GetFile(Local("k.txt"), Remote("k.txt"));
    EXPECT_EQ(ReadFile(Local("k.txt")), "key");
}

TEST_F(SftpComponentTest, NameListsLeaveOutNamesWithControlCharacters) {
    const std::string dir = Remote("odd");
    fs::create_directories(dir);
    // Three of these names hold a control character: LF, tab and ESC.
    for (const std::string name : {"ok.txt", "lf\nname", "tab\tname", "esc\x1bname"})
        WriteFile(dir + "/" + name, "x");
    Open();
    ftp_->SetRemotePath(dir);
    ftp_->ListNames();
    // "lf\nname" must not come out as the two names "lf" and "name".
    EXPECT_EQ(rec_.listing, "ok.txt\r\n");
    EXPECT_EQ(rec_.Count("ItemError " + std::to_string(ERR_UNSAFE_NAME)), 3);
    // The folder is removed because the sshd directory is shared by the tests that follow.
    fs::remove_all(dir);
}

TEST_F(SftpComponentTest, StrictHostRefusesAnUnknownHost) {
    const std::string known = Local("known_hosts");
    // known_hosts holds only another host's line, so the server's key does not match and Open
    // fails with SFTP_ERR_HOST_CHANGED.
    WriteFile(known, sshd->OtherKnownHostsLine() + "\n");
    ::setenv("BRANNOC_KNOWN_HOSTS", known.c_str(), 1);
    ftp_->SetStrictHost(true);
    EXPECT_EQ(CodeOf([&] { Open(); }), SFTP_ERR_HOST_CHANGED);
    // With the server's own line in place, the same strict check lets Open succeed.
    WriteFile(known, sshd->KnownHostsLine() + "\n");
    Open();
    ::unsetenv("BRANNOC_KNOWN_HOSTS");
}

TEST_F(SftpComponentTest, AbortAgainstAStalledServerReturnsAndLeavesNoPartialFile) {
    WriteFile(Remote("big.bin"), RandomBytes(8 * 1024 * 1024, 2));
    Open();
    WriteFile(Local("big.bin"), "earlier");
    rec_.Clear();
    // The 60 time-out keeps the stall from ending the transfer, so Abort is what has to end it.
    ftp_->SetTimeout(60);
    // Stall the server as soon as the download has started, then abort from another thread.
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sshd->StopSessions();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ftp_->Abort();
    });
    // GetFile blocks here while the other thread stalls the server and then aborts.
    const int32_t code = CodeOf([&] { ftp_->GetFile(Local("big.bin"), Remote("big.bin")); });
    aborter.join();
    // Sessions are resumed only after the aborting thread has finished.
    sshd->ContinueSessions();
    EXPECT_TRUE(code == SFTP_ERR_ABORTED || code == 0) << code;  // 0: it was already complete
    if (code) {
        // Only a real abort has to leave the earlier local content in place.
        EXPECT_EQ(ReadFile(Local("big.bin")), "earlier");
    }
    EXPECT_TRUE(PartFiles(local_.string()).empty());
}

// The rate limit and the time-out changed after Connect apply to the next transfer, as for FTP.
TEST_F(SftpComponentTest, RateLimitAndTimeoutChangedAfterConnectTakeEffect) {
    using namespace std::chrono;
    WriteFile(Remote("rate.bin"), RandomBytes(3 * 1024 * 1024, 4));
    Open();
    auto timed = [&] {
        const auto start = steady_clock::now();
        ftp_->GetFile(Local("rate.bin"), Remote("rate.bin"));
        return duration_cast<milliseconds>(steady_clock::now() - start).count();
    };
    ftp_->SetMaxTransferRate(1024 * 1024);
    // At 1 MiB per second the 3 MiB file needs about 3000 ms. The check asks only for at least
    // 1800 ms, and then for under 1500 ms once SetMaxTransferRate(0) has been called.
    EXPECT_GE(timed(), 1800);  // 3 MiB at 1 MiB/s
    ftp_->SetMaxTransferRate(0);
    EXPECT_LT(timed(), 1500);

    // The time-out is 60 during Open and is cut to 2 right after it, so the failure shows that the
    // later value applies.
    ftp_->SetTimeout(60);
    Open();
    ftp_->SetTimeout(2);
    sshd->StopSessions();
    const auto start = steady_clock::now();
    const int32_t code = CodeOf([&] { ftp_->GetFile(Local("rate2.bin"), Remote("rate.bin")); });
    const auto took = duration_cast<seconds>(steady_clock::now() - start).count();
    sshd->ContinueSessions();
    EXPECT_EQ(code, SFTP_ERR_TIMEOUT);
    EXPECT_LT(took, 15);
    // The Disconnected event is looked for only after the queue has been processed.
    queue_.ProcessMessages();
    EXPECT_TRUE(rec_.Has("Disconnected"));  // the stalled connection was cut: reported, not replaced
}

// SOCKS 4 for FTP, through OpenSSH's own SOCKS proxy (ssh -D) on the test sshd.
TEST_F(SftpComponentTest, FtpThroughASocks4Proxy) {
    // ssh -D opens a dynamic SOCKS proxy on this free port. It logs in to the test sshd with the
    // Ed25519 key, and BatchMode means it never prompts.
    const int port = testfx::FreePort();
    testfx::TChild proxy(
        {"/usr/bin/ssh", "-N", "-D", "127.0.0.1:" + std::to_string(port), "-i", sshd->Ed25519Key(), "-p",
         std::to_string(sshd->Port()), "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
         "-o", "BatchMode=yes", sshd->User() + "@127.0.0.1"},
        Local("ssh-proxy.log"));
    // If the port does not open in time, the test stops and prints the ssh log.
    ASSERT_TRUE(testfx::WaitForPort(port, 10000)) << testfx::ReadFile(Local("ssh-proxy.log"));
    WriteFile(ftpServers->Root("pyftpd") + "/s4.txt", "socks four");
    ftp_->SetLogin("test");
    ftp_->SetPassword("secret");
    // No proxy credentials are set for SOCKS 4.
    ftp_->SetProxyType(PROXY_SOCKS4);
    ftp_->SetProxyHostname("127.0.0.1");
    ftp_->SetProxyPort(port);
    ftp_->Connect("127.0.0.1", ftpServers->Port("pyftpd"), PROTOCOL_FTP);
    ftp_->GetFile(Local("s4.txt"), "s4.txt");
    EXPECT_EQ(ReadFile(Local("s4.txt")), "socks four");
}

}  // namespace
