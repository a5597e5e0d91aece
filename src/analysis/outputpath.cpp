#include "analysis/outputpath.h"

#include "log/sessionlog.h"
#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>
#include <vector>

namespace dialtally {
namespace {

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
};

// The identity of the file or folder that path names, after links; empty when there is none.
std::optional<Identity> IdentityOf(const QString& path)
{
    Identity identity;
    if (!FileIdentity(QFile::encodeName(path).toStdString(), identity.device, identity.inode))
        return std::nullopt;
    return identity;
}

// Where a write to path lands: the path after its links, also when the last link points at a
// file that is not there yet (a write creates it there).
QFileInfo Destination(const QString& path)
{
    QFileInfo info(QFileInfo(path).absoluteFilePath());
    for (int hops = 0; hops < 40 && info.isSymLink(); ++hops)
        info = QFileInfo(info.symLinkTarget());
    return info;
}

struct OwnFile {
    QString path;
    QString what;
};

bool IsOwnFile(const OwnFile& own, const std::optional<Identity>& written,
               const QFileInfo& destination)
{
    if (written && IdentityOf(own.path) == written)
        return true;
    // Not there yet: a write would create it under its own name.
    const QFileInfo ownInfo(own.path);
    const auto folder = IdentityOf(destination.absolutePath());
    return folder && destination.fileName() == ownInfo.fileName() &&
           IdentityOf(ownInfo.absolutePath()) == folder;
}

// What path is among the program's own files, or an empty text.
QString OwnFileAt(const Places& places, const QString& path)
{
    const std::optional<Identity> written = IdentityOf(path);
    const QFileInfo destination = Destination(path);
    const std::vector<OwnFile> own = {
        {QDir(places.programDir).filePath(kSessionLogName),
         QStringLiteral("it is the session log")},
        {QDir(places.programDir).filePath(kSessionLogBackupName),
         QStringLiteral("it is the backup of the session log")},
        {places.SettingsFile(), QStringLiteral("it is the settings file")},
    };
    for (const OwnFile& file : own)
        if (IsOwnFile(file, written, destination))
            return file.what;
    const QString windowsFolder =
        QStringLiteral("it is in the Windows folder, where the logger keeps its files");
    const auto windows = IdentityOf(places.windowsDir);
    if (windows && IdentityOf(destination.absolutePath()) == windows)
        return windowsFolder;
    // Another name for one of the logger's files, such as a hard link elsewhere.
    if (written)
        for (const QFileInfo& entry : QDir(places.windowsDir).entryInfoList(QDir::Files))
            if (IdentityOf(entry.filePath()) == written)
                return windowsFolder;
    return {};
}

} // namespace

bool CheckOutputPath(const Places& places, const QString& path, QString* error)
{
    const QString what = OwnFileAt(places, path);
    if (what.isEmpty())
        return true;
    if (error)
        *error = QStringLiteral("Cannot write \"%1\": %2; choose another file")
                     .arg(QDir::toNativeSeparators(path), what);
    return false;
}

} // namespace dialtally
