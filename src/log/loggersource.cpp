/*
 * Stores the companion logger's source settings in "Dtallywr.ini" in the Windows folder through
 * QSettings in INI format. One table of format names serves both ParseSourceFormat and
 * SourceFormatName. Reading gives nothing when the file is missing; it fails when
 * FolderIsUsersAlone rejects the folder or when the format or language is unknown, and absent keys
 * take the defaults "adapter" and "en". Writing clears the file and sets only the values that are
 * not empty, so a later read gets its defaults for the rest.
 */
#include "log/loggersource.h"

#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace dialtally {
namespace {

const QString kFormatKey = QStringLiteral("Source/Format");
const QString kPathKey = QStringLiteral("Source/File");
const QString kLanguageKey = QStringLiteral("Source/Language");
const QString kInterfacesKey = QStringLiteral("Source/Interfaces");
const QString kSysfsRootKey = QStringLiteral("Source/SysfsRoot");
const QString kConnectionsKey = QStringLiteral("Source/Connections");

struct FormatName {
    SourceFormat format;
    const char* name;
};
// A format with no entry here cannot be read back and is written as "adapter".
constexpr FormatName kFormatNames[] = {
    {SourceFormat::Adapter, "adapter"},
    {SourceFormat::Pppd, "pppd"},
    {SourceFormat::Netdev, "netdev"},
    {SourceFormat::NetworkManager, "networkmanager"},
};

// A list as one value: QSettings writes a list of one as a plain text, read back as one name.
QStringList ReadList(const QSettings& file, const QString& key)
{
    const QVariant value = file.value(key);
    QStringList list = value.toStringList();
    // Empty names are dropped, so a value stored as an empty text reads as an empty list rather
    // than a list of one empty name.
    list.removeAll(QString());
    return list;
}

} // namespace

std::optional<SourceFormat> ParseSourceFormat(const QString& name)
{
    for (const FormatName& known : kFormatNames) {
        // The match is exact and case-sensitive: "PPPD" is not a known format.
        if (name == QLatin1String(known.name))
            return known.format;
    }
    return std::nullopt;
}

QString SourceFormatName(SourceFormat format)
{
    for (const FormatName& known : kFormatNames) {
        if (known.format == format)
            return QString::fromLatin1(known.name);
    }
    return QStringLiteral("adapter");
}

QString AdapterLanguageCode(AdapterLanguage language)
{
    switch (language) {
    case AdapterLanguage::Finnish:
        return QStringLiteral("fi");
    case AdapterLanguage::Dutch:
        return QStringLiteral("nl");
    case AdapterLanguage::Spanish:
        return QStringLiteral("es");
    case AdapterLanguage::Italian:
        return QStringLiteral("it");
    case AdapterLanguage::English:
        // English and any value outside the enum both give "en".
        break;
    }
    return QStringLiteral("en");
}

QString LoggerSourceFile(const QString& windowsDir)
{
    return QDir(windowsDir).filePath(QStringLiteral("Dtallywr.ini"));
}

std::optional<LoggerSource> ReadLoggerSource(const QString& windowsDir, QString* error)
{
    const QString path = LoggerSourceFile(windowsDir);
    // No file: no source, and *error is left untouched.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const auto fail = [&](const QString& why) -> std::optional<LoggerSource> {
        if (error)
            *error = QStringLiteral("\"%1\" %2").arg(path, why);
        return std::nullopt;
    };
    // Whoever can write in the folder would choose the file that the logger reads.
    std::string why;
    // The folder is checked before QSettings opens the file.
    if (!FolderIsUsersAlone(QFile::encodeName(windowsDir).toStdString(), &why))
        return fail(QStringLiteral("is not read: its folder is not yours alone (%1). Make it "
                                   "yours alone (chmod go-w \"%2\").")
                        .arg(QString::fromLocal8Bit(why.c_str()), windowsDir));
    QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return fail(QStringLiteral("cannot be read"));
    LoggerSource source;
    // An absent key reads as "adapter".
    const QString format = file.value(kFormatKey, QStringLiteral("adapter")).toString();
    const auto parsedFormat = ParseSourceFormat(format);
    if (!parsedFormat)
        return fail(QStringLiteral("names an unknown source format \"%1\"").arg(format));
    source.format = *parsedFormat;
    source.path = file.value(kPathKey).toString();
    const QString language = file.value(kLanguageKey, QStringLiteral("en")).toString();
    const auto parsedLanguage = ParseAdapterLanguage(language.toStdString());
    if (!parsedLanguage)
        return fail(QStringLiteral("names an unknown language \"%1\"").arg(language));
    source.language = *parsedLanguage;
    source.interfaces = ReadList(file, kInterfacesKey);
    source.sysfsRoot = file.value(kSysfsRootKey).toString();
    source.connections = ReadList(file, kConnectionsKey);
    return source;
}

bool WriteLoggerSource(const QString& windowsDir, const LoggerSource& source, QString* error)
{
    const QString path = LoggerSourceFile(windowsDir);
    if (!QDir().mkpath(windowsDir)) {
        if (error)
            *error = QStringLiteral("cannot create the folder \"%1\"").arg(windowsDir);
        return false;
    }
    QSettings file(path, QSettings::IniFormat);
    // Clearing drops keys from an earlier setup; switching from netdev to pppd, for example,
    // removes the old Interfaces list.
    file.clear();
    file.setValue(kFormatKey, SourceFormatName(source.format));
    if (!source.path.isEmpty())
        file.setValue(kPathKey, source.path);
    file.setValue(kLanguageKey, AdapterLanguageCode(source.language));
    if (!source.interfaces.isEmpty())
        file.setValue(kInterfacesKey, source.interfaces);
    if (!source.sysfsRoot.isEmpty())
        file.setValue(kSysfsRootKey, source.sysfsRoot);
    if (!source.connections.isEmpty())
        file.setValue(kConnectionsKey, source.connections);
    // sync writes the file now, so status() reports a failed write.
    file.sync();
    if (file.status() != QSettings::NoError) {
        if (error)
            *error = QStringLiteral("cannot write \"%1\"").arg(path);
        return false;
    }
    return true;
}

} // namespace dialtally
