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
#include "ftpxfer/FtpXferErrors.h"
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

// Many files downloaded by GetFiles, whose syncs and renames run behind the transfers: whatever ends
// the operation, a file is in place exactly when its end (OnDone) was reported, whole, and no
// temporary file is left. `remoteOnDisk` is the server's folder `remote` as seen from here;
// `localFileCode` the protocol's code for a local file that cannot be written.
inline void CheckDownloadCommits(ftpxfer::IFtpXfer& ftp, TRecorder& rec, const std::string& remoteOnDisk,
                                 const std::string& remote, const fs::path& localBase,
                                 int32_t localFileCode) {
    constexpr int kFiles = 100;  // more than wait for the disk at a time
    fs::create_directories(remoteOnDisk);
    for (int i = 0; i < kFiles; ++i)
        WriteFile(remoteOnDisk + "/f" + std::to_string(i) + ".bin", RandomBytes(3000 + i, i));
    struct TCase {
        const char* name;
        int takenItem;  // this item's target name becomes a folder while the next item is announced
        int32_t loopAnswer;
        int abortItem;  // Abort() from this item's OnLoopItem
        int32_t code;
    };
    const TCase cases[] = {
        {"all arrive", -1, 0, -1, 0},
        {"a target taken by a folder fails that item only", 10, 0, -1, 0},
        {"a target taken by a folder ends the operation", 10, localFileCode, -1, localFileCode},
        {"abort half-way", -1, 0, 50, ftpxfer::ERR_ABORTED},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path local = localBase / ("commits-" + std::to_string(&c - cases));
        std::vector<std::string> items;
        rec.Clear();
        rec.loopErrorResult = c.loopAnswer;
        rec.loopItem = [&](std::string& l, std::string&, int32_t, bool&) {
            items.push_back(l);
            if (c.takenItem >= 0 && static_cast<int>(items.size()) == c.takenItem + 2)
                fs::create_directory(items[c.takenItem]);
            if (c.abortItem >= 0 && static_cast<int>(items.size()) == c.abortItem + 1)
                ftp.Abort();
        };
        EXPECT_EQ(CodeOf([&] { ftp.GetFiles(local.string(), remote, 1); }), c.code);
        rec.loopItem = nullptr;
        rec.loopErrorResult = 0;
        EXPECT_TRUE(PartFiles(local.string()).empty());
        int inPlace = 0;
        for (const auto& e : fs::directory_iterator(local)) {
            if (!e.is_regular_file())
                continue;
            ++inPlace;
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(ReadFile(e.path()) == ReadFile(remoteOnDisk + "/" + name)) << name << " differs";
        }
        EXPECT_EQ(inPlace, rec.Count("Done 0"));
        if (c.code == 0) {
            EXPECT_EQ(inPlace, kFiles - (c.takenItem >= 0 ? 1 : 0));
        } else {
            EXPECT_LT(inPlace, kFiles);
        }
        if (c.takenItem >= 0) {
            EXPECT_TRUE(fs::is_directory(items[c.takenItem]));
            EXPECT_EQ(rec.Count("ItemError " + std::to_string(localFileCode)), 1);
        }
    }
}

// Single downloads in a batch (GetFile returns once the data is in, SettleGetBatch puts the files in
// place): a file is reported placed only once it is whole in place, in the order fetched; the first
// file that cannot be put in place ends the batch there with its error and nothing after it is put
// in place; closing the batch drops what is not in place. No temporary file is left.
inline void CheckGetBatch(ftpxfer::IFtpXfer& ftp, TRecorder& rec, const std::string& remoteOnDisk,
                          const std::string& remote, const fs::path& localBase, int32_t localFileCode) {
    constexpr int kFiles = 40;  // more than wait for the disk at a time
    fs::create_directories(remoteOnDisk);
    for (int i = 0; i < kFiles; ++i)
        WriteFile(remoteOnDisk + "/b" + std::to_string(i) + ".bin", RandomBytes(2000 + i, 100 + i));
    enum class End { Settle, Close };
    struct TCase {
        const char* name;
        int settledUpTo;  // SettleGetBatch(false) after each GetFile before this item
        int takenItem;    // this item's target becomes a folder once its data is in
        End end;
        int32_t code;
        int placed;
    };
    const TCase cases[] = {
        {"all arrive", kFiles, -1, End::Settle, 0, kFiles},
        {"a target taken by a folder ends the batch there", 5, 6, End::Settle, localFileCode, 6},
        {"closing drops what is not in place", 0, -1, End::Close, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path local = localBase / ("batch-" + std::to_string(&c - cases));
        fs::create_directories(local);
        auto name = [](int i) { return "b" + std::to_string(i) + ".bin"; };
        int placed = 0;
        const std::function<void()> onPlaced = [&] {
            // In place and whole when reported, in the order fetched.
            const std::string n = name(placed++);
            EXPECT_TRUE(ReadFile(local / n) == ReadFile(remoteOnDisk + "/" + n)) << n;
        };
        rec.Clear();
        ASSERT_TRUE(ftp.BeginGetBatch());
        for (int i = 0; i < kFiles; ++i) {
            ftp.GetFile((local / name(i)).string(), remote + "/" + name(i));
            if (i == c.takenItem)
                fs::create_directory(local / name(i));
            if (i < c.settledUpTo)
                ftp.SettleGetBatch(false, onPlaced);
        }
        if (c.end == End::Settle) {
            EXPECT_EQ(CodeOf([&] { ftp.SettleGetBatch(true, onPlaced); }), c.code);
        }
        ftp.EndGetBatch();
        ftp.SettleGetBatch(true, onPlaced);  // nothing left, nothing reported
        EXPECT_EQ(placed, c.placed);
        EXPECT_EQ(rec.Count("Done 0"), c.placed);
        EXPECT_EQ(rec.Count("Done " + std::to_string(localFileCode)), c.code != 0 ? 1 : 0);
        for (int i = 0; i < kFiles; ++i) {
            EXPECT_EQ(fs::is_regular_file(local / name(i)), i < c.placed) << name(i);
        }
        if (c.takenItem >= 0) {
            EXPECT_TRUE(fs::is_directory(local / name(c.takenItem)));
        }
        EXPECT_TRUE(PartFiles(local.string()).empty());
    }
}

}  // namespace ftptest
