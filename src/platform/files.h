#pragma once

#include <QString>
#include <cstddef>
#include <string>
#include <sys/types.h>

namespace dialtally {

// File operations of the system beyond the portable ones, behind one header.

// Renames from to to unless to exists; 0 or the error number. A file system without the flag
// falls back to a hard link and a deletion, which refuses an existing target as well.
int RenameNoReplace(const char* from, const char* to);

// Forces a file's data to disk; a file that cannot be forced (a pipe, a device) counts as done.
// False with errno set.
bool SyncFileData(int fd);

// Forces a folder's entries (a rename, a deletion) to disk; false with errno set.
bool SyncFolder(const std::string& folder);

// The file that a save under path replaces: path itself, or, where path is a link (a file kept in
// a dotfiles folder), the file that its links lead to, so that the link stays a link and the file
// it names gets the new text. A link is followed only to a regular file of the user's own, or to
// a name where nothing is yet. False with a message for a loop of links or any other target.
bool ReplaceTarget(const QString& path, QString& target, QString* error = nullptr);

// Gives the owner write permission back; false with errno set.
bool MakeWritableForOwner(const char* path);

// (device, inode) and the size of an open file or of a path; false when it cannot be asked.
bool FileIdentity(int fd, dev_t& device, ino_t& inode, off_t* size = nullptr);
bool FileIdentity(const std::string& path, dev_t& device, ino_t& inode, off_t* size = nullptr);

enum class ReadFileResult { Read, CannotOpen, NotRegular, TooLarge };

// Reads a whole regular file of at most maxBytes into bytes. It is opened without blocking and
// looked at before reading, so that a FIFO or a device in its place neither hangs nor floods the
// reader. CannotOpen leaves errno set.
ReadFileResult ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& bytes);

// What a path that is not a regular file is, for a message: "a symbolic link", "a folder", "a
// device", "a FIFO", "a socket"; empty for a regular file or when nothing stands there.
std::string NonRegularKind(const std::string& path);

// Opens path as a regular file only: a symbolic link is not followed and a FIFO or device never
// blocks the open. -1 with errno set; EINVAL when something other than a regular file stands
// there (NonRegularKind tells what).
int OpenRegularFile(const std::string& path, int flags, mode_t mode = 0644);

// Whether a folder of state is safe to act on: owned by the user (or the system) and not writable
// by other users, since whoever can write there chooses what the program reads. A group may
// write only when it is the user's own group (named after the user, no other members). A missing
// folder counts as safe (it is created as the user's). False with *why.
bool FolderIsUsersAlone(const std::string& folder, std::string* why);

// A write lock on one byte of an open file that belongs to that open (not to the process), so
// that two opens in one process exclude each other; the system drops it when the holder dies.
// One try: false with errno EWOULDBLOCK while someone else holds it.
bool TryLockByte(int fd, off_t byte);

} // namespace dialtally
