/*
 * Finds shipped files and the executable's folder through Qt, creates folders, and looks up who
 * owns a path or its nearest existing parent. Each function stands alone and reads only the file
 * system and the process's user.
 */
#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dialtally {

bool EnsureFolder(const QString& path, QString* error)
{
    // mkpath also succeeds when the folder already exists.
    if (QDir().mkpath(path))
        return true;
    if (error)
        *error =
            QStringLiteral("Cannot create the folder \"%1\".").arg(QDir::toNativeSeparators(path));
    return false;
}

QString ExecutableFolder()
{
    // /proc/self/exe works without an application object, so every tool and test can ask.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath())
        .absolutePath();
}

QString ShippedFile(const QString& name)
{
    // The executable's folder is tried before the install's data folder, so a build run in place
    // uses its own copies.
    const QStringList candidates = {
        QDir(ExecutableFolder()).filePath(name),
        QDir(QStringLiteral(DIALTALLY_INSTALL_DATADIR)).filePath(name),
    };
    for (const QString& candidate : candidates) {
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

bool NearestOwner(const QString& path, unsigned* uid, unsigned* gid)
{
    QString existing = QFileInfo(path).absoluteFilePath();
    // Climbs parent by parent until something exists; "/" stops the climb, so under a wholly
    // missing tree root's owner is reported.
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/"))
        existing = QFileInfo(existing).absolutePath();
    struct stat info;
    if (::stat(QFile::encodeName(existing).constData(), &info) != 0)
        return false;
    *uid = info.st_uid;
    *gid = info.st_gid;
    return true;
}

QString OwnerName(const QString& path)
{
    unsigned uid = 0, gid = 0;
    if (!NearestOwner(path, &uid, &gid))
        return {};
    const passwd* user = ::getpwuid(uid);
    return user ? QString::fromLocal8Bit(user->pw_name) : QString();
}

bool RunningAsAdministrator()
{
    return ::geteuid() == 0;
}

} // namespace dialtally
