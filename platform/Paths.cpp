/*
 * Maps Windows-spelled paths onto Linux folders and provides the path helpers and file operations
 * built on that mapping. NativePath is the centre of it. A path with a drive letter starts at
 * DriveRoot, and each component below it is matched against existing entries without regard to
 * case, through the caller's TFolderIndex when one is passed. FileExists, DirectoryExists,
 * ForceDirectories and the owner-only openers pass their path through NativePath first.
 */
#include "platform/Paths.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/FolderIndex.h"
#include "platform/ProgramNames.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

// With HOME=/home/u and no XDG_DATA_HOME this gives /home/u/.local/share/brannoc; with neither
// variable set, /tmp/brannoc.
std::string DefaultDrivesFolder() {
    std::string home = EnvOr("HOME", "");
    std::string data = EnvOr("XDG_DATA_HOME", home.empty() ? std::string() : home + "/.local/share");
    if (data.empty())
        data = "/tmp";
    return data + "/brannoc";
}

bool HasDriveLetter(const std::string& p) {
    return p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}

// Doubled, leading and trailing separators leave no empty parts, so "\a//b\" gives "a" and "b".
std::vector<std::string> SplitComponents(const std::string& p) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : p) {
        if (IsPathDelimiter(c)) {
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        parts.push_back(cur);
    return parts;
}

// The entry of `dir` whose name equals `name` without regard to case, or `name` itself. With an
// index the folder's names come from it, not from reading the folder for every name.
std::string MatchEntry(const std::string& dir, const std::string& name, TFolderIndex* names) {
    std::error_code ec;
    // One exact lookup comes first, so the folder is listed or the index asked only when the
    // spelling differs; "." and ".." are never looked up. When nothing matches the name stays as
    // given, so a file about to be created keeps the caller's spelling.
    if (name == "." || name == ".." || fs::exists(fs::path(dir) / name, ec))
        return name;
    return (names != nullptr ? names->Find(dir, name) : FindEntryIgnoringCase(dir, name)).value_or(name);
}

}  // namespace

bool IsPathDelimiter(char c) {
    return c == '\\' || c == '/';
}

// The variable takes the upper-case letter and the default folder the lower-case one: 'c' reads
// BRANNOC_DRIVE_C, else <default>/drive_c. Trailing slashes are dropped, but a root of "/" stays.
std::string DriveRoot(char letter) {
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    std::string var = std::string("BRANNOC_DRIVE_") + upper;
    std::string root = EnvOr(var.c_str(), DefaultDrivesFolder() + "/drive_" + lower);
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

std::string NativePath(const std::string& path, TFolderIndex* names) {
    if (!HasDriveLetter(path)) {
        std::string out = path;
        for (char& c : out)
            if (c == '\\')
                c = '/';
        return out;
    }
    std::string out = DriveRoot(path[0]);
    std::vector<std::string> parts = SplitComponents(path.substr(2));
    // Once a component is not an existing folder, nothing below it can be looked up, so later
    // components are appended unchanged: with ProgramData present, "c:\programdata\new\x.txt"
    // gives <root>/ProgramData/new/x.txt.
    bool resolving = true;
    for (const std::string& part : parts) {
        std::string name = resolving ? MatchEntry(out, part, names) : part;
        std::error_code ec;
        if (resolving && !fs::is_directory(fs::path(out) / name, ec))
            resolving = false;
        out += "/" + name;
    }
    // A trailing separator survives as one "/", except for a bare drive such as "C:\", which gives
    // the root alone.
    if (!path.empty() && IsPathDelimiter(path.back()) && !parts.empty())
        out += "/";
    return out;
}

std::string CommonAppDataFolder() {
    return "C:\\ProgramData";
}

std::string ExtractFilePath(const std::string& path) {
    // Scans back from the end; the colon of a drive prefix also ends the folder part, so "C:x.txt"
    // gives "C:", and a name without any separator gives "".
    for (size_t i = path.size(); i > 0; --i)
        if (IsPathDelimiter(path[i - 1]) || (i == 2 && path[1] == ':'))
            return path.substr(0, i);
    return "";
}

std::string ExtractFileName(const std::string& path) {
    return path.substr(ExtractFilePath(path).size());
}

std::string PartFileStem(const std::string& target, size_t suffixLength) {
    constexpr size_t kMaxName = 255;
    const std::string tail = ".part-";
    const size_t slash = target.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // Example: a 300-byte name with suffixLength 10 leaves room for 255 - 6 - 10 = 239 bytes of
    // it, so name, tail and suffix fill exactly 255. When tail and suffix alone reach 255, the
    // name is dropped and only the folder part is kept.
    const size_t room = kMaxName > tail.size() + suffixLength ? kMaxName - tail.size() - suffixLength : 0;
    const size_t nameLength = std::min(target.size() - nameStart, room);
    return target.substr(0, nameStart + nameLength) + tail;
}

std::string ExtractFileExt(const std::string& path) {
    std::string name = ExtractFileName(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
    std::string ext0 = ExtractFileExt(path);
    return path.substr(0, path.size() - ext0.size()) + ext;
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
    if (!path.empty() && IsPathDelimiter(path.back()))
        return path;
    bool windows = HasDriveLetter(path) || path.find('\\') != std::string::npos;
    return path + (windows ? "\\" : "/");
}

bool FileExists(const std::string& path, TFolderIndex* names) {
    std::error_code ec;
    return fs::is_regular_file(NativePath(path, names), ec);
}

bool DirectoryExists(const std::string& path, TFolderIndex* names) {
    std::error_code ec;
    return fs::is_directory(NativePath(path, names), ec);
}

bool ForceDirectories(const std::string& path) {
    std::error_code ec;
    std::string native = NativePath(path);
    // The answer comes from a second check, not from create_directories, which reports false for a
    // folder that already existed.
    fs::create_directories(native, ec);
    return fs::is_directory(native, ec);
}

int OpenOwnerOnly(const std::string& path, int flags) {
    // The 0600 given to open applies only when the file is created, and umask may narrow it;
    // fchmod sets the mode on an existing file too.
    const int fd = ::open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0600);
    if (fd >= 0)
        (void)::fchmod(fd, 0600);  // also a file an older build left readable to all
    return fd;
}

std::FILE* FOpenOwnerOnly(const std::string& path, bool append) {
    const int fd = OpenOwnerOnly(path, append ? O_APPEND : O_TRUNC);
    if (fd < 0)
        return nullptr;
    std::FILE* f = ::fdopen(fd, append ? "ab" : "wb");
    if (!f)
        ::close(fd);
    return f;
}

std::string ExecutablePath() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

std::string ExecutableFolder() {
    return IncludeTrailingPathDelimiter(ExtractFilePath(ExecutablePath()));
}

std::vector<std::string> ComponentLibraryLocations() {
    std::vector<std::string> places;
    for (const char* folder : kSystemFolders)
        places.push_back(std::string(folder) + kComponentLibraryFileName);
    places.push_back(ExecutableFolder() + kComponentLibraryFileName);
    return places;
}

std::string LoadedLibraryPath(const std::string& fileName) {
    // Lines of /proc/self/maps end in the mapped file's path; the path starts at the first "/".
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const size_t slash = line.find('/');
        // The comparison is exact and takes the text after the last "/", so the first mapping of
        // that file name wins.
        if (slash != std::string::npos && ExtractFileName(line) == fileName)
            return line.substr(slash);
    }
    return "";
}

}  // namespace platform
