#include "platform/processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace dialtally {
namespace {

const QString kEntrySuffix = QStringLiteral(".logger");
// An entry while it is being made; scans do not look at it.
const QString kAsideSuffix = QStringLiteral(".registering");
// Only a process running this program of the user counts as a logger or gets a signal.
const QString kLoggerProgramName = QStringLiteral("dtallywr");

bool SetError(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

QString ErrnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Whoever else can write into the registry folder, or owns it, can plant an entry that names any
// process of the user: a switch-on would count it as a running logger and a switch-off would end
// it. So the folder must be a folder of the user's own that nobody else may use.
QString FolderFault(const struct stat& info)
{
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("is a link");
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("is not a folder");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("belongs to another user (uid %1)").arg(info.st_uid);
    if ((info.st_mode & 0077) != 0)
        return QStringLiteral("can be used by other users (mode %1)")
            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return QString();
}

QString FolderRefusal(const QString& path, const QString& fault)
{
    return QStringLiteral("The logger folder \"%1\" %2, so the loggers registered there cannot be "
                          "trusted. Use a folder of your own with mode 0700 (--runtime-dir or "
                          "DIALTALLY_RUNTIME_DIR).")
        .arg(path, fault);
}

// An open registry folder, closed when it goes.
class RegistryFolder {
public:
    RegistryFolder() = default;
    RegistryFolder(const RegistryFolder&) = delete;
    RegistryFolder& operator=(const RegistryFolder&) = delete;
    ~RegistryFolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // False with a message when the folder is not the user's alone, or cannot be made (with
    // create) or opened. A missing folder without create opens as missing: nobody registered.
    bool Open(const QString& path, bool create, QString* error)
    {
        const QByteArray native = QFile::encodeName(path);
        if (create && ::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return SetError(error,
                            QStringLiteral("Cannot create \"%1\": %2").arg(path, ErrnoText(errno)));
        struct stat named;
        if (::lstat(native.constData(), &named) != 0) {
            if (errno == ENOENT && !create)
                return true;
            return SetError(error,
                            QStringLiteral("Cannot open \"%1\": %2").arg(path, ErrnoText(errno)));
        }
        if (const QString fault = FolderFault(named); !fault.isEmpty())
            return SetError(error, FolderRefusal(path, fault));
        // The folder opened is checked again: the name may have been given to another meanwhile.
        m_fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat opened;
        if (m_fd < 0 || ::fstat(m_fd, &opened) != 0 || opened.st_dev != named.st_dev ||
            opened.st_ino != named.st_ino || !FolderFault(opened).isEmpty())
            return SetError(error,
                            FolderRefusal(path, QStringLiteral("changed while it was read")));
        return true;
    }

    bool IsMissing() const { return m_fd < 0; }
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Whether the process with this id is one of the user's own that runs the logger program. An id
// read from a file names nothing until this says so.
bool IsOwnLoggerProcess(qint64 pid)
{
    const QByteArray proc = QByteArrayLiteral("/proc/") + QByteArray::number(pid);
    struct stat info;
    if (::stat(proc.constData(), &info) != 0 || info.st_uid != ::geteuid())
        return false;
    char target[4096];
    const ssize_t length = ::readlink((proc + "/exe").constData(), target, sizeof target - 1);
    if (length <= 0)
        return false;
    QString program = QFile::decodeName(QByteArray(target, length));
    // A logger whose program file was replaced by a newer one is still the logger.
    program.remove(QRegularExpression(QStringLiteral(" \\(deleted\\)$")));
    return QFileInfo(program).fileName() == kLoggerProgramName;
}

enum class EntryState { Live, Dead, Unknown };

// An entry of the registry folder. Only a regular file of the user counts; anything else is left
// alone. With clear set, a dead entry is removed, but only while its name still stands for the
// file found dead: a logger that registers under the same process id may have put its own there.
EntryState ProbeEntry(int folderFd, const QByteArray& name, bool clear = false)
{
    const int fd =
        ::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? EntryState::Dead : EntryState::Unknown;
    struct stat opened;
    EntryState state = EntryState::Live;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid())
        state = EntryState::Unknown;
    else if (::flock(fd, LOCK_SH | LOCK_NB) == 0)
        state = EntryState::Dead;
    else if (errno != EWOULDBLOCK)
        state = EntryState::Unknown;
    struct stat named;
    if (clear && state == EntryState::Dead &&
        ::fstatat(folderFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
        ::unlinkat(folderFd, name.constData(), 0);
    ::close(fd);
    return state;
}

// The entry still locked, in a folder that is still the user's alone.
bool IsLive(const LoggerWindow& window)
{
    const QFileInfo entry(window.entryPath);
    RegistryFolder folder;
    return folder.Open(entry.path(), false, nullptr) && !folder.IsMissing() &&
           ProbeEntry(folder.Fd(), QFile::encodeName(entry.fileName())) == EntryState::Live;
}

// The logger by a handle that cannot come to name another process once this one has ended.
int OpenProcessHandle(qint64 pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

bool SendClose(int handle, qint64 pid)
{
    if (handle >= 0)
        return ::syscall(SYS_pidfd_send_signal, handle, SIGTERM, nullptr, 0) == 0 || errno == ESRCH;
    return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0 || errno == ESRCH;
}

} // namespace

LoggerRegistration::~LoggerRegistration()
{
    Unregister();
}

bool LoggerRegistration::Register(const QString& folderPath, QString* error)
{
    Unregister();
    RegistryFolder folder;
    if (!folder.Open(folderPath, true, error))
        return false;
    // A scan clears entries whose lock is free, so the entry is locked under a name that scans
    // pass over and only then given its own name.
    const QString name = QString::number(::getpid());
    const QByteArray aside = QFile::encodeName(name + kAsideSuffix);
    const QByteArray entry = QFile::encodeName(name + kEntrySuffix);
    m_path = QDir(folderPath).filePath(name + kEntrySuffix);
    m_fd = ::openat(folder.Fd(), aside.constData(),
                    O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0 ||
        ::write(m_fd, pid.constData(), static_cast<size_t>(pid.size())) != pid.size() ||
        ::renameat(folder.Fd(), aside.constData(), folder.Fd(), entry.constData()) != 0) {
        const int code = errno;
        ::unlinkat(folder.Fd(), aside.constData(), 0);
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_path.clear();
        return SetError(error, QStringLiteral("Cannot register the logger in \"%1\": %2")
                                   .arg(folderPath, ErrnoText(code)));
    }
    return true;
}

void LoggerRegistration::Unregister()
{
    if (m_fd < 0)
        return;
    // Removed before the lock goes, so that nobody sees a dead entry of a logger that ended well.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

bool StartProcess(const QString& program, const QStringList& arguments, const QString& workingDir,
                  QString* error)
{
    if (!QFileInfo(program).isExecutable())
        return SetError(error, QStringLiteral("\"%1\" is not a program.").arg(program));
    qint64 pid = 0;
    if (!QProcess::startDetached(program, arguments, workingDir, &pid))
        return SetError(error, QStringLiteral("Cannot start \"%1\".").arg(program));
    return true;
}

std::optional<int> RunProcess(const QString& program, const QStringList& arguments,
                              const QString& workingDir, int timeoutMs, QString* errorOutput)
{
    if (errorOutput)
        errorOutput->clear();
    if (!QFileInfo(program).isExecutable())
        return std::nullopt;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDir);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(errorOutput ? QProcess::ForwardedOutputChannel
                                              : QProcess::ForwardedChannels);
    process.start();
    const bool finished = process.waitForFinished(timeoutMs);
    if (!finished) {
        process.kill();
        process.waitForFinished(1000);
    }
    if (errorOutput)
        *errorOutput = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (!finished)
        return std::nullopt;
    if (process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return process.exitCode();
}

std::vector<LoggerWindow> FindLoggerWindows(const QString& registryFolder, QString* error)
{
    if (error)
        error->clear();
    std::vector<LoggerWindow> windows;
    RegistryFolder folder;
    if (!folder.Open(registryFolder, false, error) || folder.IsMissing())
        return windows;
    const int listFd = ::dup(folder.Fd());
    DIR* listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!listing) {
        if (listFd >= 0)
            ::close(listFd);
        SetError(error,
                 QStringLiteral("Cannot read \"%1\": %2").arg(registryFolder, ErrnoText(errno)));
        return windows;
    }
    QStringList names;
    while (const dirent* found = ::readdir(listing)) {
        const QString name = QFile::decodeName(found->d_name);
        if (name.endsWith(kEntrySuffix))
            names.append(name);
    }
    ::closedir(listing);
    names.sort();
    for (const QString& name : names) {
        bool ok = false;
        const qint64 pid = name.left(name.size() - kEntrySuffix.size()).toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        if (ProbeEntry(folder.Fd(), QFile::encodeName(name), true) == EntryState::Live &&
            IsOwnLoggerProcess(pid))
            windows.push_back(LoggerWindow{pid, QDir(registryFolder).filePath(name)});
    }
    return windows;
}

std::optional<LoggerWindow> FindLoggerWindow(const QString& folder, QString* error)
{
    std::vector<LoggerWindow> windows = FindLoggerWindows(folder, error);
    if (windows.empty())
        return std::nullopt;
    return windows.front();
}

bool CloseLoggerWindow(const LoggerWindow& window, int timeoutMs)
{
    // The handle is taken before the checks, so that the process checked is the one signalled.
    const int handle = OpenProcessHandle(window.pid);
    if (handle < 0 && errno == ESRCH)
        return true;
    bool sent = false;
    if (IsLive(window)) {
        // A process with the entry's id that is not the user's logger gets no signal.
        if (!IsOwnLoggerProcess(window.pid) || !SendClose(handle, window.pid)) {
            if (handle >= 0)
                ::close(handle);
            return false;
        }
        sent = true;
    }
    if (handle >= 0)
        ::close(handle);
    if (!sent)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (IsLive(window)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

qint64 AncestorProcessNamed(const QString& name)
{
    // /proc/PID/stat: "PID (NAME) STATE PPID ..."; the name may hold blanks and parentheses, so
    // the fields after it are found after the last ")".
    qint64 pid = ::getppid();
    for (int depth = 0; pid > 1 && depth < 32; ++depth) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('(');
        const qsizetype close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            return 0;
        if (QString::fromLocal8Bit(text.mid(open + 1, close - open - 1)) == name)
            return pid;
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() < 2)
            return 0;
        pid = fields.at(1).toLongLong();
    }
    return 0;
}

} // namespace dialtally
