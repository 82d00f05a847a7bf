/*
 * Runs a program as a child process in its own session, with pipes on its standard input, output
 * and error, so a test can feed input, collect both outputs and bound how long the child may run.
 * Output is only read by polling, in ReadPipes, which Drain, WaitFor and Wait call repeatedly,
 * appending into out_ and err_. Wait both reaps the child and empties the pipes, so texts are
 * complete after it returns. Small helpers make temporary folders, find a free loopback port and
 * read or write whole files as bytes.
 */
#include "tests/brannoc/ChildProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace brannoc::testing {

TChildProcess::TChildProcess(const std::vector<std::string>& argv,
                             const std::map<std::string, std::string>& env, const std::string& cwd) {
    // O_CLOEXEC closes every pipe end in the executed program except the copies made onto 0, 1 and
    // 2, so the child sees end of input once the parent closes in_.
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        setsid();  // no controlling terminal, as under a parent application
        // A failed chdir or execv ends the child with 127, which Wait returns as the exit code.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(127);
        for (const auto& [k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv does no PATH search: argv[0] must be a path, such as "/bin/sh".
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent must drop the child's ends, or reads would never see end of file after the child
    // exits.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    outFd_ = out[0];
    errFd_ = err[0];
    // With SIGPIPE ignored, writing to a child that has gone fails in WriteStdin instead of
    // killing the test.
    signal(SIGPIPE, SIG_IGN);
}

TChildProcess::~TChildProcess() {
    if (!exited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, outFd_, errFd_})
        if (fd >= 0)
            close(fd);
}

// Loops over partial writes; any error, including a closed in_ of -1, ends the write silently.
void TChildProcess::WriteStdin(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(in_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

void TChildProcess::CloseStdin() {
    if (in_ >= 0)
        close(in_);
    in_ = -1;
}

void TChildProcess::Signal(int sig) {
    if (!exited_)
        kill(pid_, sig);
}

// Reads at most 4096 bytes per ready pipe per call; POLLHUP counts so end of file is seen, and
// poll skips descriptors already set to -1.
void TChildProcess::ReadPipes(int waitMs) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (poll(fds, 2, waitMs) <= 0)
        return;
    char buf[4096];
    for (int k = 0; k < 2; ++k) {
        if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP)))
            continue;
        ssize_t n = read(fds[k].fd, buf, sizeof buf);
        if (n > 0)
            (k == 0 ? out_ : err_).append(buf, size_t(n));
        if (n == 0) {
            close(fds[k].fd);
            (k == 0 ? outFd_ : errFd_) = -1;
        }
    }
}

// Repeats zero-wait reads until a round adds nothing.
void TChildProcess::Drain() {
    while (true) {
        size_t before = out_.size() + err_.size();
        ReadPipes(0);
        if (out_.size() + err_.size() == before)
            return;
    }
}

// Searches the whole collected text, so a match split across reads is still found.
static bool WaitFor(TChildProcess& p, const std::string& (TChildProcess::*get)() const,
                    const std::string& text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        p.Drain();
        if ((p.*get)().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool TChildProcess::WaitForStderr(const std::string& text, std::chrono::milliseconds timeout) {
    return WaitFor(*this, &TChildProcess::Stderr, text, timeout);
}

bool TChildProcess::WaitForStdout(const std::string& text, std::chrono::milliseconds timeout) {
    return WaitFor(*this, &TChildProcess::Stdout, text, timeout);
}

bool TChildProcess::Running() {
    if (exited_)
        return false;
    if (waitpid(pid_, &status_, WNOHANG) == pid_)
        exited_ = true;
    return !exited_;
}

// Reading every 20 ms while waiting keeps a full pipe from blocking the child; a timeout kills it
// and returns -1.
int TChildProcess::Wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            exited_ = true;
            Drain();
            return -1;
        }
        ReadPipes(20);
    }
    // The pipes may still hold the last texts.
    while (outFd_ >= 0 || errFd_ >= 0) {
        size_t before = out_.size() + err_.size();
        ReadPipes(200);
        if (out_.size() + err_.size() == before)
            break;
    }
    if (WIFEXITED(status_))
        return WEXITSTATUS(status_);
    // A child ended by SIGTERM (15) gives 128 + 15 = 143.
    if (WIFSIGNALED(status_))
        return 128 + WTERMSIG(status_);
    return -1;
}

TTempDir::TTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "brannoc-window-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TTempDir::~TTempDir() {
    std::error_code ec;
    // Setting BRANNOC_KEEP_TEMP keeps the folder for inspection.
    if (!std::getenv("BRANNOC_KEEP_TEMP"))
        std::filesystem::remove_all(path_, ec);
}

// Binding port 0 lets the kernel pick a free loopback port, which is free again once the socket
// closes.
int FreePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), len);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Binary mode keeps CR, LF and NUL bytes as written.
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace brannoc::testing
