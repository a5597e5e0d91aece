/*
 * Writes a LoggerSource to a fresh temporary folder and reads it back, requiring every field to
 * come back equal. The fields checked are the format, language, interface patterns, sysfs root and
 * connection names. Rows cover empty lists, patterns with a root containing a blank, a connection
 * name with a comma and one with quotes. Each row also checks that parsing a format's name yields
 * the same format.
 */
#include "log/loggersource.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace dialtally;

// The logger's settings "Dtallywr.ini": what setup writes, the logger started at login reads back.
class TestLoggerSource : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QStringList>("interfaces");
        QTest::addColumn<QString>("sysfsRoot");
        QTest::addColumn<QStringList>("connections");
        // clang-format off
        QTest::newRow("pppd")                   << int(SourceFormat::Pppd)           << QStringList{}                      << QString()           << QStringList{};
        // One interface name with no root, which must read back as an empty string.
        QTest::newRow("one interface")          << int(SourceFormat::Netdev)         << QStringList{"wwan0"}               << QString()           << QStringList{};
        QTest::newRow("patterns and a root")    << int(SourceFormat::Netdev)         << QStringList{"wwan*", "usb0"}       << QStringLiteral("/tmp/fake sys") << QStringList{};
        QTest::newRow("every metered connection") << int(SourceFormat::NetworkManager) << QStringList{}                    << QString()           << QStringList{};
        // A comma inside a name must not split it into two names on reading.
        QTest::newRow("a name with a comma")    << int(SourceFormat::NetworkManager) << QStringList{}                      << QString()           << QStringList{"Phone, hotspot"};
        // Quotes inside a name must survive, and the order of the two names must stay.
        QTest::newRow("two names")              << int(SourceFormat::NetworkManager) << QStringList{}                      << QString()           << QStringList{"Phone", "Modem \"LTE\""};
        // clang-format on
    }

    void roundTrip()
    {
        QFETCH(int, format);
        QFETCH(QStringList, interfaces);
        QFETCH(QString, sysfsRoot);
        QFETCH(QStringList, connections);
        // A new folder per row, so no file from an earlier row can be read back.
        QTemporaryDir dir;
        LoggerSource written;
        written.format = SourceFormat(format);
        written.language = AdapterLanguage::Dutch;
        written.interfaces = interfaces;
        written.sysfsRoot = sysfsRoot;
        written.connections = connections;
        QVERIFY(WriteLoggerSource(dir.path(), written));
        QString error;
        // Reading fills error when it fails; that text is shown by QVERIFY2.
        const auto read = ReadLoggerSource(dir.path(), &error);
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(int(read->format), format);
        QCOMPARE(read->language, AdapterLanguage::Dutch);
        QCOMPARE(read->interfaces, interfaces);
        QCOMPARE(read->sysfsRoot, sysfsRoot);
        QCOMPARE(read->connections, connections);
        // SourceFormatName and ParseSourceFormat must be inverses for the written format.
        QCOMPARE(ParseSourceFormat(SourceFormatName(written.format)), written.format);
    }
};

QTEST_GUILESS_MAIN(TestLoggerSource)
#include "test_loggersource.moc"
