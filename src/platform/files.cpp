#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dialtally {

int RenameNoReplace(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(from, to) != 0)
        return errno;
    ::unlink(from);
    return 0;
}

bool SyncFileData(int fd)
{
    return ::fdatasync(fd) == 0 || errno == EINVAL;
}

bool SyncFolder(const std::string& folder)
{
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

bool MakeWritableForOwner(const char* path)
{
    struct stat info;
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
    return S_ISREG(mode) ? "" : "not a regular file";
}

// The user private group: named after the user and holding nobody else.
bool IsUsersOwnGroup(gid_t gid)
{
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
    if (::lstat(path.c_str(), &info) != 0)
        return {};
    return KindOf(info.st_mode);
}

int OpenRegularFile(const std::string& path, int flags, mode_t mode)
{
    // Without O_NONBLOCK the open of a FIFO waits for a writer that never comes.
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == ELOOP || errno == EISDIR || errno == ENXIO)
            errno = EINVAL;
        return -1;
    }
    struct stat info;
    const bool known = ::fstat(fd, &info) == 0;
    if (!known || !S_ISREG(info.st_mode)) {
        const int error = known ? EINVAL : errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

bool FolderIsUsersAlone(const std::string& folder, std::string* why)
{
    struct stat info;
    if (::stat(folder.empty() ? "." : folder.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return true;
        if (why)
            *why = std::string("it cannot be examined: ") + std::strerror(errno);
        return false;
    }
    std::string problem;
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
        if (::fcntl(fd, F_OFD_SETLK, &range) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno == EACCES || errno == EAGAIN)
            errno = EWOULDBLOCK;
        return false;
    }
}

} // namespace dialtally
