// The component's own trace file (DebugFile): one line per command sent, reply received and
// transfer finished, each with the time. Passwords never reach it (commands arrive masked).
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace ftpxfer {

class TDebugTrace {
  public:
    ~TDebugTrace();
    // The file in either path spelling; empty switches the trace off.
    void SetFile(const std::string& path);
    void Line(const std::string& kind, const std::string& text);

  private:
    std::mutex mutex_;
    std::string path_;
    FILE* file_ = nullptr;
};

}  // namespace ftpxfer
