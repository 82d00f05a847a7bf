#include "platform/FolderIndex.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

// Folders kept at once; each holds the names of one folder.
constexpr size_t kMaxFolders = 16;

constexpr uint32_t kWatchedEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

class TFolderIndex::TImpl {
  public:
    TImpl() = default;
    ~TImpl() {
        if (events_ >= 0) {
            close(events_);
        }
    }
    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;

    std::optional<std::string> Find(const std::string& dir, const std::string& name) {
        std::lock_guard lock(mutex_);
        // The kernel's reports are asked for with the first look-up: an index that is never used
        // holds no inotify instance.
        if (!started_) {
            started_ = true;
            events_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        }
        ReadEvents();
        TFolder* folder = Current(dir);
        if (folder == nullptr) {
            return std::nullopt;
        }
        folder->LastUse = ++uses_;
        const auto it = folder->Names.find(LowerAscii(name));
        if (it == folder->Names.end() || it->second.empty()) {
            return std::nullopt;
        }
        return *it->second.begin();
    }

  private:
    struct TFolder {
        std::unordered_map<std::string, std::set<std::string>> Names;  // by lower-cased name
        int Watch = -1;                                                // -1: not watched
        timespec Modified{};  // when read; what an unwatched folder is checked by
        uint64_t LastUse = 0;
    };

    // The index of `dir`, read now when it is not kept or no longer up to date.
    TFolder* Current(const std::string& dir) {
        const auto it = folders_.find(dir);
        if (it != folders_.end()) {
            if (it->second.Watch >= 0) {
                return &it->second;
            }
            struct stat st {};
            if (stat(dir.c_str(), &st) == 0 && SameTime(st.st_mtim, it->second.Modified)) {
                return &it->second;
            }
            Forget(dir);
        }
        return Load(dir);
    }

    TFolder* Load(const std::string& dir) {
        if (folders_.size() >= kMaxFolders) {
            Evict();
        }
        TFolder folder;
        // Watched before it is read, so that nothing made in between is missed.
        if (events_ >= 0) {
            folder.Watch = inotify_add_watch(events_, dir.c_str(), kWatchedEvents);
        }
        struct stat st {};
        DIR* d = nullptr;
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (d = opendir(dir.c_str())) == nullptr) {
            Unwatch(folder.Watch);
            return nullptr;
        }
        folder.Modified = st.st_mtim;
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") {
                folder.Names[LowerAscii(name)].insert(name);
            }
        }
        closedir(d);
        const int watch = folder.Watch;
        TFolder& kept = folders_.insert_or_assign(dir, std::move(folder)).first->second;
        if (watch >= 0) {
            watches_[watch].push_back(dir);
        }
        return &kept;
    }

    // Drops a kept folder; its watch goes when no other kept path shares it.
    void Forget(const std::string& dir) {
        const auto it = folders_.find(dir);
        if (it == folders_.end()) {
            return;
        }
        const int watch = it->second.Watch;
        folders_.erase(it);
        const auto w = watches_.find(watch);
        if (w == watches_.end()) {
            return;
        }
        std::erase(w->second, dir);
        if (w->second.empty()) {
            watches_.erase(w);
            inotify_rm_watch(events_, watch);
        }
    }

    // Removes a watch that no kept folder uses (two paths of one folder share one watch).
    void Unwatch(int watch) {
        if (watch >= 0 && watches_.find(watch) == watches_.end()) {
            inotify_rm_watch(events_, watch);
        }
    }

    void Evict() {
        auto oldest = folders_.begin();
        for (auto it = folders_.begin(); it != folders_.end(); ++it) {
            if (it->second.LastUse < oldest->second.LastUse) {
                oldest = it;
            }
        }
        if (oldest != folders_.end()) {
            Forget(std::string(oldest->first));
        }
    }

    void ForgetAll() {
        while (!folders_.empty()) {
            Forget(std::string(folders_.begin()->first));
        }
    }

    void ReadEvents() {
        if (events_ < 0) {
            return;
        }
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = read(events_, buffer, sizeof buffer);
            if (n <= 0) {
                return;  // nothing more to read
            }
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                Apply(*event);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    void Apply(const inotify_event& event) {
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
            // Reports were lost: every folder is read again when next used.
            ForgetAll();
            return;
        }
        const auto w = watches_.find(event.wd);
        if (w == watches_.end()) {
            return;
        }
        const std::vector<std::string> dirs = w->second;
        if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
            // The folder went away or moved: a folder made in its place is read afresh.
            for (const std::string& dir : dirs) {
                Forget(dir);
            }
            return;
        }
        if (event.len == 0) {
            return;
        }
        const std::string name = event.name;  // padded with NULs
        const std::string key = LowerAscii(name);
        for (const std::string& dir : dirs) {
            TFolder& folder = folders_.at(dir);
            if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
                folder.Names[key].insert(name);
            } else if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
                const auto it = folder.Names.find(key);
                if (it != folder.Names.end()) {
                    it->second.erase(name);
                    if (it->second.empty()) {
                        folder.Names.erase(it);
                    }
                }
            }
        }
    }

    std::mutex mutex_;
    bool started_ = false;
    int events_ = -1;
    std::map<std::string, TFolder> folders_;                     // by folder path
    std::unordered_map<int, std::vector<std::string>> watches_;  // watch -> kept paths
    uint64_t uses_ = 0;
};

TFolderIndex::TFolderIndex() : impl_(std::make_unique<TImpl>()) {}

TFolderIndex::~TFolderIndex() = default;

std::optional<std::string> TFolderIndex::Find(const std::string& dir, const std::string& name) {
    return impl_->Find(dir, name);
}

std::optional<std::string> FindEntryIgnoringCase(const std::string& dir, const std::string& name) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return std::nullopt;
    }
    const std::string key = LowerAscii(name);
    std::optional<std::string> found;
    while (const dirent* e = readdir(d)) {
        const std::string entry = e->d_name;
        if (entry != "." && entry != ".." && LowerAscii(entry) == key && (!found || entry < *found)) {
            found = entry;
        }
    }
    closedir(d);
    return found;
}

}  // namespace platform
