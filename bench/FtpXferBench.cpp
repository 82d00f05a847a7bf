// One timed operation of the FTP component, for bench/transfer_bench.sh:
//   ftpxfer_bench PROTOCOL PORT USER PASSWORD|-key=FILE get|put|getfiles|putfiles LOCAL REMOTE
// Connects to 127.0.0.1, runs the operation and prints its wall-clock seconds (the log-in not counted).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ftpxfer/FtpXfer.h"
#include "platform/MessageQueue.h"

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(
            stderr,
            "usage: %s PROTOCOL PORT USER PASSWORD|-key=FILE get|put|getfiles|putfiles LOCAL REMOTE\n",
            argv[0]);
        return 2;
    }
    const int protocol = std::atoi(argv[1]);
    const std::string secret = argv[4], op = argv[5], local = argv[6], remote = argv[7];
    try {
        platform::TMessageQueue queue;
        ftpxfer::TFtpXferEvents events;
        events.OnLoopError = [](const std::string&, const std::string& r, int32_t, int32_t&,
                                const std::string& t) {
            std::fprintf(stderr, "item failed: %s: %s\n", r.c_str(), t.c_str());
        };
        auto ftp = ftpxfer::CreateFtpXfer(queue, events);
        ftp->SetLogin(argv[3]);
        if (const char* trace = std::getenv("BENCH_TRACE")) {
            ftp->SetDebugFile(trace);
        }
        if (const char* rate = std::getenv("BENCH_RATE")) {
            ftp->SetMaxTransferRate(std::atoi(rate));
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
        if (op == "get") {
            ftp->GetFile(local, remote);
        } else if (op == "put") {
            ftp->PutFile(local, remote);
        } else if (op == "getfiles") {
            ftp->GetFiles(local, remote, 1);
        } else if (op == "putfiles") {
            ftp->PutFiles(local, remote);
        } else {
            std::fprintf(stderr, "unknown operation %s\n", op.c_str());
            return 2;
        }
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%.3f\n", secs);
    } catch (const ftpxfer::EFtpXferError& e) {
        std::fprintf(stderr, "error %d: %s\n", e.Code, e.what());
        return 1;
    }
    return 0;
}
