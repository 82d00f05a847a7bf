// The FTP component driven alone, for bench/run.sh:
//   ftpxfer_bench PROTOCOL PORT USER PASSWORD|-key=FILE OPERATION LOCAL REMOTE [MASK]
// OPERATION: connect (log in only), get, put, getfiles, putfiles, list (LIST of REMOTE; LOCAL unused).
// getfiles with MASK takes only the names matching the shell pattern MASK (the rest are skipped
// through the item event, as an owner of the component picks files). Connects to 127.0.0.1, runs
// the operation and prints its seconds (the log-in not counted) and, for list, the number of lines.
// Environment: BENCH_TIMEOUT (seconds), BENCH_RATE (bytes/s), BENCH_TRACE (trace file).
#include <fnmatch.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ftpxfer/FtpXfer.h"
#include "platform/MessageQueue.h"

namespace {

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8 && argc != 9) {
        std::fprintf(stderr,
                     "usage: %s PROTOCOL PORT USER PASSWORD|-key=FILE "
                     "connect|get|put|getfiles|putfiles|list LOCAL REMOTE [MASK]\n",
                     argv[0]);
        return 2;
    }
    const int protocol = std::atoi(argv[1]);
    const std::string secret = argv[4], op = argv[5], local = argv[6], remote = argv[7];
    const std::string mask = argc == 9 ? argv[8] : "";
    long listedLines = 0;
    try {
        platform::TMessageQueue queue;
        ftpxfer::TFtpXferEvents events;
        events.OnLoopError = [](const std::string&, const std::string& r, int32_t, int32_t&,
                                const std::string& t) {
            std::fprintf(stderr, "item failed: %s: %s\n", r.c_str(), t.c_str());
        };
        if (!mask.empty()) {
            events.OnLoopItem = [&mask](std::string&, std::string& remoteFile, int32_t, bool& skip) {
                skip = ::fnmatch(mask.c_str(), BaseName(remoteFile).c_str(), 0) != 0;
            };
        }
        events.OnListItems = [&listedLines](const std::string& lines) {
            for (char c : lines)
                listedLines += c == '\n';
        };
        auto ftp = ftpxfer::CreateFtpXfer(queue, events);
        ftp->SetLogin(argv[3]);
        if (const char* trace = std::getenv("BENCH_TRACE")) {
            ftp->SetDebugFile(trace);
        }
        if (const char* rate = std::getenv("BENCH_RATE")) {
            ftp->SetMaxTransferRate(std::atoi(rate));
        }
        if (const char* timeout = std::getenv("BENCH_TIMEOUT")) {
            ftp->SetTimeout(static_cast<int16_t>(std::atoi(timeout)));
        }
        if (secret.rfind("-key=", 0) == 0) {
            auto key = ftpxfer::CreateCertificate();
            key->LoadPrivateKey(secret.substr(5), "");
            ftp->SetCertificate(key);
            ftp->SetAuthentication(1);
        } else {
            ftp->SetPassword(secret);
        }
        ftp->Connect("127.0.0.1", std::atoi(argv[2]), protocol);
        const auto start = std::chrono::steady_clock::now();
        if (op == "connect") {
        } else if (op == "get") {
            ftp->GetFile(local, remote);
        } else if (op == "put") {
            ftp->PutFile(local, remote);
        } else if (op == "getfiles") {
            ftp->GetFiles(local, remote, 1);
        } else if (op == "putfiles") {
            ftp->PutFiles(local, remote);
        } else if (op == "list") {
            ftp->SetRemotePath(remote);
            ftp->ListDir();
        } else {
            std::fprintf(stderr, "unknown operation %s\n", op.c_str());
            return 2;
        }
        queue.ProcessMessages();
        ftp->Disconnect();
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (op == "list") {
            std::printf("%.3f %ld\n", secs, listedLines);
        } else {
            std::printf("%.3f\n", secs);
        }
    } catch (const ftpxfer::EFtpXferError& e) {
        std::fprintf(stderr, "error %d: %s\n", e.Code, e.what());
        return 1;
    }
    return 0;
}
