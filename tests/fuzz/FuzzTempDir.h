// A private folder for the targets that need files, made on first use and removed when the fuzzer
// ends (libFuzzer ends through exit).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline const std::string& FuzzTempDir() {
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "brannoc_fuzz_XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return pattern;
    }();
    static const bool removed = [] {
        return std::atexit([] {
                   std::error_code ec;
                   std::filesystem::remove_all(FuzzTempDir(), ec);
               }) == 0;
    }();
    (void)removed;
    return dir;
}
