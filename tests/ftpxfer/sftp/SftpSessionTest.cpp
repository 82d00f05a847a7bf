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
#include "tests/ftpxfer/sftp/SftpTestSupport.h"

using namespace ftpxfer;
using namespace std::chrono_literals;
using namespace sftptest;

namespace sftptest {
// Set by the environment below before the first test and set back to null after the last. Every
// test and every helper in SftpTestSupport.h reaches the server through it, so none of them can
// run outside that window.
testfx::TSshdServer* gSshd = nullptr;
}  // namespace sftptest

namespace {

// gtest calls SetUp once before any test and TearDown once after all of them, so one sshd serves
// the whole program.
class TSshdEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        server_ = std::make_unique<testfx::TSshdServer>();
        // This is published only after the server is fully constructed. If the constructor throws,
        // gSshd stays null.
        gSshd = server_.get();
    }
    void TearDown() override {
        // The global is cleared before the server is destroyed, so nothing can reach it while it
        // shuts down.
        gSshd = nullptr;
        server_.reset();
    }

  private:
    // This owns the server; gSshd is only a non-owning view of it.
    std::unique_ptr<testfx::TSshdServer> server_;
};
// Registering during static initialisation puts the environment in place before the tests run, and
// gtest takes ownership of the object. The variable exists only to force the call.
const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new TSshdEnvironment);

// ---------------------------------------------------------------------------------------------

TEST(SftpNames, UnsafeNamesAreFlagged) {
    // A name is flagged when it is empty, is a dot name, holds "..", a slash or backslash, or
    // holds a control character. A leading dot or a space alone is not flagged.
    const std::pair<const char*, bool> cases[] = {
        {"a.txt", false}, {"ACH0101", false}, {".profile", false}, {"a b", false}, {"", true},
        {".", true},      {"..", true},       {"a..b", true},      {"../x", true}, {"a/b", true},
        {"a\\b", true},   {"a\rb", true},     {"a\nb", true},      {"x\n", true},  {"a\tb", true},
    };
    for (auto& [name, unsafe] : cases)
        EXPECT_EQ(UnsafeRemoteName(name), unsafe) << "name: " << name;
}

// One row of the login table. As the rows use it, authentication 0 is password, 1 is key, and 2 is
// key, then password.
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
    // Both paths lie in the fixture's folder, so the extra keys live and go with the server.
    const std::string pem = gSshd->Dir() + "/id_rsa_pem", stranger = gSshd->Dir() + "/id_stranger";
    // The static lambda runs once per program, on the first call. Later calls only build the
    // paths. If a command throws, the static stays uninitialised and the next call tries again.
    static const bool made = [&] {
        // This copies the RSA key and rewrites the copy with -m PEM. The old (-P) and new (-N)
        // pass phrases are the same, so only the file format changes.
        testfx::RunOrThrow("cp '" + gSshd->RsaKey() + "' '" + pem + "' && ssh-keygen -q -p -m PEM -f '" +
                           pem + "' -P '" + gSshd->RsaKeyPass() + "' -N '" + gSshd->RsaKeyPass() + "'");
        // This is a pass-phrase-less ed25519 key that the server does not authorise; it serves the
        // "key not authorised" rows.
        testfx::RunOrThrow("ssh-keygen -q -t ed25519 -N '' -f '" + stranger + "'");
        return true;
    }();
    (void)made;
    // Every value but 3 returns the stranger key. Only 3 and 4 arrive here from the table.
    return which == 3 ? pem : stranger;
}

TEST(SftpLogin, MethodsAndRefusals) {
    // These are local copies, so the c_str() pointers stored in the table stay valid for the whole
    // loop.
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
        // Key 0 names a file that is not in the fixture folder. The "missing key file" rows expect
        // SFTP_ERR_KEY_FILE for it, or a fall-back to the password.
        s.PrivateKeyFile = c.key == 1   ? gSshd->RsaKey()
                           : c.key == 2 ? gSshd->Ed25519Key()
                           : c.key >= 3 ? ExtraKey(c.key)
                                        : gSshd->Dir() + "/none";
        s.PrivateKeyPass = c.keyPass;
        TTrace trace;
        // Each case gets a fresh session, so no login state carries over from the one before.
        TSftpSession session(s, trace.Callbacks());
        // ErrorOf returns the code of a thrown EFtpXferError, or 0 when Connect returns normally.
        EXPECT_EQ(ErrorOf([&] { session.Connect(); }), c.expected);
        EXPECT_EQ(session.Connected(), c.expected == 0);
        ASSERT_FALSE(trace.lines.empty());
        // The login is traced FTP-style. The USER command comes first, and the last reply is 230
        // on success or 530 on any refusal, key-file errors included.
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
    // The result is not checked, because the trace is inspected whatever the outcome.
    session.Connect();
    for (auto& l : trace.lines)
        EXPECT_EQ(l.find(gSshd->Password()), std::string::npos) << l;
    // The password must appear only masked, as this one PASS line.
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
        // The same file is rewritten for each row. The "unknown host" row keeps the server's key
        // but files it under port 1, so the lookup finds no entry at all rather than a different
        // key.
        const std::string file = gSshd->Dir() + "/known_hosts_test";
        testfx::WriteFile(file, c.knownHosts);
        TSftpSettings s = BaseSettings();
        s.StrictHost = c.strict;
        s.KnownHostsFile = file;
        // Empty callbacks are passed, so nothing is traced.
        TSftpSession session(s, {});
        // The non-strict row shows that a changed key is refused only under strict checking.
        EXPECT_EQ(ErrorOf([&] { session.Connect(); }), c.expected);
    }
}

TEST(SftpLogin, MissingKnownHostsFileRefusesStrictConnection) {
    TSftpSettings s = BaseSettings();
    s.StrictHost = true;
    s.KnownHostsFile = gSshd->Dir() + "/no-such-known-hosts";
    TSftpSession session(s, {});
    // Under strict checking, a missing known_hosts file is treated like one with no entry for the
    // host.
    EXPECT_EQ(ErrorOf([&] { session.Connect(); }), SFTP_ERR_HOST_UNKNOWN);
}

TEST(SftpLogin, NoServerOnPortAndNoConnect) {
    TSftpSettings s = BaseSettings();
    // Nothing listens on a free port, so the TCP connect is refused.
    s.Port = testfx::FreePort();
    TSftpSession session(s, {});
    EXPECT_EQ(ErrorOf([&] { session.Connect(); }), SFTP_ERR_CONNECT);
    // An operation on a session whose Connect failed reports SFTP_ERR_NOT_CONNECTED.
    EXPECT_EQ(ErrorOf([&] { session.ListDir("/"); }), SFTP_ERR_NOT_CONNECTED);
}

TEST(SftpLogin, PasswordThroughKeyboardInteractiveOnlyServer) {
    // This second server, on its own port and alive until the test ends, offers only
    // keyboard-interactive. The settings' password has to be given through that method.
    testfx::TSshdServer kbd(testfx::TSshdMode::KeyboardInteractive);
    // The int() makes both pairs std::pair<std::string, int>, so the braced list can deduce a
    // single element type.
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
    // This listener never calls accept. The kernel still completes each TCP handshake, so the
    // client sees a connected peer that stays silent.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // A backlog of 8 covers the five connections the cases make, which all stay queued.
    ASSERT_EQ(listen(listener, 8), 0);
    struct {
        const char* what;
        int32_t proxyType;
        int timeoutSeconds;
        bool abort;
        // Any listed code passes, since a time-out may surface either as a time-out or as the
        // connect or proxy error.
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
            // In the proxy rows, the silent listener plays the proxy, so the proxy handshake is
            // what stalls.
            s.ProxyPort = port;
        }
        TSftpSession session(s, {});
        // Connect runs on another thread, so this thread can abort it and bound the wait.
        auto result = std::async(std::launch::async, [&] { return ErrorOf([&] { session.Connect(); }); });
        if (c.abort) {
            // The 300 ms give Connect time to reach its wait. With a 60 s time-out, only the abort
            // can end it within the 30 s allowed below.
            std::this_thread::sleep_for(300ms);
            session.Abort();
        }
        // 30 s is far beyond the 2 s time-out, so only a hang fails this check.
        ASSERT_EQ(result.wait_for(30s), std::future_status::ready) << "the connect never returned";
        const int32_t err = result.get();
        EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), err), c.expected.end()) << err;
    }
    // The listener is closed only after all cases, so every case meets the same silent peer.
    close(listener);
}

TEST(SftpLogin, CipherAndCompressionChoices) {
    // Preferences the server does not share fall back to a common cipher.
    for (int32_t encryption : {0, 1, 2, 3, 4, 14}) {
        // Each encryption value is paired with both compression values.
        for (int32_t compression : {0, 9}) {
            SCOPED_TRACE("encryption " + std::to_string(encryption) + ", compression " +
                         std::to_string(compression));
            TSftpSettings s = BaseSettings();
            s.Encryption = encryption;
            s.Compression = compression;
            TSftpSession session(s, {});
            // Connect is not wrapped, so a failure to agree on the settings throws and fails the
            // test.
            session.Connect();
            // 600,000 bytes: patterned data followed by a run of a single byte.
            const std::string data = Pattern(300'000) + std::string(300'000, 'z');
            testfx::WriteFile(Local("opt.bin"), data);
            // A round trip through one session, compared byte for byte, catches corruption from
            // the negotiated cipher or compression.
            session.Put(Local("opt.bin"), Remote("opt.bin"));
            session.Get(Remote("opt.bin"), Local("opt-back.bin"));
            EXPECT_TRUE(testfx::ReadFile(Local("opt-back.bin")) == data);
        }
    }
}

// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------

TEST(SftpProxy, Socks4Socks5AndHttpConnect) {
    // All three proxies run from the fixture folder. The SOCKS5 proxy needs a login, the HTTP one
    // forwards CONNECT to the sshd port, and SshDynamic serves SOCKS4 through the sshd itself.
    auto socks = testfx::TProxy::Socks5(gSshd->Dir(), "proxyuser", "proxypw");
    auto http = testfx::TProxy::HttpConnect(gSshd->Dir(), gSshd->Port());
    auto sshDynamic = testfx::TProxy::SshDynamic(*gSshd);
    // The server-side file is written directly, and its content is checked after both the Get and
    // the Put.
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
        // Strict host checking with the real known line must still pass when the connection runs
        // through a proxy.
        s.StrictHost = true;
        s.KnownHostsFile = gSshd->Dir() + "/known_hosts_proxy";
        testfx::WriteFile(s.KnownHostsFile, gSshd->KnownHostsLine() + "\n");
        TSftpSession session(s, {});
        EXPECT_EQ(ErrorOf([&] { session.Connect(); }), c.expected);
        // Refused rows end after the connect check; only connected rows move data.
        if (c.expected != 0)
            continue;
        session.Get(Remote("via-proxy.bin"), Local("via-proxy.bin"));
        EXPECT_TRUE(testfx::ReadFile(Local("via-proxy.bin")) == Pattern(500'000, 9));
        // The upload goes to a different name, so the read-back cannot see the file that was
        // downloaded.
        session.Put(Local("via-proxy.bin"), Remote("via-proxy-up.bin"));
        EXPECT_TRUE(testfx::ReadFile(Remote("via-proxy-up.bin")) == Pattern(500'000, 9));
    }
}

}  // namespace
