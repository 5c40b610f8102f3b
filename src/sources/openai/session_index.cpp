#include "sources/openai/session_index.h"

#include "support/posix_compat.h"
#include "support/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#if defined(__linux__)
#include <sys/inotify.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace nuvro::sources {
namespace {

using support::UniqueFd;

constexpr std::string_view kLogPrefix = "rollout-";
constexpr std::string_view kLogSuffix = ".jsonl";
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

struct FileFacts {
    std::int64_t modifiedNs = 0;
    std::uint64_t size = 0;
};

FileFacts factsOf(const struct stat& st) {
    const timespec& t = support::modificationTime(st);
    return {static_cast<std::int64_t>(t.tv_sec) * kNanosPerSecond + t.tv_nsec,
            static_cast<std::uint64_t>(st.st_size)};
}

struct FolderId {
    dev_t device;
    ino_t inode;
    bool operator==(const FolderId&) const = default;
};

std::optional<FolderId> folderId(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return std::nullopt;
    }
    return FolderId{st.st_dev, st.st_ino};
}

// Walks `start` and every folder below it without following links to folders (the start itself
// excepted when `followStart`). `onFolder(path)` runs before a folder's entries are read, so a
// watch placed there misses nothing; `onFile(path, facts)` runs once per session log, from exactly
// one stat.
template <typename OnFolder, typename OnFile>
void walkTree(const std::string& start, bool followStart, OnFolder&& onFolder, OnFile&& onFile) {
    std::vector<std::string> pending{start};
    bool isStart = followStart;
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        onFolder(folder);
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isStart ? 0 : O_NOFOLLOW);
        isStart = false;
        UniqueFd fd(::open(folder.c_str(), flags));
        if (!fd.valid()) {
            continue;
        }
        DirHandle dir(::fdopendir(fd.get()));
        if (!dir) {
            continue;
        }
        fd.release();  // the DIR owns it now
        const int dirFd = ::dirfd(dir.get());
        while (const dirent* entry = ::readdir(dir.get())) {
            const char* name = entry->d_name;
            if (name[0] == '.') {  // hidden entries, "." and ".."
                continue;
            }
            unsigned char type = entry->d_type;
            struct stat st {};
            bool haveStat = false;
            if (type == DT_UNKNOWN) {
                if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    continue;
                }
                haveStat = true;
                type = S_ISDIR(st.st_mode)   ? DT_DIR
                       : S_ISREG(st.st_mode) ? DT_REG
                       : S_ISLNK(st.st_mode) ? DT_LNK
                                             : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                pending.push_back(folder + '/' + name);
                continue;
            }
            if ((type != DT_REG && type != DT_LNK) || !isSessionLogName(name)) {
                continue;
            }
            if (type == DT_LNK || !haveStat) {
                if (::fstatat(dirFd, name, &st, 0) != 0) {
                    continue;
                }
            }
            if (S_ISREG(st.st_mode)) {
                onFile(folder + '/' + name, factsOf(st));
            }
        }
    }
}

std::string normalisedRoot(const std::filesystem::path& root) {
    std::string text = root.string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

SessionFile sessionFile(std::string_view path, const FileFacts& facts) {
    const std::int64_t seconds = facts.modifiedNs / kNanosPerSecond;
    const std::int64_t nanos = facts.modifiedNs % kNanosPerSecond;
    return {std::filesystem::path(path),
            static_cast<double>(seconds) + static_cast<double>(nanos) / 1e9, facts.size};
}

struct OrderKey {
    std::int64_t modifiedNs;
    std::string_view path;  // the key of the file map's node, which never moves
};

struct NewestFirst {
    bool operator()(const OrderKey& a, const OrderKey& b) const {
        if (a.modifiedNs != b.modifiedNs) {
            return a.modifiedNs > b.modifiedNs;
        }
        return a.path < b.path;
    }
};

bool startsWithFolder(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

#if defined(__linux__)
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                     IN_ONLYDIR;
#endif

}  // namespace

bool isSessionLogName(std::string_view name) {
    return name.starts_with(kLogPrefix) && name.ends_with(kLogSuffix) &&
           name.size() >= kLogPrefix.size() + kLogSuffix.size();
}

std::vector<SessionFile> walkSessionFiles(const std::filesystem::path& root) {
    std::vector<std::pair<std::string, FileFacts>> found;
    walkTree(
        normalisedRoot(root), true, [](const std::string&) {},
        [&](std::string path, const FileFacts& facts) {
            found.emplace_back(std::move(path), facts);
        });
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return NewestFirst{}(OrderKey{a.second.modifiedNs, a.first},
                             OrderKey{b.second.modifiedNs, b.first});
    });
    std::vector<SessionFile> files;
    files.reserve(found.size());
    for (const auto& [path, facts] : found) {
        files.push_back(sessionFile(path, facts));
    }
    return files;
}

struct SessionIndex::Impl {
    SessionIndexOptions options;
    Counters counters;
    std::string root;
    bool walked = false;
    std::optional<FolderId> rootId;
    double lastWalk = 0;
    std::map<std::string, FileFacts, std::less<>> files;
    std::set<OrderKey, NewestFirst> order;
#if defined(__linux__)
    UniqueFd notify;
    std::unordered_map<int, std::string> folderOfWatch;
    std::map<std::string, int, std::less<>> watchOfFolder;
#endif

    void put(std::string path, const FileFacts& facts) {
        auto [it, inserted] = files.try_emplace(std::move(path), facts);
        if (!inserted) {
            order.erase(OrderKey{it->second.modifiedNs, it->first});
            it->second = facts;
        }
        order.insert(OrderKey{facts.modifiedNs, it->first});
    }

    void erase(std::string_view path) {
        const auto it = files.find(path);
        if (it != files.end()) {
            order.erase(OrderKey{it->second.modifiedNs, it->first});
            files.erase(it);
        }
    }

    void fullWalk(double now) {
        files.clear();
        order.clear();
        ++counters.fullWalks;
        lastWalk = now;
        walked = true;
        rootId = folderId(root);
#if defined(__linux__)
        folderOfWatch.clear();
        watchOfFolder.clear();
        notify.reset(options.watch ? ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1);
#endif
        if (rootId) {
            walkFolder(root);
        }
    }

    void walkFolder(const std::string& folder) {
        walkTree(
            folder, folder == root, [&](const std::string& path) { watch(path); },
            [&](std::string path, const FileFacts& facts) {
                ++counters.stats;
                put(std::move(path), facts);
            });
    }

#if defined(__linux__)
    bool watching() const {
        return notify.valid();
    }

    void watch(const std::string& folder) {
        if (!notify.valid()) {
            return;
        }
        const std::uint32_t mask = kWatchMask | (folder == root ? 0 : IN_DONT_FOLLOW);
        const int wd = ::inotify_add_watch(notify.get(), folder.c_str(), mask);
        if (wd < 0) {
            if (errno == ENOENT || errno == ENOTDIR || errno == EACCES) {
                return;  // gone or unreadable: the walk cannot list it either
            }
            // Out of watches (or memory): follow the tree by walking it on every refresh.
            notify.reset();
            folderOfWatch.clear();
            watchOfFolder.clear();
            return;
        }
        // A folder moved inside the tree keeps its watch; the old path must not linger.
        if (const auto old = folderOfWatch.find(wd); old != folderOfWatch.end()) {
            watchOfFolder.erase(old->second);
        }
        folderOfWatch[wd] = folder;
        watchOfFolder[folder] = wd;
    }

    // Forgets `folder` and everything below it.
    void dropFolder(const std::string& folder) {
        const std::string below = folder + '/';
        for (auto it = files.lower_bound(below);
             it != files.end() && std::string_view(it->first).starts_with(below);) {
            order.erase(OrderKey{it->second.modifiedNs, it->first});
            it = files.erase(it);
        }
        const auto forget = [&](auto it) {
            ::inotify_rm_watch(notify.get(), it->second);
            folderOfWatch.erase(it->second);
            return watchOfFolder.erase(it);
        };
        if (const auto self = watchOfFolder.find(folder); self != watchOfFolder.end()) {
            forget(self);
        }
        for (auto it = watchOfFolder.lower_bound(below);
             it != watchOfFolder.end() && std::string_view(it->first).starts_with(below);) {
            it = forget(it);
        }
    }

    void restat(const std::string& path) {
        const auto slash = path.rfind('/');
        const bool inTree =
            slash != std::string::npos &&
            watchOfFolder.find(std::string_view(path).substr(0, slash)) != watchOfFolder.end();
        struct stat st {};
        ++counters.stats;
        if (inTree && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            put(path, factsOf(st));
        } else {
            erase(path);
        }
    }

    // Applies the queued notifications. False when they cannot be trusted (overflow, the root
    // went away, a read error): the caller then walks the whole tree.
    bool drain() {
        alignas(inotify_event) char buffer[64 * 1024];
        std::vector<std::string> newFolders;
        std::vector<std::string> touched;
        for (;;) {
            const ssize_t n = ::read(notify.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            }
            if (n <= 0) {
                return false;
            }
            for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(n);) {
                inotify_event event;
                std::memcpy(&event, buffer + at, sizeof event);
                const char* name = buffer + at + sizeof event;
                at += sizeof event + event.len;
                ++counters.events;
                if (event.mask & IN_Q_OVERFLOW) {
                    return false;
                }
                if (!apply(event, std::string_view(name, ::strnlen(name, event.len)), newFolders,
                           touched)) {
                    return false;
                }
            }
        }

        // Newly seen folders are walked whole: files made in them before their watch existed
        // have sent nothing. A folder inside another new one is covered by that walk.
        std::sort(newFolders.begin(), newFolders.end());
        const std::string* lastWalked = nullptr;
        for (const std::string& folder : newFolders) {
            if (lastWalked && (folder == *lastWalked || startsWithFolder(folder, *lastWalked))) {
                continue;
            }
            dropFolder(folder);
            walkFolder(folder);
            lastWalked = &folder;
        }
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        for (const std::string& path : touched) {
            restat(path);
        }
        return true;
    }

    bool apply(const inotify_event& event, std::string_view name,
               std::vector<std::string>& newFolders, std::vector<std::string>& touched) {
        const auto watched = folderOfWatch.find(event.wd);
        if (watched == folderOfWatch.end()) {
            return true;  // a watch already dropped
        }
        const std::string folder = watched->second;
        if (event.mask & IN_IGNORED) {
            if (const auto it = watchOfFolder.find(folder);
                it != watchOfFolder.end() && it->second == event.wd) {
                watchOfFolder.erase(it);
            }
            folderOfWatch.erase(watched);
            return folder != root;
        }
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            // A folder below the root is handled through its parent's event.
            return folder != root;
        }
        if (name.empty() || name.front() == '.') {
            return true;
        }
        std::string path = folder + '/';
        path += name;
        if (event.mask & IN_ISDIR) {
            if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
                dropFolder(path);
            }
            if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
                newFolders.push_back(std::move(path));
            }
        } else if (isSessionLogName(name)) {
            touched.push_back(std::move(path));
        }
        return true;
    }
#else
    bool watching() const {
        return false;
    }
    void watch(const std::string&) {}
#endif
};

SessionIndex::SessionIndex(SessionIndexOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
}

SessionIndex::~SessionIndex() = default;

void SessionIndex::refresh(const std::filesystem::path& root, double now) {
    Impl& d = *impl_;
    std::string wanted = normalisedRoot(root);
    if (!d.walked || wanted != d.root) {
        d.root = std::move(wanted);
        d.fullWalk(now);
        return;
    }
    const auto id = folderId(d.root);
    if (id != d.rootId) {
        d.fullWalk(now);
        return;
    }
    if (!id) {
        return;  // still no folder: nothing to list
    }
#if defined(__linux__)
    const bool due = now - d.lastWalk >= d.options.fullWalkEvery || now < d.lastWalk;
    if (!d.watching() || due || !d.drain()) {
        d.fullWalk(now);
    }
#else
    d.fullWalk(now);
#endif
}

std::vector<SessionFile> SessionIndex::newest(std::size_t count) const {
    std::vector<SessionFile> result;
    result.reserve(std::min(count, impl_->order.size()));
    for (auto it = impl_->order.begin(); it != impl_->order.end() && result.size() < count; ++it) {
        result.push_back(sessionFile(it->path, impl_->files.find(it->path)->second));
    }
    return result;
}

bool SessionIndex::watching() const {
    return impl_->watching();
}

const SessionIndex::Counters& SessionIndex::counters() const {
    return impl_->counters;
}

}  // namespace nuvro::sources
