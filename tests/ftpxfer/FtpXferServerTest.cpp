// The FTP component against real servers on 127.0.0.1: vsftpd (FTP, explicit and implicit FTPS,
// client certificate), pyftpdlib (FTP, active mode, ASCII) and proxies (SOCKS5, HTTP CONNECT).
#include <gtest/gtest.h>

#include <thread>

#include "ftpxfer/FtpXferErrors.h"
#include "tests/fixtures/ServerFixture.h"
#include "tests/ftpxfer/FtpTestSupport.h"

using namespace ftptest;
using namespace ftpxfer;

namespace {

// Points to the servers shared by every test in this program. It is null until ServersEnv::SetUp
// runs and again after TearDown, so it may only be used inside tests.
brannoc_test::TServerFixture* servers = nullptr;

// Starts the listed servers once, before the first test, and deletes them after the last one.
// Files the tests write into a server's root therefore stay there for later tests.
class ServersEnv : public ::testing::Environment {
  public:
    void SetUp() override {
        // These names are the keys that Port and Root are called with below. pyftpd6 is the one
        // used for the IPv6 test.
        servers = new brannoc_test::TServerFixture({"pyftpd", "vsftpd", "vsftpd_tls", "vsftpd_implicit",
                                                    "vsftpd_cert", "socks5", "http_proxy", "pyftpd6"});
    }
    void TearDown() override {
        delete servers;
        servers = nullptr;
    }
};
// Registering in a namespace-scope initializer makes the environment exist before main runs the
// tests. gtest owns the object from here on, and the pointer is kept only so the call has
// somewhere to go.
const auto* env = ::testing::AddGlobalTestEnvironment(new ServersEnv);

// One row of the Routes table. name labels the test instance and makes the remote file name
// unique. server is a fixture key, and protocol and proxy take the component's PROTOCOL_ and
// PROXY_ constants.
struct TTarget {
    // Must hold only letters, digits and underscores, because the instantiation uses it as the
    // gtest parameter name.
    const char* name;
    const char* server;
    int32_t protocol;
    bool passive;
    int32_t proxy;
};

class FtpXferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder is named after the process id, so every test in this process uses the same
        // path. It is created here and wiped in TearDown, so each test starts with it empty.
        local_ = fs::temp_directory_path() / ("ftpxfer-test-" + std::to_string(::getpid()));
        fs::create_directories(local_);
        // Each test gets a new component that reports its events to rec_ through queue_.
        ftp_ = CreateFtpXfer(queue_, rec_.Events());
    }
    void TearDown() override {
        // The component is destroyed before its local folder goes. Routes relies on this
        // destruction to produce the "Disconnected" event.
        ftp_.reset();
        fs::remove_all(local_);
    }
    // Logs in to `server` as its test user.
    void Open(const std::string& server, int32_t protocol) {
        // pyftpd uses fixed test credentials. Every other server, the TLS and certificate variants
        // included, takes its user and password from the fixture's values.
        if (server == "pyftpd") {
            ftp_->SetLogin("test");
            ftp_->SetPassword("secret");
        } else {
            ftp_->SetLogin(servers->Value("vsftpd_user"));
            ftp_->SetPassword(servers->Value("vsftpd_password"));
        }
        // A failed connect is reported by throwing, which is why tests wrap Open in CodeOf when
        // they expect failure.
        ftp_->Connect("127.0.0.1", servers->Port(server), protocol);
    }
    std::string Local(const std::string& name) const { return (local_ / name).string(); }

    // The members are declared before ftp_, so they are destroyed after it. The component was
    // built with queue_ and rec_'s events, and so never outlives them.
    platform::TMessageQueue queue_;
    TRecorder rec_;
    std::unique_ptr<IFtpXfer> ftp_;
    fs::path local_;
};

// Every protocol and route: upload, download byte-exact, list, name list, delete, all on one control
// connection (one banner), with the events the engine relies on.
class Routes : public FtpXferTest, public ::testing::WithParamInterface<TTarget> {};

// Runs once per TTarget row.
TEST_P(Routes, TransfersListsAndDeletesOnOneConnection) {
    const TTarget t = GetParam();
    // false selects active mode, where the server opens the data connection.
    ftp_->SetPassive(t.passive);
    if (t.proxy != PROXY_NONE) {
        ftp_->SetProxyType(t.proxy);
        ftp_->SetProxyHostname("127.0.0.1");
        // The port comes from the socks5 or http_proxy fixture, chosen by proxy type. These
        // credentials are the ones the fixture proxies accept; with a wrong password
        // ProxyRefusingTheLoginIsAProxyFailure gets ERR_PROXY.
        ftp_->SetProxyPort(servers->Port(t.proxy == PROXY_SOCKS5 ? "socks5" : "http_proxy"));
        ftp_->SetProxyLogin("proxyuser");
        ftp_->SetProxyPassword("proxypass");
    }
    Open(t.server, t.protocol);
    // The number after "Connected" is the result code, and 0 is success.
    EXPECT_TRUE(rec_.Has("Connected 0"));
    // The payload is 3 * 1024 * 1024 + 17 = 3145745 bytes, so the last block is a 17-byte partial
    // one.
    const std::string data = RandomBytes(3 * 1024 * 1024 + 17, 7);
    WriteFile(Local("up.bin"), data);
    const std::string remote = std::string("route-") + t.name + ".bin";

    ftp_->PutFile(Local("up.bin"), remote);
    // The check uses EXPECT_TRUE on == rather than EXPECT_EQ so that a mismatch does not print
    // megabytes of binary.
    EXPECT_TRUE(ReadFile(servers->Root(t.server) + "/" + remote) == data)
        << "content differs (binary; not printed)";
    ftp_->GetFile(Local("down.bin"), remote);
    EXPECT_TRUE(ReadFile(Local("down.bin")) == data) << "content differs (binary; not printed)";
    // A download must leave no part file behind in the local folder, whether it succeeds or fails.
    EXPECT_TRUE(PartFiles(local_.string()).empty());
    EXPECT_GT(ftp_->TransferRate(), 0);

    // Clearing here means the listing and counts below cover only what happens from now on.
    rec_.Clear();
    ftp_->ListDir();
    EXPECT_NE(rec_.listing.find(remote + "\r\n"), std::string::npos) << rec_.listing;
    // Locates the line that names the file. The '\n' before it marks the start of that line, and
    // if there is none the line starts at 0. For "-rw-r--r-- 1 u g 3145745 ... route-x.bin\r\n"
    // the first three characters are "-rw".
    const size_t end = rec_.listing.find(remote + "\r\n");
    const size_t lineStart = rec_.listing.rfind('\n', end);
    EXPECT_EQ(rec_.listing.substr(lineStart == std::string::npos ? 0 : lineStart + 1, 3), "-rw")
        << "ls -l style lines expected: " << rec_.listing;
    rec_.Clear();
    ftp_->ListNames();
    EXPECT_NE(rec_.listing.find(remote + "\r\n"), std::string::npos) << rec_.listing;
    // NLST is announced by its own Pre event, as LIST is.
    EXPECT_TRUE(rec_.Has("Pre NLST"));

    ftp_->DeleteFile(remote);
    // The server's root is a local folder, so the check reads the disk directly.
    EXPECT_FALSE(fs::exists(servers->Root(t.server) + "/" + remote));
    // rec_ was last cleared before ListNames. Any 220 banner after that would mean the list, name
    // list or delete opened a new control connection.
    EXPECT_EQ(rec_.Count("Reply 220"), 0) << "the control connection was not kept";
    // Destroying the component ends the session, and it reports that as "Disconnected".
    ftp_.reset();
    EXPECT_TRUE(rec_.Has("Disconnected"));
}

// Eight routes: vsftpd in passive and active mode, explicit and implicit FTPS, pyftpd in active
// mode, SOCKS5 and HTTP CONNECT proxies, and FTPS through HTTP CONNECT.
INSTANTIATE_TEST_SUITE_P(
    FtpXfer, Routes,
    ::testing::Values(TTarget{"vsftpd_ftp_passive", "vsftpd", PROTOCOL_FTP, true, PROXY_NONE},
                      TTarget{"vsftpd_ftp_active", "vsftpd", PROTOCOL_FTP, false, PROXY_NONE},
                      TTarget{"vsftpd_ftps_explicit", "vsftpd_tls", PROTOCOL_FTPS, true, PROXY_NONE},
                      TTarget{"vsftpd_ftps_implicit", "vsftpd_implicit", PROTOCOL_FTPS_IMPLICIT, true,
                              PROXY_NONE},
                      TTarget{"pyftpd_active", "pyftpd", PROTOCOL_FTP, false, PROXY_NONE},
                      TTarget{"socks5", "pyftpd", PROTOCOL_FTP, true, PROXY_SOCKS5},
                      TTarget{"http_connect", "pyftpd", PROTOCOL_FTP, true, PROXY_HTTP},
                      TTarget{"ftps_via_http_connect", "vsftpd_tls", PROTOCOL_FTPS, true, PROXY_HTTP}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtpXferTest, EventSequenceOfAnOperationEndsWithItsOwnVerb) {
    Open("vsftpd", PROTOCOL_FTP);
    WriteFile(servers->Root("vsftpd") + "/seq.txt", "x");
    rec_.Clear();
    ftp_->GetFile(Local("seq.txt"), "seq.txt");
    const auto lines = rec_.Lines();
    std::vector<std::string> keyEvents;
    // rfind(prefix, 0) == 0 is a starts-with test. Only the lines marking the start and end of an
    // operation are kept.
    for (const auto& l : lines) {
        if (l.rfind("Pre ", 0) == 0 || l.rfind("Done", 0) == 0)
            keyEvents.push_back(l);
    }
    // A download must show exactly one Pre, for its own RETR, followed by one Done carrying code
    // 0.
    EXPECT_EQ(keyEvents, (std::vector<std::string>{"Pre RETR seq.txt", "Done 0"}));
    // Every command libcurl sent reached OnFTPReply with its reply, the session's one banner only once.
    EXPECT_TRUE(rec_.Has("Reply 150 [RETR seq.txt]"));
    EXPECT_TRUE(rec_.Has("Reply 226 [RETR seq.txt]"));
    // The count is taken after the Clear made at the start of the test. A 220 here would mean the
    // download logged in again.
    EXPECT_EQ(rec_.Count("Reply 220"), 0);
}

// The remote path is set to /elsewhere, while the rewrite hook swaps any CWD for "CWD /in". The
// Pre event must still show the CWD the component chose, but the listing contains a file that
// exists only in /in. That proves the rewritten line is what went to the server.
TEST_F(FtpXferTest, FolderChangeIsAnnouncedAndTheRewriteIsUsed) {
    fs::create_directories(servers->Root("pyftpd") + "/in");
    fs::create_directories(servers->Root("pyftpd") + "/elsewhere");
    WriteFile(servers->Root("pyftpd") + "/in/only-in-in.txt", "1");
    Open("pyftpd", PROTOCOL_FTP);
    ftp_->SetRemotePath("/elsewhere");
    // The hook gets the full command line, CR LF included, by reference, and the replacement must
    // carry its own CR LF.
    rec_.rewrite = [](std::string& command) {
        if (command.find("CWD") != std::string::npos)
            command = "CWD /in\r\n";
    };
    rec_.Clear();
    ftp_->ListDir();
    EXPECT_NE(rec_.listing.find("only-in-in.txt"), std::string::npos) << rec_.listing;
    std::vector<std::string> keyEvents;
    for (const auto& l : rec_.Lines()) {
        if (l.rfind("Pre ", 0) == 0 || l.rfind("Done", 0) == 0 || l == "ListItems")
            keyEvents.push_back(l);
    }
    // The folder change is its own operation with its own Pre and Done, and it comes before the
    // LIST that needed it.
    EXPECT_EQ(keyEvents,
              (std::vector<std::string>{"Pre CWD /elsewhere", "Done 0", "Pre LIST", "ListItems", "Done 0"}));
}

TEST_F(FtpXferTest, RawCommandsGetTheirReplyAndMoveTheSessionFolder) {
    fs::create_directories(servers->Root("pyftpd") + "/raw");
    WriteFile(servers->Root("pyftpd") + "/raw/r.txt", "raw folder file");
    Open("pyftpd", PROTOCOL_FTP);
    rec_.Clear();
    // Raw lines are passed with their CR LF. The reply event shows the command in brackets without
    // it.
    ftp_->SendCommand("CWD /raw\r\n");
    EXPECT_TRUE(rec_.Has("Reply 250 [CWD /raw]"));
    ftp_->SendCommand("XNOSUCH\r\n");  // refused by the server: reported, not thrown
    EXPECT_TRUE(rec_.Has("Reply 500 [XNOSUCH]"));
    ftp_->GetFile(Local("r.txt"), "r.txt");  // relative to the folder the raw CWD set
    EXPECT_EQ(ReadFile(Local("r.txt")), "raw folder file");
}

// A rewrite that turns one command into two lines, or a raw line holding two, is refused with
// ERR_ARGUMENT. victim.txt must survive both attempts.
TEST_F(FtpXferTest, ARewriteCannotSmuggleASecondCommand) {
    WriteFile(servers->Root("pyftpd") + "/victim.txt", "v");
    WriteFile(servers->Root("pyftpd") + "/target.txt", "t");
    Open("pyftpd", PROTOCOL_FTP);
    rec_.rewrite = [](std::string& command) {
        if (command.rfind("DELE", 0) == 0)
            command = "DELE target.txt\r\nDELE victim.txt\r\n";
    };
    EXPECT_EQ(CodeOf([&] { ftp_->DeleteFile("target.txt"); }), ERR_ARGUMENT);
    EXPECT_EQ(CodeOf([&] { ftp_->SendCommand("NOOP\r\nDELE victim.txt\r\n"); }), ERR_ARGUMENT);
    EXPECT_TRUE(fs::exists(servers->Root("pyftpd") + "/victim.txt"));
}

TEST_F(FtpXferTest, AsciiModeConvertsLineEndsBinaryKeepsBytes) {
    Open("vsftpd", PROTOCOL_FTP);
    const std::string text = "line one\nline two\n";
    WriteFile(servers->Root("vsftpd") + "/text.txt", text);
    // Value 1 puts the session in ASCII mode, as the TYPE A reply checked below shows. Value 0
    // returns to binary further on.
    ftp_->SetTransferMode(1);
    rec_.Clear();
    ftp_->GetFile(Local("ascii.txt"), "text.txt");
    EXPECT_TRUE(rec_.Has("Reply 200 [TYPE A]"));
    EXPECT_EQ(ReadFile(Local("ascii.txt")), text);  // CR LF on the wire, LF again here
    WriteFile(Local("up.txt"), text);
    ftp_->PutFile(Local("up.txt"), "up-ascii.txt");
    // ASCII upload must also land on the server with its original LF line ends.
    EXPECT_EQ(ReadFile(servers->Root("vsftpd") + "/up-ascii.txt"), text);
    ftp_->SetTransferMode(0);
    // In binary mode CR LF must arrive unchanged. Here "a\r\nb\r\n" stays at 6 bytes.
    const std::string crlf = "a\r\nb\r\n";
    WriteFile(servers->Root("vsftpd") + "/crlf.txt", crlf);
    ftp_->GetFile(Local("bin.txt"), "crlf.txt");
    EXPECT_EQ(ReadFile(Local("bin.txt")), crlf);
}

// vsftpd requires every data connection to resume the control connection's TLS session; many
// uploads in a row on one connection must all be accepted (no 522 refusals).
TEST_F(FtpXferTest, ManyFtpsUploadsOnOneConnectionAreAllAccepted) {
    // 40 files of 3000 bytes each, every one filled with different data.
    fs::create_directories(Local("many"));
    for (int i = 0; i < 40; ++i)
        WriteFile(Local("many/f" + std::to_string(i) + ".dat"), RandomBytes(3000, i));
    const std::string up = servers->Root("vsftpd_tls") + "/many";
    fs::create_directories(up);
    // fs::perms::all gives the folder mode 0777, so it can be written whichever user the server
    // writes as.
    fs::permissions(up, fs::perms::all);
    Open("vsftpd_tls", PROTOCOL_FTPS);
    rec_.loopErrorResult = -1;  // any failed item fails the call
    // The remote target is relative, so it resolves against the session's folder on the FTPS
    // server.
    ftp_->PutFiles(Local("many"), "many");
    for (int i = 0; i < 40; ++i) {
        const std::string name = "/f" + std::to_string(i) + ".dat";
        EXPECT_EQ(ReadFile(up + name), ReadFile(Local("many") + name)) << name;
    }
}

// After an FTPS login, switching to active mode makes the next data operation throw
// ERR_NOT_SUPPORTED. The message must mention "passive".
TEST_F(FtpXferTest, ActiveModeFtpsFailsWithAClearError) {
    Open("vsftpd_tls", PROTOCOL_FTPS);
    ftp_->SetPassive(false);
    try {
        ftp_->ListDir();
        // This line is reached only if ListDir returned instead of throwing.
        FAIL() << "active FTPS must be refused";
    } catch (const EFtpXferError& e) {
        EXPECT_EQ(e.Code, ERR_NOT_SUPPORTED);
        EXPECT_NE(std::string(e.what()).find("passive"), std::string::npos) << e.what();
    }
}

// Without a client certificate the log-in fails, though the Connected event is still sent with the
// failure code. Afterwards the same component connects again with a PEM pair and then with a
// PKCS#12 bundle.
TEST_F(FtpXferTest, ClientCertificatePemAndPkcs12) {
    EXPECT_NE(CodeOf([&] { Open("vsftpd_cert", PROTOCOL_FTPS); }), 0);
    EXPECT_TRUE(rec_.Has("Connected 1"));

    auto bad = CreateCertificate();
    // A wrong passphrase gives ERR_CERTIFICATE for both the PEM key and the PKCS#12 file.
    EXPECT_EQ(CodeOf([&] { bad->LoadPrivateKey(servers->Value("client_key"), "wrong"); }), ERR_CERTIFICATE);
    EXPECT_EQ(CodeOf([&] { bad->LoadCertificate(servers->Value("client_p12"), "wrong"); }), ERR_CERTIFICATE);

    auto pem = CreateCertificate();
    // PEM needs two calls, one for the certificate and one for the key. PKCS#12 takes both from
    // one file through LoadCertificate with its passphrase.
    pem->LoadCertificate(servers->Value("client_cert"));
    pem->LoadPrivateKey(servers->Value("client_key"), servers->Value("client_key_pass"));
    ftp_->SetCertificate(pem);
    Open("vsftpd_cert", PROTOCOL_FTPS);
    WriteFile(servers->Root("vsftpd_cert") + "/c.txt", "cert");
    ftp_->GetFile(Local("c.txt"), "c.txt");
    EXPECT_EQ(ReadFile(Local("c.txt")), "cert");

    auto p12 = CreateCertificate();
    p12->LoadCertificate(servers->Value("client_p12"), servers->Value("client_key_pass"));
    ftp_->SetCertificate(p12);
    // Open is called while the PEM session is still up, now with the PKCS#12 certificate set.
    Open("vsftpd_cert", PROTOCOL_FTPS);
    ftp_->GetFile(Local("c2.txt"), "c.txt");
    EXPECT_EQ(ReadFile(Local("c2.txt")), "cert");
}

TEST_F(FtpXferTest, RefusedLoginAndMissingFile) {
    ftp_->SetLogin("test");
    ftp_->SetPassword("wrong");
    EXPECT_EQ(CodeOf([&] { ftp_->Connect("127.0.0.1", servers->Port("pyftpd"), PROTOCOL_FTP); }), ERR_LOGIN);
    // The refused log-in is reported through the Connected event, carrying ERR_LOGIN.
    EXPECT_TRUE(rec_.Has("Connected " + std::to_string(ERR_LOGIN)));
    EXPECT_FALSE(ftp_->ErrorMessage(ERR_LOGIN).empty());

    Open("pyftpd", PROTOCOL_FTP);
    WriteFile(Local("keep.txt"), "earlier");
    rec_.Clear();
    // A missing remote file gives ERR_NO_SUCH_FILE. The existing local file keeps its old content,
    // no part file is left, and Done carries the same code.
    EXPECT_EQ(CodeOf([&] { ftp_->GetFile(Local("keep.txt"), "no-such-file.txt"); }), ERR_NO_SUCH_FILE);
    EXPECT_EQ(ReadFile(Local("keep.txt")), "earlier");
    EXPECT_TRUE(PartFiles(local_.string()).empty());
    EXPECT_TRUE(rec_.Has("Done " + std::to_string(ERR_NO_SUCH_FILE)));
    // The session goes on after the failure.
    WriteFile(servers->Root("pyftpd") + "/after.txt", "after");
    ftp_->GetFile(Local("after.txt"), "after.txt");
    EXPECT_EQ(ReadFile(Local("after.txt")), "after");
}

TEST_F(FtpXferTest, MultiFileOperationsFollowTheLoopHandlers) {
    const std::string root = servers->Root("pyftpd");
    fs::create_directories(root + "/multi/sub");
    WriteFile(root + "/multi/a.txt", "A");
    WriteFile(root + "/multi/B0101", "B");
    WriteFile(root + "/multi/skip.me", "S");
    Open("pyftpd", PROTOCOL_FTP);
    // The handler receives the local and remote names, the item type and the skip flag, all by
    // reference. This one skips anything that is not a file, such as the folder sub, and also
    // skip.me. Any name without a dot gets ".txt" added, so B0101 is stored as in/B0101.txt.
    rec_.loopItem = [](std::string& local, std::string&, int32_t type, bool& skip) {
        skip = type != ITEM_FILE || local.find("skip.me") != std::string::npos;
        if (local.find('.') == std::string::npos)
            local += ".txt";
    };
    ftp_->GetFiles(Local("in"), "/multi", 1);
    EXPECT_EQ(ReadFile(Local("in/a.txt")), "A");
    EXPECT_EQ(ReadFile(Local("in/B0101.txt")), "B");
    EXPECT_FALSE(fs::exists(Local("in/skip.me")));
    EXPECT_FALSE(fs::exists(Local("in/sub")));

    // Uploads: later items may come back as bare names; they stay in the target folder.
    fs::create_directories(root + "/up");
    // The counter lives in the mutable lambda's capture. The first item keeps its full remote
    // path, and each later one is cut to the text after its last '/'. The test expects both to end
    // up in /up.
    rec_.loopItem = [n = 0](std::string&, std::string& remote, int32_t, bool&) mutable {
        if (n++ > 0)
            remote = remote.substr(remote.rfind('/') + 1);
    };
    ftp_->PutFiles(Local("in"), "/up");
    EXPECT_EQ(ReadFile(root + "/up/a.txt"), "A");
    EXPECT_EQ(ReadFile(root + "/up/B0101.txt"), "B");

    // Only names containing a.txt pass, so B0101.txt stays on the server.
    rec_.loopItem = [](std::string&, std::string& remote, int32_t, bool& skip) {
        skip = remote.find("a.txt") == std::string::npos;
    };
    ftp_->DeleteFiles("/up", 1);
    EXPECT_FALSE(fs::exists(root + "/up/a.txt"));
    EXPECT_TRUE(fs::exists(root + "/up/B0101.txt"));

    // When every item is skipped, the call fails with ERR_NO_FILES.
    rec_.loopItem = [](std::string&, std::string&, int32_t, bool& skip) { skip = true; };
    EXPECT_EQ(CodeOf([&] { ftp_->GetFiles(Local("none"), "/multi", 1); }), ERR_NO_FILES);
}

TEST_F(FtpXferTest, ManyDownloadsAreDurableAndInPlaceWhenReported) {
    for (const auto& [server, protocol] :
         {std::pair{"vsftpd", PROTOCOL_FTP}, {"vsftpd_tls", PROTOCOL_FTPS}}) {
        SCOPED_TRACE(server);
        Open(server, protocol);
        // Each server gets its own local subfolder. ERR_LOCAL_FILE is this component's local-file
        // code for FTP; the SFTP tests pass SFTP_ERR_LOCAL_FILE.
        CheckDownloadCommits(*ftp_, rec_, servers->Root(server) + "/commits", "commits", local_ / server,
                             ERR_LOCAL_FILE);
        // Disconnecting before the next round lets the next Open start a new session.
        ftp_->Disconnect();
    }
}

TEST_F(FtpXferTest, BatchedSingleDownloadsArePlacedInOrderOnlyOnceDurable) {
    for (const auto& [server, protocol] :
         {std::pair{"vsftpd", PROTOCOL_FTP}, {"vsftpd_tls", PROTOCOL_FTPS}}) {
        SCOPED_TRACE(server);
        Open(server, protocol);
        CheckGetBatch(*ftp_, rec_, servers->Root(server) + "/batch", "batch", local_ / server,
                      ERR_LOCAL_FILE);
        ftp_->Disconnect();
    }
}

TEST_F(FtpXferTest, LargeFileProgressAndThreadSafeReads) {
    // 40 * 1024 * 1024 = 41943040 bytes, which still fits the int32_t that progress counts are
    // compared as.
    const std::string data = RandomBytes(40 * 1024 * 1024, 3);
    WriteFile(servers->Root("vsftpd") + "/large.bin", data);
    Open("vsftpd", PROTOCOL_FTP);
    std::atomic<bool> done{false};
    // While GetFile blocks this thread, the getters are polled in a tight loop from another thread
    // until done is set.
    std::thread reader([&] {
        while (!done) {
            (void)ftp_->TransferRate();
            (void)ftp_->Hostname();
            (void)ftp_->RemotePath();
        }
    });
    ftp_->GetFile(Local("large.bin"), "large.bin");
    done = true;
    reader.join();
    EXPECT_TRUE(ReadFile(Local("large.bin")) == data);
    ASSERT_FALSE(rec_.progress.empty());
    // The last progress event must report the full size in both of its fields, and the first field
    // must never decrease from one event to the next.
    EXPECT_EQ(rec_.progress.back().first, static_cast<int32_t>(data.size()));
    EXPECT_EQ(rec_.progress.back().second, static_cast<int32_t>(data.size()));
    for (size_t i = 1; i < rec_.progress.size(); ++i)
        EXPECT_LE(rec_.progress[i - 1].first, rec_.progress[i].first);
}

TEST_F(FtpXferTest, AbortDuringALargeTransferLeavesNoPartialFile) {
    WriteFile(servers->Root("vsftpd") + "/slow.bin", RandomBytes(20 * 1024 * 1024, 5));
    WriteFile(Local("slow.bin"), "older version");
    Open("vsftpd", PROTOCOL_FTP);
    // At 2 MiB per second the 20 MiB file needs about 10 seconds, so the abort at 700 ms lands in
    // the middle of it.
    ftp_->SetMaxTransferRate(2 * 1024 * 1024);
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ftp_->Abort();
    });
    // GetFile blocks until the other thread's Abort ends it with ERR_ABORTED.
    EXPECT_EQ(CodeOf([&] { ftp_->GetFile(Local("slow.bin"), "slow.bin"); }), ERR_ABORTED);
    aborter.join();
    EXPECT_TRUE(ReadFile(Local("slow.bin")) == "older version");
    EXPECT_TRUE(PartFiles(local_.string()).empty());
    // The abort cut the connection: reported, and the next transfer needs a new Connect.
    ftp_->SetMaxTransferRate(0);
    // The missing file does not matter, because the call fails on the closed session first.
    EXPECT_EQ(CodeOf([&] { ftp_->GetFile(Local("next.txt"), "next.txt"); }), ERR_NOT_CONNECTED);
    Open("vsftpd", PROTOCOL_FTP);
    WriteFile(servers->Root("vsftpd") + "/next.txt", "next");
    ftp_->GetFile(Local("next.txt"), "next.txt");
    EXPECT_EQ(ReadFile(Local("next.txt")), "next");
}

TEST_F(FtpXferTest, DebugFileTracesWithoutThePassword) {
    const std::string trace = Local("trace.txt");
    // The trace file is set before Open so that the log-in exchange is recorded.
    ftp_->SetDebugFile(trace);
    Open("pyftpd", PROTOCOL_FTP);
    WriteFile(servers->Root("pyftpd") + "/t.txt", "t");
    ftp_->GetFile(Local("t.txt"), "t.txt");
    const std::string text = ReadFile(trace);
    EXPECT_NE(text.find("> USER test"), std::string::npos) << text;
    // The password must appear masked, and "secret" must not occur anywhere in the trace.
    EXPECT_NE(text.find("> PASS ****"), std::string::npos);
    EXPECT_NE(text.find("< 226"), std::string::npos);
    EXPECT_NE(text.find("Downloaded t.txt: 1 bytes"), std::string::npos);
    EXPECT_EQ(text.find("secret"), std::string::npos);
}

TEST_F(FtpXferTest, InformationAndDefaults) {
    // These values must be available from a component that has not connected yet.
    EXPECT_NE(ftp_->Version().find("libcurl"), std::string::npos);
    EXPECT_EQ(ftp_->StateText(0), "Disconnected");
    EXPECT_FALSE(ftp_->MyHostName().empty());
    EXPECT_FALSE(ftp_->MyIP().empty());
    EXPECT_GT(ftp_->BufferSize(), 0);
    EXPECT_TRUE(ftp_->Blocking());
    EXPECT_EQ(CodeOf([&] { ftp_->GetFile(Local("x"), "x"); }), ERR_NOT_CONNECTED);
    // Connect with protocol value 2 is refused with ERR_ARGUMENT.
    EXPECT_EQ(CodeOf([&] { ftp_->Connect("127.0.0.1", 21, 2); }), ERR_ARGUMENT);
}

// A raw line that would open a data connection (or change the session under libcurl's feet) is
// refused; the operations after it work as before.
TEST_F(FtpXferTest, RawDataTransferVerbsAreRefusedAndTheSessionStaysInStep) {
    Open("pyftpd", PROTOCOL_FTP);
    const std::string root = servers->Root("pyftpd");
    fs::create_directories(root + "/raw");
    // Upper or lower case, with or without arguments, every one of these is refused with
    // ERR_NOT_SUPPORTED.
    for (const char* verb : {"MLSD /", "LIST", "nlst /", "RETR a.txt", "STOR a.txt", "APPE a.txt", "STOU",
                             "PASV", "EPSV", "PORT 127,0,0,1,4,1", "REST 0", "QUIT", "REIN"}) {
        SCOPED_TRACE(verb);
        EXPECT_EQ(CodeOf([&] { ftp_->SendCommand(std::string(verb) + "\r\n"); }), ERR_NOT_SUPPORTED);
    }
    // Afterwards an ordinary raw command still gets its reply, and uploads and a multi-file delete
    // work on the same session.
    ftp_->SendCommand("NOOP\r\n");
    EXPECT_TRUE(rec_.Has("Reply 200"));
    WriteFile(Local("up.txt"), "uploaded");
    ftp_->PutFile(Local("up.txt"), "/raw/up.txt");
    ftp_->PutFile(Local("up.txt"), "/raw/up2.txt");
    EXPECT_EQ(ReadFile(root + "/raw/up.txt"), "uploaded");
    ftp_->DeleteFiles("/raw", 1);
    EXPECT_FALSE(fs::exists(root + "/raw/up.txt"));
    EXPECT_FALSE(fs::exists(root + "/raw/up2.txt"));
}

// A proxy that refuses the proxy log-in is a proxy failure, for HTTP CONNECT as for SOCKS 5.
TEST_F(FtpXferTest, ProxyRefusingTheLoginIsAProxyFailure) {
    for (const int32_t type : {PROXY_HTTP, PROXY_SOCKS5}) {
        SCOPED_TRACE(type);
        // Assigning a new component destroys the one from the previous round, so each proxy type
        // starts with clean settings.
        ftp_ = CreateFtpXfer(queue_, rec_.Events());
        ftp_->SetProxyType(type);
        ftp_->SetProxyHostname("127.0.0.1");
        ftp_->SetProxyPort(servers->Port(type == PROXY_HTTP ? "http_proxy" : "socks5"));
        ftp_->SetProxyLogin("proxyuser");
        ftp_->SetProxyPassword("wrong");
        // The wrong proxy password must give ERR_PROXY, not a log-in or connection error.
        EXPECT_EQ(CodeOf([&] { Open("pyftpd", PROTOCOL_FTP); }), ERR_PROXY);
    }
}

// IPv6 literal addresses, bare as the script gives them.
TEST_F(FtpXferTest, Ipv6LiteralHost) {
    ftp_->SetLogin("test");
    ftp_->SetPassword("secret");
    // "::1" is passed without brackets, and the pyftpd6 server listens on IPv6.
    ftp_->Connect("::1", servers->Port("pyftpd6"), PROTOCOL_FTP);
    WriteFile(Local("v6.txt"), "over IPv6");
    ftp_->PutFile(Local("v6.txt"), "v6.txt");
    ftp_->GetFile(Local("back.txt"), "v6.txt");
    EXPECT_EQ(ReadFile(Local("back.txt")), "over IPv6");
}

}  // namespace
