// The FTP component against servers that misbehave: stalls, dropped connections, silence and
// hostile names in listings (a scripted server on 127.0.0.1).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "ftpxfer/FtpXferErrors.h"
#include "tests/fixtures/ServerFixture.h"
#include "tests/ftpxfer/FtpTestSupport.h"

using namespace ftptest;
using namespace ftpxfer;

namespace {

brannoc_test::TServerFixture* servers = nullptr;

class ServersEnv : public ::testing::Environment {
  public:
    void SetUp() override {
        servers = new brannoc_test::TServerFixture({"scripted", "silent", "pyftpd_idle"});
    }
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
    // Logs in as a user that picks the scripted server's misbehaviour.
    void OpenAs(const std::string& user) {
        ftp_->SetLogin(user);
        Open();
    }
    // The text of the error a call throws; empty when it does not throw.
    template <class F>
    static std::string TextOf(F call) {
        try {
            call();
        } catch (const EFtpXferError& e) {
            return e.what();
        }
        return "";
    }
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
    // Each name left out is reported as a refused item.
    EXPECT_EQ(rec_.Count("ItemError " + std::to_string(ERR_UNSAFE_NAME)), 6);
}

TEST_F(FaultTest, DestructionWhileConnectedRaisesOnDisconnected) {
    Open();
    EXPECT_TRUE(rec_.Has("Connected 0"));
    ftp_.reset();
    queue_.ProcessMessages();
    EXPECT_TRUE(rec_.Has("Disconnected"));
}

// A server that closes the control connection between two commands must not turn the next GET into
// one on a fresh log-in in the home folder, which holds a file of the same name.
TEST_F(FaultTest, DroppedControlConnectionIsReportedNeverReplacedByANewLogin) {
    for (const std::string user : {"drop-after-RETR", "421-after-RETR"}) {
        SCOPED_TRACE(user);
        rec_.Clear();
        OpenAs(user);
        ftp_->SendCommand("CWD /a\r\n");
        ftp_->GetFile(Local("first.txt"), "x.txt");
        EXPECT_EQ(ReadFile(Local("first.txt")).substr(0, 4), "a x\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the server has closed by now
        WriteFile(Local("x.txt"), "earlier");
        int32_t code = 0;
        const std::string text =
            TextOf([&] { code = CodeOf([&] { ftp_->GetFile(Local("x.txt"), "x.txt"); }); });
        (void)text;
        EXPECT_EQ(code, ERR_CONNECTION_LOST);
        EXPECT_EQ(ReadFile(Local("x.txt")), "earlier");
        EXPECT_TRUE(PartFiles(local_.string()).empty());
        queue_.ProcessMessages();
        EXPECT_TRUE(rec_.Has("Disconnected"));
        EXPECT_EQ(rec_.Count("Connected 0"), 1);  // no second log-in
        EXPECT_EQ(rec_.Count("Reply 220"), 1);
        EXPECT_EQ(CodeOf([&] { ftp_->GetFile(Local("x.txt"), "x.txt"); }), ERR_NOT_CONNECTED);
    }
}

TEST_F(FaultTest, TheServersOwnClosingReplyIsTheErrorText) {
    OpenAs("421-after-RETR");
    ftp_->GetFile(Local("first.txt"), "x.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string text = TextOf([&] { ftp_->GetFile(Local("x.txt"), "x.txt"); });
    EXPECT_NE(text.find("421 Service not available, closing control connection"), std::string::npos) << text;

    // pyftpdlib closes an idle session with its own 421 reply.
    ftp_->SetLogin("test");
    ftp_->SetPassword("secret");
    ftp_->Connect("127.0.0.1", servers->Port("pyftpd_idle"), PROTOCOL_FTP);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const std::string idle = TextOf([&] { ftp_->ListDir(); });
    EXPECT_NE(idle.find("421 Control connection timed out."), std::string::npos) << idle;
    EXPECT_EQ(idle.find("Timeout was reached"), std::string::npos) << idle;
}

// Log-in texts, paths and commands with a line end (a parameter value may hold an LF) never reach the
// server: the call fails before anything is sent.
TEST_F(FaultTest, LineEndsInLoginTextsPathsAndCommandsAreRefusedBeforeSending) {
    struct TCase {
        const char* what;
        std::function<void(IFtpXfer&)> set;
    };
    const std::vector<TCase> settings = {
        {"login LF", [](IFtpXfer& f) { f.SetLogin("-x=name\nDELE INJECTED"); }},
        {"login CR", [](IFtpXfer& f) { f.SetLogin("name\rDELE INJECTED"); }},
        {"password LF", [](IFtpXfer& f) { f.SetPassword("pw\nDELE INJECTED"); }},
        {"password NUL", [](IFtpXfer& f) { f.SetPassword(std::string("pw\0DELE", 7)); }},
        {"proxy login",
         [](IFtpXfer& f) {
             f.SetProxyType(PROXY_HTTP);
             f.SetProxyHostname("127.0.0.1");
             f.SetProxyLogin("p\r\nX-Injected: 1");
         }},
    };
    for (const TCase& c : settings) {
        SCOPED_TRACE(c.what);
        rec_.Clear();
        ftp_ = CreateFtpXfer(queue_, rec_.Events());
        c.set(*ftp_);
        const std::string text = TextOf([&] { Open(); });
        EXPECT_NE(text.find("must not contain line ends"), std::string::npos) << text;
        queue_.ProcessMessages();
        EXPECT_FALSE(rec_.Has("Reply")) << "something reached a server";
        EXPECT_TRUE(rec_.Has("Connected " + std::to_string(ERR_ARGUMENT)));
    }
    ftp_ = CreateFtpXfer(queue_, rec_.Events());
    ftp_->SetLogin("any");
    Open();
    rec_.Clear();
    EXPECT_EQ(CodeOf([&] { ftp_->GetFile(Local("y"), "x.txt\r\nDELE ok.txt"); }), ERR_ARGUMENT);
    EXPECT_EQ(CodeOf([&] { ftp_->DeleteFile("ok.txt\nDELE second.txt"); }), ERR_ARGUMENT);
    EXPECT_EQ(CodeOf([&] { ftp_->SendCommand("NOOP\r\nDELE ok.txt\r\n"); }), ERR_ARGUMENT);
    for (const auto& l : rec_.Lines())
        EXPECT_EQ(l.find("DELE"), std::string::npos) << l;
}

// A server that stops answering at any step: every call ends within the time-out, and Abort ends it
// at once, the closing QUIT included. Each case runs on its own thread with its own object.
TEST_F(FaultTest, EveryPhaseIsBoundedByTheTimeoutAndEndsAtOnceOnAbort) {
    using namespace std::chrono;
    struct TResult {
        std::string name;
        int32_t code = 0;
        int64_t ms = 0;
        bool partFiles = false;
    };
    auto run = [this](const std::string& phase, bool abort) {
        TResult r;
        r.name = phase + (abort ? " abort" : " time-out");
        const fs::path dir = base_ / r.name;
        fs::create_directories(dir);
        platform::TMessageQueue queue;
        TRecorder rec;
        auto ftp = CreateFtpXfer(queue, rec.Events());
        ftp->SetTimeout(abort ? 60 : 2);
        ftp->SetLogin("freeze-" + phase);
        std::atomic<bool> done{false};
        std::thread aborter([&] {
            if (!abort)
                return;
            std::this_thread::sleep_for(milliseconds(400));
            while (!done) {
                ftp->Abort();
                std::this_thread::sleep_for(milliseconds(50));
            }
        });
        const auto open = [&] { ftp->Connect("127.0.0.1", servers->Port("scripted"), PROTOCOL_FTP); };
        const auto start = steady_clock::now();
        r.code = CodeOf([&] {
            open();
            ftp->SendCommand("CWD /a\r\n");
            ftp->GetFile((dir / "x.txt").string(), "x.txt");
            open();  // a second Connect says QUIT on the first session
        });
        r.ms = duration_cast<milliseconds>(steady_clock::now() - start).count();
        done = true;
        aborter.join();
        r.partFiles = !PartFiles(dir.string()).empty();
        ftp->SetTimeout(1);
        ftp.reset();
        queue.ProcessMessages();
        return r;
    };
    std::vector<std::future<TResult>> runs;
    for (const bool abort : {false, true}) {
        for (const std::string phase : {"PASS", "PWD", "CWD", "EPSV", "SIZE", "RETR", "226", "QUIT"})
            runs.push_back(std::async(std::launch::async, run, phase, abort));
    }
    for (auto& f : runs) {
        const TResult r = f.get();
        SCOPED_TRACE(r.name);
        EXPECT_LT(r.ms, r.name.find("abort") != std::string::npos ? 3000 : 8000);
        if (r.name.rfind("QUIT", 0) != 0) {
            EXPECT_NE(r.code, 0);
        }
        EXPECT_FALSE(r.partFiles);
    }
}

}  // namespace
