// Many short sessions against a server that, at random commands, drops the control connection,
// stops answering or cuts a download short (the scripted server's "chaos-SEED" users), with files of
// the same name in two folders. Whatever happens, every run ends by itself, the download folder holds
// only whole files from the right folder, and a run that reports success has everything in place.
//
// The seed is random per run of the program and printed with every failure; set BRANNOC_CHAOS_SEED
// to repeat one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>

#include "ftpxfer/FtpXferErrors.h"
#include "tests/fixtures/ServerFixture.h"
#include "tests/ftpxfer/FtpTestSupport.h"

using namespace ftptest;
using namespace ftpxfer;

namespace {

constexpr int kRuns = 48;
constexpr int kParallel = 4;

brannoc_test::TServerFixture* servers = nullptr;

class ServersEnv : public ::testing::Environment {
  public:
    void SetUp() override { servers = new brannoc_test::TServerFixture({"scripted"}); }
    void TearDown() override {
        delete servers;
        servers = nullptr;
    }
};
const auto* env = ::testing::AddGlobalTestEnvironment(new ServersEnv);

std::string Repeat(const std::string& line, int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += line;
    return s;
}

struct TRun {
    uint32_t seed = 0;
    bool succeeded = false;  // every step reported success
    std::string failure;     // the first error, when one step failed
    int64_t ms = 0;
    std::vector<std::string> problems;
};

// One bank-script-like session: CWD /a, GET x.txt, CWD /b, GET x.txt, upload; it stops at the first
// error, as a script's error handler would.
TRun RunOnce(uint32_t seed, const fs::path& dir) {
    TRun r;
    r.seed = seed;
    fs::create_directories(dir / "in");
    const std::string upload = (dir / "upload.bin").string();
    const std::string uploadData = RandomBytes(200 * 1024, seed);
    WriteFile(upload, uploadData);
    const std::string remoteUpload = "/up/run-" + std::to_string(seed) + ".bin";
    const std::string inA = (dir / "in" / "a-x.txt").string();
    const std::string inB = (dir / "in" / "b-x.txt").string();

    platform::TMessageQueue queue;
    TRecorder rec;
    const auto start = std::chrono::steady_clock::now();
    {
        auto ftp = CreateFtpXfer(queue, rec.Events());
        ftp->SetTimeout(1);
        ftp->SetLogin("chaos-" + std::to_string(seed));
        ftp->SetPassword("any");
        try {
            ftp->Connect("127.0.0.1", servers->Port("scripted"), PROTOCOL_FTP);
            ftp->SendCommand("CWD /a\r\n");
            ftp->GetFile(inA, "x.txt");
            ftp->SendCommand("CWD /b\r\n");
            ftp->GetFile(inB, "x.txt");
            ftp->PutFile(upload, remoteUpload);
            r.succeeded = true;
        } catch (const EFtpXferError& e) {
            r.failure = std::to_string(e.Code) + " " + e.what();
        }
        queue.ProcessMessages();
    }
    queue.ProcessMessages();
    r.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
               .count();

    // Only whole files from the right folder, never a temporary one.
    const std::map<std::string, std::string> right = {{"a-x.txt", Repeat("a x\n", 5000)},
                                                      {"b-x.txt", Repeat("b x\n", 5000)}};
    for (const auto& e : fs::directory_iterator(dir / "in")) {
        const std::string name = e.path().filename();
        const auto it = right.find(name);
        if (it == right.end())
            r.problems.push_back("unexpected file " + name);
        else if (ReadFile(e.path()) != it->second)
            r.problems.push_back(name + " is not the whole file of its folder");
    }
    if (r.succeeded) {
        if (!fs::exists(inA) || !fs::exists(inB))
            r.problems.push_back("success reported, a download missing");
        if (ReadFile(servers->Root("scripted") + remoteUpload) != uploadData)
            r.problems.push_back("success reported, the upload is not whole on the server");
    } else if (r.failure.empty()) {
        r.problems.push_back("failed without an error");
    }
    return r;
}

TEST(ChaosTest, RandomDropsAndStallsNeverGiveWrongOrPartialFiles) {
    uint32_t base = std::random_device{}();
    if (const char* fixed = std::getenv("BRANNOC_CHAOS_SEED"))
        base = static_cast<uint32_t>(std::strtoul(fixed, nullptr, 10));
    SCOPED_TRACE("BRANNOC_CHAOS_SEED=" + std::to_string(base));
    const fs::path root = fs::temp_directory_path() / ("ftpxfer-chaos-" + std::to_string(::getpid()));
    int succeeded = 0;
    for (int first = 0; first < kRuns; first += kParallel) {
        std::vector<std::future<TRun>> runs;
        for (int i = first; i < first + kParallel && i < kRuns; ++i) {
            const uint32_t seed = base + static_cast<uint32_t>(i);
            runs.push_back(std::async(std::launch::async, RunOnce, seed, root / std::to_string(seed)));
        }
        for (auto& f : runs) {
            const TRun r = f.get();
            SCOPED_TRACE("run seed " + std::to_string(r.seed) +
                         (r.succeeded ? ", succeeded" : ", " + r.failure));
            EXPECT_LT(r.ms, 20000) << "a run did not end by itself in time";
            for (const std::string& p : r.problems)
                ADD_FAILURE() << p;
            succeeded += r.succeeded;
        }
    }
    fs::remove_all(root);
    std::printf("%d of %d runs succeeded (BRANNOC_CHAOS_SEED=%u)\n", succeeded, kRuns, base);
}

}  // namespace
