// Shared pieces of the FTP component tests: an event recorder and file helpers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "ftpxfer/FtpXfer.h"
#include "platform/MessageQueue.h"

namespace ftptest {

namespace fs = std::filesystem;

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

inline std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(size, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen());
    return s;
}

// Files in `dir` whose names contain ".part-": what an interrupted download would leave.
inline std::vector<std::string> PartFiles(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().find(".part-") != std::string::npos)
            found.push_back(e.path());
    }
    return found;
}

// Records every event as a line of text; handlers may be changed by the tests.
struct TRecorder {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::string listing;
    std::vector<std::pair<int32_t, int32_t>> progress;
    std::function<void(std::string&)> rewrite;
    std::function<void(std::string&, std::string&, int32_t, bool&)> loopItem;
    int32_t loopErrorResult = 0;

    void Add(const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex);
        return lines;
    }
    bool Has(const std::string& prefix) {
        for (const auto& l : Lines()) {
            if (l.rfind(prefix, 0) == 0)
                return true;
        }
        return false;
    }
    int Count(const std::string& prefix) {
        int n = 0;
        for (const auto& l : Lines())
            n += l.rfind(prefix, 0) == 0;
        return n;
    }
    void Clear() {
        std::lock_guard lock(mutex);
        lines.clear();
        listing.clear();
        progress.clear();
    }

    ftpxfer::TFtpXferEvents Events() {
        ftpxfer::TFtpXferEvents e;
        e.OnConnected = [this](int32_t code, const std::string& text) {
            Add("Connected " + std::to_string(code) + " " + text);
        };
        e.OnDisconnected = [this] { Add("Disconnected"); };
        e.OnStateChange = [this](int32_t old) { Add("State " + std::to_string(old)); };
        e.OnProgress = [this](int32_t pos, int32_t total) {
            std::lock_guard lock(mutex);
            progress.emplace_back(pos, total);
        };
        e.OnListItems = [this](const std::string& info) {
            Add("ListItems");
            std::lock_guard lock(mutex);
            listing += info;
        };
        e.OnDone = [this](int32_t code, const std::string& text) {
            Add("Done " + std::to_string(code) + (text.empty() ? "" : " " + text));
        };
        e.OnFTPReply = [this](const std::string& command, int16_t code, const std::string& text) {
            Add("Reply " + std::to_string(code) + " [" + command + "] " + text);
        };
        e.OnPreTranslateCommand = [this](std::string& command) {
            Add("Pre " + command.substr(0, command.size() - 2));
            if (rewrite)
                rewrite(command);
        };
        e.OnLoopItem = [this](std::string& local, std::string& remote, int32_t type, bool& skip) {
            Add("Item " + std::to_string(type) + " " + remote);
            if (loopItem)
                loopItem(local, remote, type, skip);
        };
        e.OnLoopError = [this](const std::string&, const std::string& remote, int32_t, int32_t& code,
                               const std::string& text) {
            Add("ItemError " + std::to_string(code) + " " + remote + " " + text);
            code = loopErrorResult;
        };
        return e;
    }
};

// The error code a call throws; 0 when it does not throw.
template <class F>
int32_t CodeOf(F call) {
    try {
        call();
    } catch (const ftpxfer::EFtpXferError& e) {
        return e.Code;
    }
    return 0;
}

}  // namespace ftptest
