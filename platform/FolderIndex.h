// The names of a folder by their case-insensitive spelling, kept per folder, so that resolving a
// name without regard to case (the way Windows matches names, see NativePath) does not read the
// whole folder again for every file: a download of many new files into a large folder would read
// that folder once per file.
//
// A folder is read once, when a name is first looked up in it; from then on the kernel reports
// every name created, removed or renamed in it (inotify), so files that appear during the run,
// made by this process or any other, are found without reading the folder again. A folder that
// cannot be watched is read again whenever its modification time has changed. A bounded number of
// folders is kept, the least recently used giving way. Every thread may use it.
//
// An index belongs to whoever resolves many names in a row: a run's script thread, and the FTP
// component object for its transfers. It is no process-wide cache; a name resolved without one
// reads its folder (FindEntryIgnoringCase).
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform {

class TFolderIndex {
  public:
    TFolderIndex();
    ~TFolderIndex();
    TFolderIndex(const TFolderIndex&) = delete;
    TFolderIndex& operator=(const TFolderIndex&) = delete;

    // The name of an entry of the folder `dir` (a Linux path) that equals `name` without regard to
    // the case of A to Z; when several do, the smallest of them. Nothing when none does or the
    // folder cannot be read.
    std::optional<std::string> Find(const std::string& dir, const std::string& name);

  private:
    class TImpl;
    std::unique_ptr<TImpl> impl_;
};

// The same answer as TFolderIndex::Find, read from the folder itself now.
std::optional<std::string> FindEntryIgnoringCase(const std::string& dir, const std::string& name);

}  // namespace platform
