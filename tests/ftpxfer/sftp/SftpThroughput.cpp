// Throughput of TSftpSession for one large file down and up over loopback, next to OpenSSH's sftp
// client on the same server. Run by hand: sftp_throughput [megabytes, default 500].
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ftpxfer/SftpSession.h"
#include "tests/fixtures/sshd_fixture.h"

namespace {

// Seconds elapsed since `since` on the monotonic clock, as a double so that fractions count.
double Seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    // Megabytes come from the first argument, or 500 if there is none.
    const long mb = argc > 1 ? std::atol(argv[1]) : 500;
    testfx::TSshdServer sshd;
    const std::string local = sshd.Dir() + "/bench.bin", back = sshd.Dir() + "/bench-back.bin";
    const std::string remote = sshd.RemoteDir() + "/bench.bin";
    // head -c NM writes N × 1024 × 1024 random bytes, which do not compress, matching `bytes`
    // below.
    testfx::RunOrThrow("head -c " + std::to_string(mb) + "M /dev/urandom > '" + local + "'");
    // The size is in MiB, but the rates below divide by 1e6, so they print in decimal MB/s.
    const double bytes = double(mb) * 1024 * 1024;

    ftpxfer::TSftpSettings s;
    s.Host = sshd.Host();
    s.Port = sshd.Port();
    s.Login = sshd.User();
    // Key login with the ed25519 key, the same key the sftp client below uses.
    s.Authentication = 1;
    s.PrivateKeyFile = sshd.Ed25519Key();
    ftpxfer::TSftpSession session(s, {});
    // Connect happens before the clock starts, so the handshake is not timed for TSftpSession.
    session.Connect();
    auto t = std::chrono::steady_clock::now();
    session.Put(local, remote);
    const double up = bytes / Seconds(t) / 1e6;
    t = std::chrono::steady_clock::now();
    session.Get(remote, back);
    const double down = bytes / Seconds(t) / 1e6;
    // cmp -s exits non-zero on any difference, and RunOrThrow then throws before anything is
    // printed.
    testfx::RunOrThrow("cmp -s '" + local + "' '" + back + "'");
    std::printf("TSftpSession %ld MiB: down %.0f MB/s, up %.0f MB/s\n", mb, down, up);

    // Commands reach sftp on stdin. Host-key checks are off so it never prompts, and its output is
    // discarded.
    const std::string ssh = "sftp -q -i '" + sshd.Ed25519Key() +
                            "' -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -P " +
                            std::to_string(sshd.Port()) + " " + sshd.User() + "@127.0.0.1 >/dev/null 2>&1";
    t = std::chrono::steady_clock::now();
    // Writing to remote + "2" leaves the first upload in place. The time here includes the
    // client's start-up and login.
    testfx::RunOrThrow("echo 'put " + local + " " + remote + "2' | " + ssh);
    const double sup = bytes / Seconds(t) / 1e6;
    t = std::chrono::steady_clock::now();
    testfx::RunOrThrow("echo 'get " + remote + "2 " + back + "2' | " + ssh);
    const double sdown = bytes / Seconds(t) / 1e6;
    std::printf("OpenSSH sftp  %ld MiB: down %.0f MB/s, up %.0f MB/s\n", mb, sdown, sup);
    // A ratio above 1 means TSftpSession is the faster of the two.
    std::printf("ratio (ours / OpenSSH): down %.2f, up %.2f\n", down / sdown, up / sup);
    return 0;
}
