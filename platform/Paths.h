// Windows places as the program names them ("C:\ProgramData\Quenlar\WebEngine\", "c:\qnFTPStatus.txt")
// and the Linux folders that stand for them. The program keeps the Windows spelling everywhere; every
// file it opens goes through NativePath, the one place where that spelling is mapped.
//
//  - Drive C: is the folder named by BRANNOC_DRIVE_C, by default $XDG_DATA_HOME/brannoc/drive_c
//    (~/.local/share/brannoc/drive_c). Another drive letter X: is BRANNOC_DRIVE_X, by default the
//    folder drive_x beside the default drive C.
//  - "\" and "/" both separate folders; below a drive, names are matched without regard to case the
//    way Windows does, so "c:\programdata" finds an existing "ProgramData".
//  - Paths without a drive letter (Linux paths, relative paths) are left as they are, but for "\".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace platform {

bool IsPathDelimiter(char c);

// The folder that stands for a drive letter (no trailing "/").
std::string DriveRoot(char letter);

class TFolderIndex;

// The Linux path for a path in either spelling. Names below a drive are looked up in `names` when
// given (one read of each folder, kept current), else by reading their folder.
std::string NativePath(const std::string& path, TFolderIndex* names = nullptr);

// The common application-data folder, in Windows spelling: "C:\ProgramData".
std::string CommonAppDataFolder();

// Path helpers that accept both separators, in the manner of the Windows class library.
std::string ExtractFilePath(const std::string& path);  // up to and including the last separator
std::string ExtractFileName(const std::string& path);  // after the last separator
std::string ExtractFileExt(const std::string& path);   // from the last "." of the name, "" without one
std::string ChangeFileExt(const std::string& path, const std::string& ext);
// Adds a separator unless the path already ends in one: "\" for Windows-spelled paths, "/" otherwise.
std::string IncludeTrailingPathDelimiter(const std::string& path);

// The start of a temporary file's name beside `target` (a Linux path): the target followed by ".part-",
// with the target's name shortened so that `suffixLength` more bytes still fit the 255 bytes a file
// name may have. Targets with long names then get a temporary file too.
std::string PartFileStem(const std::string& target, size_t suffixLength);

// File-system queries and actions through NativePath (`names` as there).
// A regular file (or a link to one).
bool FileExists(const std::string& path, TFolderIndex* names = nullptr);
// A folder (or a link to one).
bool DirectoryExists(const std::string& path, TFolderIndex* names = nullptr);
// Creates every missing folder; true when it exists.
bool ForceDirectories(const std::string& path);

// Opens a log or dump file for writing, readable and writable by its owner only; an existing file is
// restricted the same way. `flags` adds O_TRUNC or O_APPEND. A descriptor, or -1 with errno set.
int OpenOwnerOnly(const std::string& path, int flags);
// The same as a stream: emptied first, or appended to.
std::FILE* FOpenOwnerOnly(const std::string& path, bool append);

// Full path of the running executable, and its folder with a trailing "/".
std::string ExecutablePath();
std::string ExecutableFolder();

// Where the engine looks for the FTP component library, in order: the system folders where the
// updater installs it (kSystemFolders, on the mapped drive C:), then beside the running executable.
std::vector<std::string> ComponentLibraryLocations();

// The file of the loaded library named `fileName` (such as "libftpxfer.so") as the process has it
// mapped, or "" when none is.
std::string LoadedLibraryPath(const std::string& fileName);

}  // namespace platform
