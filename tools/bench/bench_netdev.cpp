// The netdev measurement: the companion logger following network interfaces that are up and
// carry traffic, on a sysfs tree of plain files, and the processor time it takes meanwhile.

#include "bench/bench.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <unistd.h>

namespace dialtally::bench {

namespace {

bool WriteAtOnce(const QString& path, const QByteArray& text)
{
    QFile file(path + QStringLiteral(".new"));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    return ::rename(QFile::encodeName(file.fileName()).constData(),
                    QFile::encodeName(path).constData()) == 0;
}

bool SetInterface(const QString& folder, quint64 received, quint64 sent)
{
    return QDir().mkpath(folder + QStringLiteral("/statistics")) &&
           WriteAtOnce(folder + QStringLiteral("/statistics/rx_bytes"),
                       QByteArray::number(received) + '\n') &&
           WriteAtOnce(folder + QStringLiteral("/statistics/tx_bytes"),
                       QByteArray::number(sent) + '\n') &&
           WriteAtOnce(folder + QStringLiteral("/operstate"), "up\n");
}

// Processor time (user and system) that a process has used so far, in seconds.
double ProcessorSeconds(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) /
           double(::sysconf(_SC_CLK_TCK));
}

} // namespace

int RunNetdevBench(const QStringList& args)
{
    int seconds = 60;
    int links = 1;
    QString parent = QDir::tempPath();
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        const bool hasNext = i + 1 < args.size();
        bool ok = true;
        if (arg == QLatin1String("--seconds") && hasNext)
            seconds = args.at(++i).toInt(&ok);
        else if (arg == QLatin1String("--links") && hasNext)
            links = args.at(++i).toInt(&ok);
        else if (arg == QLatin1String("--dir") && hasNext)
            parent = args.at(++i);
        else
            return Fail(
                QStringLiteral("unknown option %1; try dialtally-bench netdev --help").arg(arg));
        if (!ok || seconds < 1 || links < 1 || links > 64)
            return Fail(
                QStringLiteral("%1 takes a number (seconds 1 or more, links 1 to 64)").arg(arg));
    }
    QTemporaryDir dir(parent + QStringLiteral("/dialtally-bench-XXXXXX"));
    if (!dir.isValid())
        return Fail(QStringLiteral("cannot create a temporary folder in %1").arg(parent));
    const QString net = dir.filePath(QStringLiteral("sys/class/net"));
    quint64 counter = 1000000;
    for (int n = 0; n < links; ++n) {
        if (!SetInterface(QStringLiteral("%1/wwan%2").arg(net).arg(n), counter, counter / 4))
            return Fail(QStringLiteral("cannot write the interfaces in %1").arg(net));
    }
    QDir().mkpath(dir.filePath(QStringLiteral("run")));
    QFile::setPermissions(dir.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess logger;
    logger.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A tree of one's own means no kernel messages: the logger looks every second, the most it
    // ever does.
    logger.start(QCoreApplication::applicationDirPath() + QStringLiteral("/dtallywr"),
                 {"--windows-dir", dir.filePath(QStringLiteral("windows")), "--runtime-dir",
                  dir.filePath(QStringLiteral("run")), "--source-format", "netdev", "--interface",
                  "wwan*", "--sysfs-root", dir.filePath(QStringLiteral("sys"))});
    if (!logger.waitForStarted())
        return Fail(QStringLiteral("cannot start dtallywr beside dialtally-bench"));
    // Its start (loading Qt, the first look) is not what is measured.
    QThread::msleep(1500);
    const double before = ProcessorSeconds(logger.processId());
    const std::int64_t start = NowNanoseconds();
    // Traffic all the while: the counters grow every 100 ms, so every sample finds them moved
    // and the kept place is written again each time.
    while (SecondsSince(start) < seconds) {
        QThread::msleep(100);
        counter += 150000;
        for (int n = 0; n < links; ++n)
            SetInterface(QStringLiteral("%1/wwan%2").arg(net).arg(n), counter, counter / 4);
    }
    const double elapsed = SecondsSince(start);
    const double used = ProcessorSeconds(logger.processId()) - before;
    ::kill(pid_t(logger.processId()), SIGTERM);
    logger.waitForFinished(10000);
    const QByteArray position = [&] {
        QFile file(dir.filePath(QStringLiteral("windows/Dtally.pos")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const double share = 100.0 * used / elapsed;
    Print(QStringLiteral("netdev: %1 link(s) up with traffic for %2 s: dtallywr used %3 s of "
                         "processor time, %4 % of one core (sessions kept: %5)\n")
              .arg(links)
              .arg(elapsed, 0, 'f', 1)
              .arg(used, 0, 'f', 3)
              .arg(share, 0, 'f', 3)
              .arg(position.count("\nlink ")));
    return share < 1.0 ? 0 : 3;
}

} // namespace dialtally::bench
