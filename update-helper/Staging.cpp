/*
 * Makes, empties and removes the private folders a package is copied into, and clears those left
 * by runs that died. The flock on a folder is what marks it as in use: make takes it and keeps it
 * through Folder::fd, sweep passes over folders it cannot lock, and the kernel drops it when its
 * holder dies.
 */
#include "Staging.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Staging {

namespace {

bool ours(const char* name) {
    const std::size_t n = std::strlen(prefix);
    // mkdtemp replaces the six X's after the prefix, so the length must be exactly six more.
    return std::strncmp(name, prefix, n) == 0 && std::strlen(name) == n + 6;
}

// Unlinks what the folder holds (a staging folder holds files only).
void empty(int folder) {
    // closedir closes the descriptor it was given, so it gets a duplicate and the caller's stays
    // open, with its lock. The two share a read position, hence the rewind.
    const int listing = ::dup(folder);
    if (listing < 0) return;
    DIR* d = ::fdopendir(listing);
    if (!d) {
        ::close(listing);
        return;
    }
    ::rewinddir(d);
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        ::unlinkat(folder, e->d_name, 0);
    }
    ::closedir(d);
}

}  // namespace

int sweep(const std::string& base) {
    const int dir = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return 0;
    const int listing = ::dup(dir);
    DIR* d = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!d) {
        if (listing >= 0) ::close(listing);
        ::close(dir);
        return 0;
    }
    int removed = 0;
    while (const dirent* e = ::readdir(d)) {
        if (!ours(e->d_name)) continue;
        // Opened relative to `dir` and without following links, so a symbolic link with a matching
        // name is passed over.
        const int folder = ::openat(dir, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) continue;
        struct stat st {};
        // Only a folder this user made, and only when no run holds it.
        if (::fstat(folder, &st) == 0 && st.st_uid == ::geteuid() && ::flock(folder, LOCK_EX | LOCK_NB) == 0) {
            empty(folder);
            // Removed while the lock is still held, so a make waiting for it finds the link count
            // at zero and tries again.
            if (::unlinkat(dir, e->d_name, AT_REMOVEDIR) == 0) ++removed;
        }
        ::close(folder);
    }
    ::closedir(d);
    ::close(dir);
    return removed;
}

std::optional<Folder> make(const std::string& base, std::string& error) {
    // Another run's sweep may take a folder between its making and its lock;
    // a folder found removed once locked is made anew.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // mkdtemp writes the chosen name into this string, so each attempt needs a fresh template.
        std::string path = base + "/" + prefix + "XXXXXX";
        if (!::mkdtemp(path.data())) {
            error = std::strerror(errno);
            return std::nullopt;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0 && ::fchmod(fd, 0700) == 0)
            return Folder{path, fd};
        ::close(fd);
    }
    error = "its folder was taken away";
    return std::nullopt;
}

// Folder has no destructor, so whoever called make must call this. The folder goes before its lock
// does, and the -1 makes a second call do nothing.
void remove(Folder& folder) {
    if (folder.fd < 0) return;
    empty(folder.fd);
    ::rmdir(folder.path.c_str());
    ::close(folder.fd);
    folder.fd = -1;
}

}  // namespace Staging
