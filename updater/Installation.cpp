#include "updater/Installation.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/Paths.h"
#include "platform/ProgramNames.h"

namespace fs = std::filesystem;

namespace ostrevik {
namespace {

[[noreturn]] void Fail(const std::string& message) {
    throw std::runtime_error(message);
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Makes one folder level; whether it exists is tested afterwards by the caller.
void CreateDir(const std::string& path) {
    std::error_code ec;
    fs::create_directory(platform::NativePath(path), ec);
}

bool MatchMask(const char* mask, const char* name) {
    for (; *mask; ++mask, ++name) {
        if (*mask == '*') {
            for (const char* rest = name;; ++rest) {
                if (MatchMask(mask + 1, rest))
                    return true;
                if (!*rest)
                    return false;
            }
        }
        if (!*name)
            return false;
        if (*mask != '?' && std::toupper(static_cast<unsigned char>(*mask)) !=
                                std::toupper(static_cast<unsigned char>(*name)))
            return false;
    }
    return !*name;
}

std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string TodayText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return BackupDateText(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
    return (folder.empty() ? std::string("\\") : platform::IncludeTrailingPathDelimiter(folder)) + name;
}

std::string BackupDateText(int year, int month, int day) {
    return std::to_string(year) + std::to_string(month) + std::to_string(day);
}

std::vector<std::string> FindFiles(const std::string& pattern) {
    std::string mask = platform::ExtractFileName(pattern);
    if (mask == "*.*")
        mask = "*";  // as on Windows, also names without an extension
    std::vector<std::string> names;
    std::error_code ec;
    const std::string folder = platform::NativePath(platform::ExtractFilePath(pattern));
    for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code fec;
        if (name.empty() || name[0] == '.' || !fs::is_regular_file(it->path(), fec))
            continue;
        if (MatchMask(mask.c_str(), name.c_str()))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return Upper(a) < Upper(b); });
    return names;
}

void CopySingleFile(TConsole& console, const std::string& sourcePath, const std::string& targetPath) {
    console.WriteLine("Copying file: " + sourcePath);
    console.WriteLine("to: " + targetPath);
    // The copy goes to a hidden name beside the target and is renamed over it only when complete.
    const fs::path target = platform::NativePath(targetPath);
    const fs::path temp = target.parent_path() /
                          (".~" + target.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
    std::error_code ec;
    bool ok = fs::copy_file(platform::NativePath(sourcePath), temp, fs::copy_options::overwrite_existing, ec);
    if (ok) {
        fs::rename(temp, target, ec);
        ok = !ec;
    }
    if (!ok) {
        std::error_code ignored;
        fs::remove(temp, ignored);
    }
    if (!ok || !platform::FileExists(targetPath))
        Fail("CopyFiles - failed to copy file");
    console.WriteLine("Success\r\n");
}

void CopyFiles(TConsole& console, const std::string& source, const std::string& mask,
               const std::string& destination, const std::string& alternative, const std::string& prefix) {
    if (!platform::DirectoryExists(source))
        Fail("CopyFiles - Could not find source dir: " + source);
    const std::vector<std::string> names = FindFiles(source + mask);
    if (!platform::DirectoryExists(destination))
        CreateDir(destination);
    if (platform::DirectoryExists(destination)) {
        for (const std::string& name : names)
            CopySingleFile(console, JoinPath(source, name), JoinPath(destination, name));
    } else if (platform::DirectoryExists(alternative)) {
        for (const std::string& name : names)
            CopySingleFile(console, JoinPath(source, name), JoinPath(alternative, prefix + name));
    } else {
        console.WriteLine("Failed to copy " + mask + " files from " + source);
    }
}

void VerifyInstallation(TRunState& state, TConsole& console) {
    console.WriteLine("Verifying installation...");
    const std::string candidates[] = {
        JoinPath(Env("PROGRAMDATA"), "Quenlar\\"),
        "C:\\ProgramData\\Quenlar\\",
        JoinPath(Env("APPDATA"), "Quenlar\\"),
        "C:\\Documents and Settings\\All Users\\Application Data\\Quenlar\\",
    };
    std::string found;
    for (const std::string& candidate : candidates) {
        console.WriteLine("Checking program data folder at: " + candidate);
        if (platform::DirectoryExists(candidate)) {
            found = candidate;
            break;
        }
    }
    if (found.empty())
        Fail("Could not find program data folder: " + candidates[3]);
    state.ProgramDataDir = found;
    console.WriteLine("Found program data folder at: " + state.ProgramDataDir);

    // The 32-bit system folder comes first.
    const std::string library = platform::kComponentLibraryFileName;
    state.CryptoLibraryPath.clear();
    for (const char* folder : platform::kSystemFolders) {
        const std::string candidate = folder + library;
        console.WriteLine("Checking for crypto library at: " + candidate);
        if (platform::FileExists(candidate)) {
            state.CryptoLibraryPath = candidate;
            break;
        }
    }
    if (state.CryptoLibraryPath.empty())
        Fail("Could not find crypto library: " + library);
    console.WriteLine("Found crypto library at: " + state.CryptoLibraryPath);

    const std::string engineDir = state.ProgramDataDir + "WebEngine\\";
    if (!platform::DirectoryExists(engineDir))
        Fail("Could not find web engine folder: " + engineDir);
    console.WriteLine("Web engine folder found at: " + engineDir);
    const std::string scriptsDir = state.ProgramDataDir + "WebEngine\\Scripts\\";
    if (!platform::DirectoryExists(scriptsDir))
        Fail("Could not find web scripts folder: " + scriptsDir);
    console.WriteLine("Web scripts folder found at: " + scriptsDir);

    std::error_code ec;
    state.NewEngineDir = platform::IncludeTrailingPathDelimiter(fs::current_path(ec).string());
    const std::string newEngine = state.NewEngineDir + platform::kEngineFileName;
    if (!platform::FileExists(newEngine))
        Fail("Could not find the new engine: " + newEngine);
    console.WriteLine("New engine found at: " + newEngine);
    const std::string newLibrary = state.NewEngineDir + library;
    if (!platform::FileExists(newLibrary))
        Fail("Could not find the new crypto library: " + newLibrary);
    console.WriteLine("New crypto library found at: " + newLibrary);
    console.WriteLine("Installation verified.\r\n");
}

void BackupFiles(TRunState& state, TConsole& console) {
    console.WriteLine("============= Starting File Backup =============");
    state.BackupDir = state.ProgramDataDir + "Backup\\";
    CreateDir(state.BackupDir);
    if (platform::DirectoryExists(state.BackupDir)) {
        state.BackupDatePrefix = TodayText() + "\\";
        const std::string dated = JoinPath(state.BackupDir, state.BackupDatePrefix);
        CreateDir(dated);
        if (platform::DirectoryExists(dated)) {
            state.BackupDir = dated;
            state.BackupDatePrefix.clear();
        }
    } else {
        console.WriteLine("ERROR - Could not create backup folder: " + state.BackupDir);
        console.WriteLine("Enter a backup path (leave empty to continue without backing up): ");
        // The end of the input counts as an empty answer.
        const std::string answer = console.ReadLine().value_or("");
        state.BackupDir = answer.empty() ? std::string() : platform::IncludeTrailingPathDelimiter(answer);
        state.BackupDatePrefix.clear();
        if (!platform::DirectoryExists(state.BackupDir)) {
            console.WriteLine("Continue without backing up? [y,n]: ");
            const std::string yes = console.ReadLine().value_or("");
            if (yes.empty() || (yes[0] != 'y' && yes[0] != 'Y'))
                Fail("Canceled by user - could not back up existing files");
        }
    }
    if (!platform::DirectoryExists(state.BackupDir))
        return;  // going on without a backup

    console.WriteLine("Backing up existing files to: " + state.BackupDir);
    CopyFiles(console, state.ProgramDataDir + "WebEngine\\", "*.*", state.BackupDir + "WebEngine\\",
              state.BackupDir, state.BackupDatePrefix + "WEBENGINE_");
    CopyFiles(console, platform::ExtractFilePath(state.CryptoLibraryPath),
              platform::ExtractFileName(state.CryptoLibraryPath), state.BackupDir + "WebEngine\\",
              state.BackupDir, state.BackupDatePrefix + "WEBENGINE_");
    CopyFiles(console, state.ProgramDataDir + "WebEngine\\Scripts\\", "*.*",
              state.BackupDir + "WebEngine\\Scripts\\", state.BackupDir, state.BackupDatePrefix + "SCRIPTS_");
}

void UpdateEngine(TRunState& state, TConsole& console) {
    console.WriteLine("============= Starting Engine Update =============");
    console.WriteLine("Copying web engine to: " + state.ProgramDataDir);
    CopyFiles(console, state.NewEngineDir, platform::kEngineFileName, state.ProgramDataDir + "WebEngine\\",
              state.ProgramDataDir, "WEBENGINE_");
    console.WriteLine("Copying crypto library to: " + state.CryptoLibraryPath);
    CopyFiles(console, state.NewEngineDir, platform::kComponentLibraryFileName,
              platform::ExtractFilePath(state.CryptoLibraryPath), state.ProgramDataDir, "WEBENGINE_");
}

}  // namespace ostrevik
