// The file names under which the Windows program's files exist on this system. The updater copies
// these in place of "Brannoc.exe" and "ftpxfer.dll".
#pragma once

namespace platform {

// The transfer engine's executable ("Brannoc.exe" on Windows).
inline constexpr const char* kEngineFileName = "Brannoc";
// The FTP component library ("ftpxfer.dll" on Windows).
inline constexpr const char* kComponentLibraryFileName = "libftpxfer.so";

// The system folders that hold the installed component library, in the order both programs look
// there: the 32-bit folder first. The updater checks for the library and replaces it in the first
// one that has it; the engine loads it from there (see ComponentLibraryLocations in Paths.h).
inline constexpr const char* kSystemFolders[] = {"C:\\Windows\\SysWOW64\\", "C:\\Windows\\System32\\"};

}  // namespace platform
