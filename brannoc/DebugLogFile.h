// The window's debug log "ftpdebug.txt": recreated at start, one line per event ended by CR LF,
// flushed after every line, no time stamps. Only the main thread writes it.
#pragma once

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace brannoc {

class EInOutError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TDebugLogFile {
  public:
    // Creates or truncates the file named in Windows or Linux spelling, readable by its owner only.
    // The folder is not created; when the file cannot be created the log stays closed and Open
    // returns false.
    bool Open(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }
    // Appends one line. A closed log drops the line; a failing write raises EInOutError.
    void WriteLine(const std::string& text);
    // Raises EInOutError when the close fails.
    void Close();

  private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace brannoc
