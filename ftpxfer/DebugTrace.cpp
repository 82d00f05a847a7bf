/*
 * Writes the component's trace file, one time-stamped line per call. SetFile swaps the open file
 * and Line appends to it; both hold the same mutex, so a file switch never splits a line.
 */
#include "ftpxfer/DebugTrace.h"

#include <chrono>
#include <ctime>

#include "platform/Paths.h"

namespace ftpxfer {

TDebugTrace::~TDebugTrace() {
    if (file_)
        std::fclose(file_);
}

void TDebugTrace::SetFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    // The same path again keeps the open file instead of reopening it.
    if (path == path_)
        return;
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    path_ = path;
    if (!path.empty()) {
        const std::string native = platform::NativePath(path);
        // The folder is created first, so the file can be opened in a folder that does not exist
        // yet.
        platform::ForceDirectories(platform::ExtractFilePath(native));
        file_ = platform::FOpenOwnerOnly(native, true);
    }
}

void TDebugTrace::Line(const std::string& kind, const std::string& text) {
    std::lock_guard lock(mutex_);
    // With the trace off, or when the open failed, lines are dropped.
    if (!file_)
        return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::string clean;
    for (const char c : text)
        clean += (c == '\r' || c == '\n') ? ' ' : c;
    std::fprintf(file_, "%s.%03d %s %s\r\n", stamp, ms, kind.c_str(), clean.c_str());
    // Flushed after every line, so the trace is complete up to the last call.
    std::fflush(file_);
}

}  // namespace ftpxfer
