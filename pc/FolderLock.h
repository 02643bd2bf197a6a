#pragma once
// One run at a time on a program folder: a lock file ("kavro-pc.lock") in
// the folder, held with flock for the life of the run, so a second run on
// the same folder can be refused before it loads files it would save over
// the first run's changes. The lock goes with the process, however it ends.

#include <filesystem>
#include <memory>

namespace pc {

class FolderLock {
public:
    enum class Outcome : unsigned char { Held, HeldElsewhere, NotPossible };

    // Takes the lock. NotPossible: the folder cannot hold a lock file (a
    // read-only folder, where nothing can be saved over anyway).
    static Outcome take(const std::filesystem::path& folder, std::unique_ptr<FolderLock>& lock);

    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    explicit FolderLock(int fd) : m_fd(fd) {}
    int m_fd;
};

}  // namespace pc
