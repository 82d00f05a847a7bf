// Version information of an executable, the Linux stand-in for a Windows version resource: the program
// embeds a section ".brannoc_verinfo" of "Name=Value" entries, each ended by a NUL byte, and the window
// reads it back from the file on disk.
#pragma once

#include <string>

// Embeds the version information; use once, at namespace scope, in the program body.
#define BRANNOC_EMBED_VERSION_INFO(fileVersion)                                                       \
    extern "C" __attribute__((section(".brannoc_verinfo"), used)) const char brannoc_version_info[] = \
        "StringFileInfo\\040904E4\\FileVersion=" fileVersion "\0"

namespace brannoc {

// The raw version information of the executable at `path`: the section's bytes, empty when the file
// cannot be read, is no ELF file or has no such section.
std::string ReadVersionInfo(const std::string& path);

// The value named `query` in the version information, or nothing.
bool QueryVersionValue(const std::string& info, const std::string& query, std::string& value);

// "No version information found" when the executable has none; the FileVersion text of the
// US English, Windows-1252 table; empty when that table has no FileVersion.
std::string GetFileVersionText(const std::string& path);
std::string GetFileVersionText();  // of the running executable

}  // namespace brannoc
