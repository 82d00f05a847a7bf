// TSftpSession against a real OpenSSH sshd (RSA host key only) and proxies, all on 127.0.0.1,
// started once for the whole program.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "ftpxfer/FtpListing.h"
#include "ftpxfer/SftpSession.h"
#include "tests/fixtures/sshd_fixture.h"

using namespace ftpxfer;
using namespace std::chrono_literals;

namespace {

testfx::TSshdServer* gSshd = nullptr;

class TSshdEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        server_ = std::make_unique<testfx::TSshdServer>();
        gSshd = server_.get();
    }
    void TearDown() override {
        gSshd = nullptr;
        server_.reset();
    }

  private:
    std::unique_ptr<testfx::TSshdServer> server_;
};
const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new TSshdEnvironment);

std::string Remote(const std::string& name) {
    return gSshd->RemoteDir() + "/" + name;
}

std::string LocalDir() {
    const std::string d = gSshd->Dir() + "/local";
    mkdir(d.c_str(), 0755);
    return d;
}
std::string Local(const std::string& name) {
    return LocalDir() + "/" + name;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Names in a folder holding ".part-": what a transfer left behind.
std::vector<std::string> Leftovers(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (std::string(e->d_name).find(".part-") != std::string::npos)
                out.push_back(e->d_name);
        }
        closedir(d);
    }
    return out;
}

// Binary content with every byte value, not repeating on block boundaries.
std::string Pattern(size_t size, uint64_t seed = 88172645463325252ull) {
    std::string s(size, '\0');
    uint64_t x = seed;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        s[i] = static_cast<char>(x);
    }
    return s;
}

TSftpSettings BaseSettings() {
    TSftpSettings s;
    s.Host = gSshd->Host();
    s.Port = gSshd->Port();
    s.Login = gSshd->User();
    s.Password = gSshd->Password();
    s.TimeoutSeconds = 20;
    return s;
}

struct TTrace {
    std::vector<std::string> lines;  // "> CMD" and "< code text"
    std::vector<std::pair<int64_t, int64_t>> progress;
    TSftpCallbacks Callbacks() {
        TSftpCallbacks cb;
        cb.OnCommand = [this](const std::string& c) { lines.push_back("> " + c); };
        cb.OnReply = [this](const std::string&, int16_t code, const std::string& text) {
            lines.push_back("< " + std::to_string(code) + " " + text);
        };
        cb.OnProgress = [this](int64_t pos, int64_t total, int64_t) { progress.emplace_back(pos, total); };
        return cb;
    }
};

int32_t ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EFtpXferError& e) {
        return e.Code;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------

TEST(SftpNames, UnsafeNamesAreFlagged) {
    const std::pair<const char*, bool> cases[] = {
        {"a.txt", false}, {"ACH0101", false}, {".profile", false}, {"a b", false}, {"", true},
        {".", true},      {"..", true},       {"a..b", true},      {"../x", true}, {"a/b", true},
        {"a\\b", true},   {"a\rb", true},     {"a\nb", true},      {"x\n", true},  {"a\tb", true},
    };
    for (auto& [name, unsafe] : cases)
        EXPECT_EQ(UnsafeRemoteName(name), unsafe) << "name: " << name;
}

struct TLoginCase {
    const char* what;
    int32_t authentication;
    int key;  // 0 none, 1 RSA (OpenSSH format), 2 ed25519, 3 the RSA key in PEM format, 4 not authorised
    const char* password;
    const char* keyPass;
    int32_t expected;  // 0 logged in, else the error code
};

// The fixture's RSA key rewritten in PEM format (same key, same pass phrase), and a key the server
// does not know; made once.
std::string ExtraKey(int which) {
    const std::string pem = gSshd->Dir() + "/id_rsa_pem", stranger = gSshd->Dir() + "/id_stranger";
    static const bool made = [&] {
        testfx::RunOrThrow("cp '" + gSshd->RsaKey() + "' '" + pem + "' && ssh-keygen -q -p -m PEM -f '" +
                           pem + "' -P '" + gSshd->RsaKeyPass() + "' -N '" + gSshd->RsaKeyPass() + "'");
        testfx::RunOrThrow("ssh-keygen -q -t ed25519 -N '' -f '" + stranger + "'");
        return true;
    }();
    (void)made;
    return which == 3 ? pem : stranger;
}

TEST(SftpLogin, MethodsAndRefusals) {
    const std::string rsaPass = gSshd->RsaKeyPass(), pw = gSshd->Password();
    const TLoginCase cases[] = {
        {"password", 0, 0, pw.c_str(), "", 0},
        {"RSA key with pass phrase", 1, 1, "", rsaPass.c_str(), 0},
        {"RSA key in PEM format", 1, 3, "", rsaPass.c_str(), 0},
        {"ed25519 key", 1, 2, "", "", 0},
        {"key, then password", 2, 2, pw.c_str(), "", 0},
        {"wrong password", 0, 0, "wrong", "", SFTP_ERR_LOGIN},
        {"wrong key pass phrase", 1, 1, "", "wrong", SFTP_ERR_KEY_FILE},
        {"wrong pass phrase on the PEM key", 1, 3, "", "wrong", SFTP_ERR_KEY_FILE},
        {"missing key file", 1, 0, "", "", SFTP_ERR_KEY_FILE},
        {"key not authorised", 1, 4, "", "", SFTP_ERR_LOGIN},
        // Key, then password: whatever makes the key unusable, the password still logs in.
        {"wrong key pass phrase, then password", 2, 1, pw.c_str(), "wrong", 0},
        {"wrong PEM key pass phrase, then password", 2, 3, pw.c_str(), "wrong", 0},
        {"missing key file, then password", 2, 0, pw.c_str(), "", 0},
        {"key not authorised, then password", 2, 4, pw.c_str(), "", 0},
        {"unusable key and wrong password", 2, 1, "wrong", "wrong", SFTP_ERR_LOGIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TSftpSettings s = BaseSettings();
        s.Authentication = c.authentication;
        s.Password = c.password;
        s.PrivateKeyFile = c.key == 1   ? gSshd->RsaKey()
                           : c.key == 2 ? gSshd->Ed25519Key()
                           : c.key >= 3 ? ExtraKey(c.key)
                                        : gSshd->Dir() + "/none";
        s.PrivateKeyPass = c.keyPass;
        TTrace trace;
        TSftpSession session(s, trace.Callbacks());
        EXPECT_EQ(ErrorOf([&] { session.Connect(); }), c.expected);
        EXPECT_EQ(session.Connected(), c.expected == 0);
        ASSERT_FALSE(trace.lines.empty());
        EXPECT_EQ(trace.lines.front(), "> USER " + gSshd->User());
        EXPECT_EQ(trace.lines.back().substr(0, 5), c.expected == 0 ? "< 230" : "< 530");
        if (c.expected == 0) {
            EXPECT_NE(session.ServerBanner().find("OpenSSH"), std::string::npos);
        }
    }
}

TEST(SftpLogin, PasswordIsNeverTraced) {
    TTrace trace;
    TSftpSession session(BaseSettings(), trace.Callbacks());
    session.Connect();
    for (auto& l : trace.lines)
        EXPECT_EQ(l.find(gSshd->Password()), std::string::npos) << l;
    EXPECT_NE(std::find(trace.lines.begin(), trace.lines.end(), "> PASS ***"), trace.lines.end());
}

TEST(SftpLogin, StrictHostChecking) {
    struct {
        const char* what;
        bool strict;
        std::string knownHosts;
        int32_t expected;
    } cases[] = {
        {"known key", true, gSshd->KnownHostsLine() + "\n", 0},
        {"unknown host", true,
         "[127.0.0.1]:1 " + gSshd->KnownHostsLine().substr(gSshd->KnownHostsLine().find(' ') + 1) + "\n",
         SFTP_ERR_HOST_UNKNOWN},
        {"empty file", true, "", SFTP_ERR_HOST_UNKNOWN},
        {"changed key", true, gSshd->OtherKnownHostsLine() + "\n", SFTP_ERR_HOST_CHANGED},
        {"changed key, not strict", false, gSshd->OtherKnownHostsLine() + "\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = gSshd->Dir() + "/known_hosts_test";
        testfx::WriteFile(file, c.knownHosts);
        TSftpSettings s = BaseSettings();
        s.StrictHost = c.strict;
        s.KnownHostsFile = file;
        TSftpSession session(s, {});
        EXPECT_EQ(ErrorOf([&] { session.Connect(); }), c.expected);
    }
}

TEST(SftpLogin, MissingKnownHostsFileRefusesStrictConnection) {
    TSftpSettings s = BaseSettings();
    s.StrictHost = true;
    s.KnownHostsFile = gSshd->Dir() + "/no-such-known-hosts";
    TSftpSession session(s, {});
    EXPECT_EQ(ErrorOf([&] { session.Connect(); }), SFTP_ERR_HOST_UNKNOWN);
}

TEST(SftpLogin, NoServerOnPortAndNoConnect) {
    TSftpSettings s = BaseSettings();
    s.Port = testfx::FreePort();
    TSftpSession session(s, {});
    EXPECT_EQ(ErrorOf([&] { session.Connect(); }), SFTP_ERR_CONNECT);
    EXPECT_EQ(ErrorOf([&] { session.ListDir("/"); }), SFTP_ERR_NOT_CONNECTED);
}

TEST(SftpLogin, PasswordThroughKeyboardInteractiveOnlyServer) {
    testfx::TSshdServer kbd(testfx::TSshdMode::KeyboardInteractive);
    for (auto [password, expected] :
         {std::pair{gSshd->Password(), 0}, std::pair{std::string("wrong"), int(SFTP_ERR_LOGIN)}}) {
        TSftpSettings s = BaseSettings();
        s.Port = kbd.Port();
        s.Password = password;
        TSftpSession session(s, {});
        EXPECT_EQ(ErrorOf([&] { session.Connect(); }), expected) << password;
    }
}

// A server that takes the TCP connection and then never says anything.
TEST(SftpLogin, SilentServerTimesOutOrAborts) {
    const int port = testfx::FreePort();
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    struct {
        const char* what;
        int32_t proxyType;
        int timeoutSeconds;
        bool abort;
        std::vector<int32_t> expected;
    } cases[] = {
        {"server, time-out", PROXY_NONE, 2, false, {SFTP_ERR_TIMEOUT, SFTP_ERR_CONNECT}},
        {"server, abort", PROXY_NONE, 60, true, {SFTP_ERR_ABORTED}},
        {"SOCKS5 proxy, time-out", PROXY_SOCKS5, 2, false, {SFTP_ERR_TIMEOUT, SFTP_ERR_PROXY}},
        {"SOCKS5 proxy, abort", PROXY_SOCKS5, 60, true, {SFTP_ERR_ABORTED}},
        {"HTTP proxy, abort", PROXY_HTTP, 60, true, {SFTP_ERR_ABORTED}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TSftpSettings s = BaseSettings();
        s.TimeoutSeconds = c.timeoutSeconds;
        if (c.proxyType == PROXY_NONE) {
            s.Port = port;
        } else {
            s.ProxyType = c.proxyType;
            s.ProxyHost = "127.0.0.1";
            s.ProxyPort = port;
        }
        TSftpSession session(s, {});
        auto result = std::async(std::launch::async, [&] { return ErrorOf([&] { session.Connect(); }); });
        if (c.abort) {
            std::this_thread::sleep_for(300ms);
            session.Abort();
        }
        ASSERT_EQ(result.wait_for(30s), std::future_status::ready) << "the connect never returned";
        const int32_t err = result.get();
        EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), err), c.expected.end()) << err;
    }
    close(listener);
}

TEST(SftpLogin, CipherAndCompressionChoices) {
    // Preferences the server does not share fall back to a common cipher.
    for (int32_t encryption : {0, 1, 2, 3, 4, 14}) {
        for (int32_t compression : {0, 9}) {
            SCOPED_TRACE("encryption " + std::to_string(encryption) + ", compression " +
                         std::to_string(compression));
            TSftpSettings s = BaseSettings();
            s.Encryption = encryption;
            s.Compression = compression;
            TSftpSession session(s, {});
            session.Connect();
            const std::string data = Pattern(300'000) + std::string(300'000, 'z');
            testfx::WriteFile(Local("opt.bin"), data);
            session.Put(Local("opt.bin"), Remote("opt.bin"));
            session.Get(Remote("opt.bin"), Local("opt-back.bin"));
            EXPECT_TRUE(testfx::ReadFile(Local("opt-back.bin")) == data);
        }
    }
}

// ---------------------------------------------------------------------------------------------

class SftpFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        session = std::make_unique<TSftpSession>(BaseSettings(), trace.Callbacks());
        session->Connect();
        trace.lines.clear();
    }
    TTrace trace;
    std::unique_ptr<TSftpSession> session;
};

TEST_F(SftpFiles, PutListGetDeleteByteExact) {
    const std::pair<const char*, size_t> files[] = {
        {"empty.bin", 0}, {"one.bin", 1}, {"chunky.bin", 65536 * 3 + 17}, {"big.bin", 1'000'003}};
    session->ListDir(gSshd->RemoteDir());  // a fresh folder: only what this test puts there matters
    for (auto& [name, size] : files) {
        const std::string data = Pattern(size, size + 1);
        testfx::WriteFile(Local(name), data);
        EXPECT_EQ(session->Put(Local(name), Remote(name)), int64_t(size));
        EXPECT_TRUE(testfx::ReadFile(Remote(name)) == data) << name;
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
        EXPECT_EQ(it->LongName.front(), '-');
        EXPECT_EQ(it->LongName.substr(it->LongName.size() - std::string(name).size()), name);
        EXPECT_NE(it->LongName.find(gSshd->User()), std::string::npos) << it->LongName;
    }
    for (auto& e : entries)
        EXPECT_NE(e.Name, ".");
    EXPECT_EQ(session->Stat(Remote("chunky.bin")).Size, 65536u * 3 + 17);
    session->Delete(Remote("one.bin"));
    EXPECT_FALSE(Exists(Remote("one.bin")));
    EXPECT_TRUE(Leftovers(gSshd->RemoteDir()).empty());
    EXPECT_TRUE(Leftovers(LocalDir()).empty());

    // One command and one reply per operation, FTP-shaped.
    const std::vector<std::string> tail(trace.lines.end() - 6, trace.lines.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"> LIST " + gSshd->RemoteDir(),
                                        "< 226 " + std::to_string(entries.size()) + " entries",
                                        "> SIZE " + Remote("chunky.bin"), "< 213 196625",
                                        "> DELE " + Remote("one.bin"), "< 250 DELE command successful"}));
}

TEST_F(SftpFiles, ListingShowsFoldersAndLinks) {
    testfx::RunOrThrow("mkdir -p '" + Remote("sub") + "' && ln -sf sub '" + Remote("link") + "'");
    const auto entries = session->ListDir(gSshd->RemoteDir());
    auto find = [&](const std::string& n) {
        return *std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.Name == n; });
    };
    EXPECT_EQ(find("sub").Type, ITEM_FOLDER);
    EXPECT_EQ(find("sub").LongName.front(), 'd');
    EXPECT_EQ(find("link").Type, ITEM_LINK);
    EXPECT_EQ(find("link").LongName.front(), 'l');
    EXPECT_EQ(ErrorOf([&] { session->Get(Remote("sub"), Local("sub")); }), SFTP_ERR_REMOTE);
    EXPECT_FALSE(Exists(Local("sub")));
}

TEST_F(SftpFiles, UploadReplacesAnExistingFileAndDownloadReplacesLocal) {
    testfx::WriteFile(Remote("replace.txt"), "old remote content that is longer");
    testfx::WriteFile(Local("replace.txt"), "new");
    session->Put(Local("replace.txt"), Remote("replace.txt"));
    EXPECT_EQ(testfx::ReadFile(Remote("replace.txt")), "new");

    testfx::WriteFile(Remote("replace2.txt"), "from server");
    testfx::WriteFile(Local("replace2.txt"), "old local content, longer than the new");
    session->Get(Remote("replace2.txt"), Local("replace2.txt"));
    EXPECT_EQ(testfx::ReadFile(Local("replace2.txt")), "from server");
}

TEST_F(SftpFiles, DownloadOfTheLongestNamesALocalFileMayHave) {
    const std::string name = std::string(251, 'l') + ".sta";  // 255 bytes
    testfx::WriteFile(Remote(name), "long");
    session->Get(Remote(name), Local(name));
    EXPECT_EQ(testfx::ReadFile(Local(name)), "long");
    EXPECT_TRUE(Leftovers(LocalDir()).empty());
}

TEST_F(SftpFiles, UploadIntoAFolderThatTakesNoNewFilesRewritesTheExistingOne) {
    // Some servers let a user write a file that is there but not create others beside it.
    const std::string dir = Remote("locked");
    testfx::RunOrThrow("mkdir -p '" + dir + "' && chown root: '" + dir + "' && chmod 755 '" + dir + "'");
    testfx::WriteFile(dir + "/drop.txt", "old content, longer than the new");
    testfx::RunOrThrow("chown " + gSshd->User() + ": '" + dir + "/drop.txt'");
    testfx::WriteFile(Local("drop.txt"), "new content");
    session->Put(Local("drop.txt"), dir + "/drop.txt");
    EXPECT_EQ(testfx::ReadFile(dir + "/drop.txt"), "new content");
    EXPECT_EQ(ErrorOf([&] { session->Put(Local("drop.txt"), dir + "/other.txt"); }), SFTP_ERR_PERMISSION);
    EXPECT_EQ(trace.lines.back().substr(0, 5), "< 553");
}

TEST_F(SftpFiles, MissingFilesAndFolders) {
    testfx::WriteFile(Local("keep.txt"), "earlier download");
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
    EXPECT_EQ(ErrorOf([&] { session->Get(Remote("keep-r.txt"), "/no-such-dir/x"); }), SFTP_ERR_NO_SUCH_FILE);
    testfx::WriteFile(Remote("keep-r.txt"), "x");
    EXPECT_EQ(ErrorOf([&] { session->Get(Remote("keep-r.txt"), "/no-such-dir/x"); }), SFTP_ERR_LOCAL_FILE);
    // The session is still good after all of these.
    EXPECT_TRUE(session->Connected());
    session->Get(Remote("keep-r.txt"), Local("keep-r.txt"));
}

TEST_F(SftpFiles, HostileNamesAreFlagged) {
    const std::string dir = Remote("hostile");
    testfx::RunOrThrow("mkdir -p '" + dir + "'");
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
    ASSERT_EQ(entries.size(), names.size());
    for (auto& e : entries)
        EXPECT_EQ(e.Unsafe, e.Name != "ok.txt") << e.Name;
}

TEST_F(SftpFiles, LargeFileWithProgressBothWays) {
    const size_t size = 40 * 1024 * 1024 + 12345;
    const std::string data = Pattern(size, 7);
    testfx::WriteFile(Local("large.bin"), data);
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
    s.MaxTransferRate = 4 * 1024 * 1024;
    session->SetSettings(s);
    session->Connect();
    testfx::WriteFile(Remote("limited.bin"), Pattern(2 * 1024 * 1024));
    session->Get(Remote("limited.bin"), Local("limited.bin"));
    EXPECT_LE(session->TransferRate(), s.MaxTransferRate * 11 / 10);
}

// Aborts from another thread once the transfer has moved some bytes; the progress callback waits
// until the abort was made, so the abort always lands in the middle.
struct TAbortMidway {
    TSftpSession* session = nullptr;
    int64_t at = 0;
    bool done = false;
    std::thread aborter;
    ~TAbortMidway() {
        if (aborter.joinable())
            aborter.join();
    }
    void OnProgress(int64_t pos) {
        if (done || pos < at)
            return;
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
    for (bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        TAbortMidway midway;
        midway.session = session.get();
        midway.at = 5 * 1024 * 1024;
        TTrace t;
        TSftpCallbacks cb = t.Callbacks();
        cb.OnProgress = [&](int64_t pos, int64_t, int64_t) { midway.OnProgress(pos); };
        TSftpSettings limited = BaseSettings();
        limited.MaxTransferRate = 100 * 1024 * 1024;  // so that progress is reported along the way
        session = std::make_unique<TSftpSession>(limited, cb);
        midway.session = session.get();
        session->Connect();
        const int32_t err = ErrorOf([&] {
            upload ? session->Put(Local("abort-up.bin"), Remote("abort-up.bin"))
                   : session->Get(Remote("abort.bin"), Local("abort.bin"));
        });
        EXPECT_EQ(err, SFTP_ERR_ABORTED);
        EXPECT_EQ(t.lines.back().substr(0, 5), "< 426");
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
    auto result = std::async(std::launch::async, [&] {
        return ErrorOf([&] { session->Get(Remote("stall.bin"), Local("stall.bin")); });
    });
    // Abort once the server is frozen and the download stuck (the call must still be running).
    while (!stopped)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(result.wait_for(0ms), std::future_status::timeout);
    session->Abort();
    ASSERT_EQ(result.wait_for(15s), std::future_status::ready) << "Abort did not end the stalled download";
    EXPECT_EQ(result.get(), SFTP_ERR_ABORTED);
    gSshd->ContinueSessions();
    EXPECT_TRUE(testfx::ReadFile(Local("stall.bin")) == "earlier local file");
    EXPECT_TRUE(Leftovers(LocalDir()).empty());
    // The dead connection is replaced by a new one on the next operation.
    EXPECT_FALSE(session->Connected());
    EXPECT_EQ(session->Stat(Remote("stall.bin")).Size, size);
}

TEST_F(SftpFiles, StalledServerTimesOut) {
    TSftpSettings s = BaseSettings();
    s.TimeoutSeconds = 2;
    session->SetSettings(s);
    session->Connect();
    auto idle = std::make_unique<TSftpSession>(s, TSftpCallbacks{});
    idle->Connect();
    gSshd->StopSessions();
    auto result = std::async(std::launch::async,
                             [&] { return ErrorOf([&] { session->ListDir(gSshd->RemoteDir()); }); });
    const auto status = result.wait_for(30s);
    // Closing a session whose server is frozen does not hang either.
    auto closed = std::async(std::launch::async, [&] { idle.reset(); });
    const auto closeStatus = closed.wait_for(30s);
    gSshd->ContinueSessions();
    ASSERT_EQ(status, std::future_status::ready) << "a stalled listing never returned";
    ASSERT_EQ(closeStatus, std::future_status::ready) << "closing a stalled session never returned";
    EXPECT_EQ(result.get(), SFTP_ERR_TIMEOUT);
    session->ListDir(gSshd->RemoteDir());
}

TEST_F(SftpFiles, AbortWithNoOperationRunningIsHarmless) {
    session->Abort();
    testfx::WriteFile(Remote("after-abort.txt"), "x");
    session->Get(Remote("after-abort.txt"), Local("after-abort.txt"));
    EXPECT_EQ(testfx::ReadFile(Local("after-abort.txt")), "x");
}

// ---------------------------------------------------------------------------------------------

TEST(SftpProxy, Socks4Socks5AndHttpConnect) {
    auto socks = testfx::TProxy::Socks5(gSshd->Dir(), "proxyuser", "proxypw");
    auto http = testfx::TProxy::HttpConnect(gSshd->Dir(), gSshd->Port());
    auto sshDynamic = testfx::TProxy::SshDynamic(*gSshd);
    testfx::WriteFile(Remote("via-proxy.bin"), Pattern(500'000, 9));
    struct {
        const char* what;
        int32_t type;
        int port;
        const char* login;
        const char* password;
        int32_t expected;
    } cases[] = {
        {"SOCKS5 with login", PROXY_SOCKS5, socks.Port(), "proxyuser", "proxypw", 0},
        {"SOCKS5, wrong login", PROXY_SOCKS5, socks.Port(), "proxyuser", "wrong", SFTP_ERR_PROXY},
        {"HTTP CONNECT", PROXY_HTTP, http.Port(), "", "", 0},
        {"SOCKS4", PROXY_SOCKS4, sshDynamic.Port(), "", "", 0},
        {"no proxy there", PROXY_SOCKS5, testfx::FreePort(), "", "", SFTP_ERR_PROXY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TSftpSettings s = BaseSettings();
        s.ProxyType = c.type;
        s.ProxyHost = "127.0.0.1";
        s.ProxyPort = c.port;
        s.ProxyLogin = c.login;
        s.ProxyPassword = c.password;
        s.Authentication = 1;  // RSA key through a proxy: the key is offered after "none"
        s.PrivateKeyFile = gSshd->RsaKey();
        s.PrivateKeyPass = gSshd->RsaKeyPass();
        s.StrictHost = true;
        s.KnownHostsFile = gSshd->Dir() + "/known_hosts_proxy";
        testfx::WriteFile(s.KnownHostsFile, gSshd->KnownHostsLine() + "\n");
        TSftpSession session(s, {});
        EXPECT_EQ(ErrorOf([&] { session.Connect(); }), c.expected);
        if (c.expected != 0)
            continue;
        session.Get(Remote("via-proxy.bin"), Local("via-proxy.bin"));
        EXPECT_TRUE(testfx::ReadFile(Local("via-proxy.bin")) == Pattern(500'000, 9));
        session.Put(Local("via-proxy.bin"), Remote("via-proxy-up.bin"));
        EXPECT_TRUE(testfx::ReadFile(Remote("via-proxy-up.bin")) == Pattern(500'000, 9));
    }
}

}  // namespace
