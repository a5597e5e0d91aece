/*
 * Wraps the POSIX file calls the program needs beyond Qt's. These cover renames that refuse to
 * overwrite, syncing file data and folder entries, and following symbolic links to the file a save
 * should replace. They also open or read only regular files, without blocking on a FIFO or device.
 * Ownership checks decide whether a folder of state is the user's alone, and a per-open byte lock
 * lets two opens exclude each other. The functions share no state, and many restore errno after
 * their own cleanup so the caller sees the first failure.
 */
#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dialtally {

int RenameNoReplace(const char* from, const char* to)
{
    // RENAME_NOREPLACE makes the kernel refuse an existing target in one step. EINVAL or ENOSYS
    // means the file system or kernel lacks the flag, and only then is the link fallback tried.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // link fails with EEXIST when to exists, so the fallback refuses a target too. The old name is
    // dropped only after the new one stands, and a failed unlink is ignored, leaving both names.
    if (::link(from, to) != 0)
        return errno;
    ::unlink(from);
    return 0;
}

bool SyncFileData(int fd)
{
    // EINVAL from fdatasync means the descriptor cannot be synced, as for a pipe, and that counts
    // as success.
    return ::fdatasync(fd) == 0 || errno == EINVAL;
}

bool SyncFolder(const std::string& folder)
{
    // An empty folder means the current one, as for a bare file name in it.
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    // close may change errno, so the fsync result's errno is saved and put back for the caller.
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

bool ReplaceTarget(const QString& path, QString& target, QString* error)
{
    // As many links as the system itself follows before it gives up.
    constexpr int kMostLinks = 40;
    QString current = path;
    // One link is followed per turn, so there are at most 41 lstat calls. A chain of 40 links to a
    // file resolves, while a chain of 41 ends with the too-many-levels message.
    for (int links = 0; links <= kMostLinks; ++links) {
        const QByteArray native = QFile::encodeName(current);
        struct stat info;
        if (::lstat(native.constData(), &info) != 0) {
            // A missing name is a valid target: the save creates the file there, even at the far
            // end of a dangling link.
            if (errno != ENOENT) {
                if (error)
                    *error = QStringLiteral("%1: %2").arg(
                        current, QString::fromLocal8Bit(std::strerror(errno)));
                return false;
            }
            target = current;
            return true;
        }
        if (!S_ISLNK(info.st_mode)) {
            // links > 0 means path itself was a link; only then is the target checked. A path that
            // is not a link is returned as it is, whatever its type.
            if (links > 0 && (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())) {
                if (error)
                    *error = QStringLiteral("%1 is a link to %2, which is not a file of your own")
                                 .arg(path, current);
                return false;
            }
            target = current;
            return true;
        }
        // A result that fills the whole PATH_MAX buffer may be cut short. It is treated like a
        // failed readlink and breaks out to the too-many-levels message.
        QByteArray next(PATH_MAX, '\0');
        const ssize_t length = ::readlink(native.constData(), next.data(), size_t(next.size()));
        if (length <= 0 || length >= next.size())
            break;
        next.truncate(length);
        // Relative link text is resolved from the link's own folder, not the process's, and
        // cleanPath folds ".." by text. Example: /home/u/.bashrc pointing to dotfiles/bashrc gives
        // /home/u/dotfiles/bashrc.
        current = QDir::cleanPath(
            QFileInfo(current).absoluteDir().absoluteFilePath(QFile::decodeName(next)));
    }
    if (error)
        *error = QStringLiteral("%1: too many levels of links").arg(path);
    return false;
}

bool MakeWritableForOwner(const char* path)
{
    struct stat info;
    // Every other permission bit is kept, setuid, setgid and sticky included through the 07777
    // mask; only the owner's write bit is added.
    return ::stat(path, &info) == 0 && ::chmod(path, (info.st_mode & 07777) | S_IWUSR) == 0;
}

bool FileIdentity(int fd, dev_t& device, ino_t& inode, off_t* size)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return false;
    device = info.st_dev;
    inode = info.st_ino;
    if (size)
        *size = info.st_size;
    return true;
}

// Unlike the descriptor form, stat follows a symbolic link, so the identity is that of the file it
// names.
bool FileIdentity(const std::string& path, dev_t& device, ino_t& inode, off_t* size)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return false;
    device = info.st_dev;
    inode = info.st_ino;
    if (size)
        *size = info.st_size;
    return true;
}

ReadFileResult ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& bytes)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the type check below then
    // rejects it before any read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return ReadFileResult::CannotOpen;
    struct stat info;
    ReadFileResult result = ReadFileResult::Read;
    if (::fstat(fd, &info) != 0) {
        result = ReadFileResult::CannotOpen;
    } else if (!S_ISREG(info.st_mode)) {
        result = ReadFileResult::NotRegular;
    } else if (static_cast<std::size_t>(info.st_size) > maxBytes) {
        result = ReadFileResult::TooLarge;
    } else {
        // Read on to the end, not to the size fstat told: a file that grew meanwhile is too large
        // as soon as it passes maxBytes.
        bytes.clear();
        bytes.reserve(static_cast<std::size_t>(info.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result = ReadFileResult::CannotOpen;
                break;
            }
            // Stops at end of file, or as soon as the next chunk would pass maxBytes. Example:
            // with maxBytes 100 and a file grown to 150 bytes, the first read of 150 gives
            // TooLarge.
            if (n == 0 || bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
                if (n > 0)
                    result = ReadFileResult::TooLarge;
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
    }
    const int error = errno;
    ::close(fd);
    errno = error;
    // Only a complete read hands text back; every other result leaves bytes empty.
    if (result != ReadFileResult::Read)
        bytes.clear();
    return result;
}

namespace {

const char* KindOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    // An empty string marks a regular file; any type not named above gets the catch-all phrase.
    return S_ISREG(mode) ? "" : "not a regular file";
}

// The user private group: named after the user and holding nobody else.
bool IsUsersOwnGroup(gid_t gid)
{
    // Any listed member other than the user fails the check, while an empty member list passes. No
    // user entry or group entry also fails.
    const struct passwd* user = ::getpwuid(::geteuid());
    if (!user || !user->pw_name)
        return false;
    const std::string name = user->pw_name;
    const struct group* group = ::getgrgid(gid);
    if (!group || !group->gr_name || name != group->gr_name)
        return false;
    for (char** member = group->gr_mem; member && *member; ++member)
        if (name != *member)
            return false;
    return true;
}

} // namespace

std::string NonRegularKind(const std::string& path)
{
    struct stat info;
    // lstat reports a link as a link rather than as what it names. A failed lstat gives empty, the
    // same as a regular file.
    if (::lstat(path.c_str(), &info) != 0)
        return {};
    return KindOf(info.st_mode);
}

int OpenRegularFile(const std::string& path, int flags, mode_t mode)
{
    // Without O_NONBLOCK the open of a FIFO waits for a writer that never comes.
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        // A link under O_NOFOLLOW gives ELOOP, a folder opened for writing gives EISDIR, and a
        // FIFO with no reader opened for writing without blocking gives ENXIO. All three become
        // EINVAL, the one code for "not a regular file".
        if (errno == ELOOP || errno == EISDIR || errno == ENXIO)
            errno = EINVAL;
        return -1;
    }
    struct stat info;
    const bool known = ::fstat(fd, &info) == 0;
    if (!known || !S_ISREG(info.st_mode)) {
        // A failed fstat keeps its own errno; a file of the wrong type reports EINVAL.
        const int error = known ? EINVAL : errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    // Blocking mode is restored once the file is known to be regular, so later reads and writes
    // wait as usual. A failing F_GETFL leaves the descriptor non-blocking.
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

bool FolderIsUsersAlone(const std::string& folder, std::string* why)
{
    struct stat info;
    // A missing folder passes; any other stat failure fails with its reason.
    if (::stat(folder.empty() ? "." : folder.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return true;
        if (why)
            *why = std::string("it cannot be examined: ") + std::strerror(errno);
        return false;
    }
    std::string problem;
    // Owner is checked first, then world write, then group write, so why names only the first
    // problem found. A folder owned by root passes the owner test.
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        problem = "it belongs to another user";
    else if ((info.st_mode & S_IWOTH) != 0)
        problem = "every user can write in it";
    else if ((info.st_mode & S_IWGRP) != 0 && !IsUsersOwnGroup(info.st_gid))
        problem = "the users of its group can write in it";
    if (problem.empty())
        return true;
    if (why)
        *why = problem;
    return false;
}

bool TryLockByte(int fd, off_t byte)
{
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    for (;;) {
        // F_OFD_SETLK ties the lock to the open file description and fails at once instead of
        // waiting. Only EINTR is retried.
        if (::fcntl(fd, F_OFD_SETLK, &range) == 0)
            return true;
        if (errno == EINTR)
            continue;
        // EACCES and EAGAIN both mean another lock holds the byte; callers see one code for it.
        if (errno == EACCES || errno == EAGAIN)
            errno = EWOULDBLOCK;
        return false;
    }
}

} // namespace dialtally
