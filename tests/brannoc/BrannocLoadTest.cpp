// Load: twenty Brannoc processes at once against one FTP server on 127.0.0.1, each downloading 50
// files by mask and uploading 50 files of its own; every byte of every file is compared.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "tests/brannoc/EngineRun.h"
#include "tests/fixtures/ServerFixture.h"

using namespace brannoc::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kProcesses = 20;
constexpr int kFiles = 50;

// Binary content (CR, LF and NUL included) of a size that differs from file to file: empty, a few
// bytes, around the transfer buffers' sizes, up to 200 KiB.
std::string Content(int process, int file, char direction) {
    static const size_t sizes[] = {0, 1, 2, 1023, 1024, 1025, 4096, 65535, 65536, 65537, 204800};
    const size_t size = sizes[(process + file) % std::size(sizes)] + static_cast<size_t>(file) * 37;
    std::mt19937 random(static_cast<unsigned>(process * 1000 + file * 2 + (direction == 'u')));
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

std::string FileName(int file) {
    return "f" + std::to_string(file) + ".dat";
}

struct TLoadJob {
    std::unique_ptr<TEngineFolder> Folder;
    std::unique_ptr<TChildProcess> Process;
    std::string Remote;  // the process's folder on the server, below its root
};

}  // namespace

TEST(BrannocLoad, TwentyProcessesOfFiftyFilesEachAgainstOneServer) {
    brannoc_test::TServerFixture servers({"pyftpd"});
    const std::string root = servers.Root("pyftpd");
    std::vector<TLoadJob> jobs(kProcesses);
    for (int k = 0; k < kProcesses; ++k) {
        TLoadJob& job = jobs[static_cast<size_t>(k)];
        job.Folder = std::make_unique<TEngineFolder>();
        job.Remote = "/load/bank" + std::to_string(k);
        const std::string drive = job.Folder->DriveC();
        fs::create_directories(drive + "/In");
        fs::create_directories(root + job.Remote + "/in");
        for (int n = 0; n < kFiles; ++n) {
            WriteFile(root + job.Remote + "/out/" + FileName(n), Content(k, n, 'd'));
            WriteFile(drive + "/Out/" + FileName(n), Content(k, n, 'u'));
        }
        WriteFile(root + job.Remote + "/out/notes.txt", "not wanted");
        job.Folder->WriteScript(
            "LOADBANK",
            {"SETURL 127.0.0.1", "SETPORT {FTPPORT}", "SETLOGIN {FTPUSER}", "SETPASS {FTPPASS}", "CONNECT",
             "SETREMOTEDIR " + job.Remote + "/out", "DOWNLOADFILES {DOWNLOAD}, \"*.dat\"",
             "SETREMOTEDIR " + job.Remote + "/in", "PUTFILES C:\\Out", "DISCONNECT", "DONE"});
    }

    // All processes start before the first is waited for.
    for (TLoadJob& job : jobs) {
        job.Process = job.Folder->Start();
        job.Process->WriteStdin(
            ParamBlock({TEngineFolder::ConfigFileOption(), "-bankid=LOADBANK", "-d=status", "-autoclose=true",
                        "-ftpport=" + std::to_string(servers.Port("pyftpd")), "-ftpuser=test",
                        "-ftppass=secret", "-download=C:\\In"}));
        job.Process->CloseStdin();
    }
    // A generous bound for the whole load, so that a hang fails the test instead of holding CI.
    const auto deadline = std::chrono::steady_clock::now() + 600s;
    for (int k = 0; k < kProcesses; ++k) {
        TLoadJob& job = jobs[static_cast<size_t>(k)];
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int code = job.Process->Wait(std::max(left, std::chrono::milliseconds(1)));
        SCOPED_TRACE("process " + std::to_string(k));
        ASSERT_EQ(code, 0) << job.Process->Stderr() << job.Process->Stdout();
        EXPECT_EQ(job.Process->Stderr(), "");
        EXPECT_EQ(job.Process->Stdout(), "");
    }

    for (int k = 0; k < kProcesses; ++k) {
        const TLoadJob& job = jobs[static_cast<size_t>(k)];
        const std::string drive = job.Folder->DriveC();
        SCOPED_TRACE("process " + std::to_string(k));
        size_t downloaded = 0, uploaded = 0;
        for (const auto& entry : fs::directory_iterator(drive + "/In"))
            downloaded += entry.is_regular_file();
        for (const auto& entry : fs::directory_iterator(root + job.Remote + "/in"))
            uploaded += entry.is_regular_file();
        EXPECT_EQ(downloaded, static_cast<size_t>(kFiles));  // not notes.txt, and nothing half-written
        EXPECT_EQ(uploaded, static_cast<size_t>(kFiles));
        for (int n = 0; n < kFiles; ++n) {
            EXPECT_TRUE(ReadFile(drive + "/In/" + FileName(n)) == Content(k, n, 'd'))
                << "download " << FileName(n);
            EXPECT_TRUE(ReadFile(root + job.Remote + "/in/" + FileName(n)) == Content(k, n, 'u'))
                << "upload " << FileName(n);
        }
    }
}
