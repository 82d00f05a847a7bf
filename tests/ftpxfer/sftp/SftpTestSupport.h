// What the SFTP session tests share: the one sshd of the test program (started by its environment in
// SftpSessionTest.cpp), local and remote paths under it, test data and a recorder of the callbacks.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ftpxfer/FtpXferErrors.h"
#include "ftpxfer/SftpSession.h"
#include "tests/fixtures/sshd_fixture.h"

namespace sftptest {

using namespace ftpxfer;

extern testfx::TSshdServer* gSshd;

inline std::string Remote(const std::string& name) {
    return gSshd->RemoteDir() + "/" + name;
}

inline std::string LocalDir() {
    const std::string d = gSshd->Dir() + "/local";
    mkdir(d.c_str(), 0755);
    return d;
}
inline std::string Local(const std::string& name) {
    return LocalDir() + "/" + name;
}

inline bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Names in a folder holding ".part-": what a transfer left behind.
inline std::vector<std::string> Leftovers(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (std::string(e->d_name).find(".part-") != std::string::npos)
                out.push_back(e->d_name);
        }
        closedir(d);
    }
    return out;
}

// Binary content with every byte value, not repeating on block boundaries.
inline std::string Pattern(size_t size, uint64_t seed = 88172645463325252ull) {
    std::string s(size, '\0');
    uint64_t x = seed;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        s[i] = static_cast<char>(x);
    }
    return s;
}

inline TSftpSettings BaseSettings() {
    TSftpSettings s;
    s.Host = gSshd->Host();
    s.Port = gSshd->Port();
    s.Login = gSshd->User();
    s.Password = gSshd->Password();
    s.TimeoutSeconds = 20;
    return s;
}

struct TTrace {
    std::vector<std::string> lines;  // "> CMD" and "< code text"
    std::vector<std::pair<int64_t, int64_t>> progress;
    TSftpCallbacks Callbacks() {
        TSftpCallbacks cb;
        cb.OnCommand = [this](const std::string& c) { lines.push_back("> " + c); };
        cb.OnReply = [this](const std::string&, int16_t code, const std::string& text) {
            lines.push_back("< " + std::to_string(code) + " " + text);
        };
        cb.OnProgress = [this](int64_t pos, int64_t total, int64_t) { progress.emplace_back(pos, total); };
        return cb;
    }
};

inline int32_t ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EFtpXferError& e) {
        return e.Code;
    }
    return 0;
}

}  // namespace sftptest
