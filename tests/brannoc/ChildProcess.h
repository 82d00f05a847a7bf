// Starts a program the way the engine's parent does: its own standard input, output and error pipes,
// no controlling terminal, extra environment variables (an empty value removes the variable), and a
// working folder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace brannoc::testing {

class TChildProcess {
  public:
    TChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                  const std::string& cwd = "");
    ~TChildProcess();  // kills the child if it still runs
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    void WriteStdin(const std::string& text);
    void CloseStdin();
    void Signal(int sig);

    // Reads what has arrived so far (non-blocking) into Stdout()/Stderr().
    void Drain();
    // Waits until the child's standard error holds `text`; false after `timeout`.
    bool WaitForStderr(const std::string& text, std::chrono::milliseconds timeout);
    bool WaitForStdout(const std::string& text, std::chrono::milliseconds timeout);
    // Waits for the end of the child; returns its exit code, or -1 (killed after `timeout`), or
    // 128 + signal when a signal ended it.
    int Wait(std::chrono::milliseconds timeout);
    bool Running();

    const std::string& Stdout() const { return out_; }
    const std::string& Stderr() const { return err_; }
    pid_t Pid() const { return pid_; }

  private:
    void ReadPipes(int waitMs);
    pid_t pid_ = -1;
    int in_ = -1, outFd_ = -1, errFd_ = -1;
    std::string out_, err_;
    int status_ = -1;
    bool exited_ = false;
};

// A folder under the system temp folder, removed with its content at the end of the test.
class TTempDir {
  public:
    TTempDir();
    ~TTempDir();
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
int FreePort();

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace brannoc::testing
