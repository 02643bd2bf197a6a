/*
 * Guards a folder with a non-blocking exclusive flock, held for as long as the object keeps its
 * descriptor open.
 */
#include "pc/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace pc {

FolderLock::Outcome FolderLock::take(const std::filesystem::path& folder,
                                     std::unique_ptr<FolderLock>& lock) {
    const std::filesystem::path path = folder / "kavro-pc.lock";
    // Without O_CLOEXEC a program started by exec would inherit the descriptor and could keep the
    // lock after this run ends.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
    if (fd < 0) {
        return Outcome::NotPossible;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Outcome::HeldElsewhere : Outcome::NotPossible;
    }
    lock.reset(new FolderLock(fd));
    return Outcome::Held;
}

FolderLock::~FolderLock() {
    ::close(m_fd);
}

}  // namespace pc
