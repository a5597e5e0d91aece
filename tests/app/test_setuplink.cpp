// What setup-link leaves for the logger: its settings, the autostart entry that the session
// manager starts at login with every option, the logging switch on, and what it says it did.

#include "platform/processes.h"
#include "support/desktopentry.h"
#include "support/runcli.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace dialtally;

namespace {

// Every value of an option in the entry's words, in order.
QStringList OptionValues(const QStringList& words, const QString& option)
{
    // Collects the word after each occurrence of the option, in order. The loop stops one word
    // short of the end, so an option that is the last word, with nothing after it, adds nothing.
    // For example, {"dtallywr", "--interface", "wwan0", "--interface", "usb*"} gives {"wwan0",
    // "usb*"}.
    QStringList values;
    for (int i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == option)
            values << words[i + 1];
    }
    return values;
}

// Gives the whole file, or an empty array when it cannot be opened. A missing autostart entry or
// registry file then fails as an empty word list or a failed contains check.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each row runs setup-link through RunCli against a fresh temporary folder. The row then checks
// what setup-link wrote and printed, and for refused option sets, that it wrote and started
// nothing.
class TestSetupLink : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void writesEverySetting_data();
    void writesEverySetting();
    void refusesWrongOptions_data();
    void refusesWrongOptions();

private:
    QProcessEnvironment Environment() const;

    // Made again by init before every row and dropped in cleanup, so no row sees the settings,
    // entry or logger of the row before it. The run, config and Windows folders of each row are
    // all beneath it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSetupLink::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSetupLink::cleanup()
{
    // setup-link starts a real logger, so every logger registered under the row's run folder is
    // closed here, before reset removes the folder that holds its registration.
    for (const LoggerWindow& window : FindLoggerWindows(m_dir->filePath("run")))
        CloseLoggerWindow(window);
    m_dir.reset();
}

QProcessEnvironment TestSetupLink::Environment() const
{
    // The run folder given here is where cleanup and refusesWrongOptions look for logger windows,
    // so the logger that setup-link starts registers where they can find it.
    QProcessEnvironment env = TestEnvironment(QDir(m_dir->path()));
    env.insert("DIALTALLY_RUNTIME_DIR", m_dir->filePath("run"));
    // No system bus here: a logger for NetworkManager that setup-link starts ends at once.
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + m_dir->filePath("no-bus"));
    return env;
}

void TestSetupLink::writesEverySetting_data()
{
    // options follow the setup-link word. format, interfaces, connections and language are the
    // values expected both in the ini's Source group and in the autostart entry. summary is the
    // expected first line of output.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("interfaces");
    QTest::addColumn<QStringList>("connections");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("summary");

    // clang-format off
    QTest::newRow("a modem and a phone's USB tethering, in Finnish")
        << QStringList{"--interface", "wwan0,usb*", "--language", "fi"}
        << "netdev" << QStringList{"wwan0", "usb*"} << QStringList{} << "fi"
        << "The companion logger follows the interfaces wwan0, usb*:";
    // With no --interface and no --language, both lists stay empty and the language comes out as
    // "en".
    QTest::newRow("NetworkManager's metered connections")
        << QStringList{"--networkmanager"}
        << "networkmanager" << QStringList{} << QStringList{} << "en"
        << "The companion logger follows NetworkManager's metered connections:";
    // Names with blanks and embedded quotes must each stay one --connection word in the entry and
    // one list item in the ini. The summary quotes each name as it was given.
    QTest::newRow("two named connections, one with blanks")
        << QStringList{"--networkmanager", "--connection", "Pixel 7 \"hotspot\"",
                       "--connection", "Office"}
        << "networkmanager" << QStringList{} << QStringList{"Pixel 7 \"hotspot\"", "Office"} << "en"
        << "The companion logger follows NetworkManager's connection \"Pixel 7 \"hotspot\"\", "
           "\"Office\":";
    // clang-format on
}

void TestSetupLink::writesEverySetting()
{
    QFETCH(QStringList, options);
    QFETCH(QString, format);
    QFETCH(QStringList, interfaces);
    QFETCH(QStringList, connections);
    QFETCH(QString, language);
    QFETCH(QString, summary);

    // Folders with blanks, quotes and a percent sign, none of them the defaults.
    const QString program = m_dir->filePath("my \"program\" 100%");
    // The Windows folder is given with --windows-dir, so Dtallywr.ini and SYSTEM.REG are looked
    // for under "win dir".
    const QString windows = m_dir->filePath("win dir");
    const QStringList places = {"--program-dir", program,    "--windows-dir",
                                windows,         "--system", "98"};
    // The place options come before the setup-link word and the row's own options after it, so
    // both kinds are carried into the entry.
    const CliResult setup = RunCli(places + QStringList{"setup-link"} + options, Environment());
    QVERIFY2(setup.exitCode == 0, setup.err.constData());
    const QString out = QString::fromUtf8(setup.out);
    // section('\n', 0, 0) keeps only the first line, which must be the summary exactly. Later
    // lines are only searched for the phrases below.
    QCOMPARE(out.section('\n', 0, 0), summary);
    QVERIFY2(out.contains("wrote " + windows + "/Dtallywr.ini"), qPrintable(out));
    QVERIFY2(out.contains("(the logger starts at login)"), qPrintable(out));
    QVERIFY2(out.contains("started the logger"), qPrintable(out));

    QSettings ini(windows + "/Dtallywr.ini", QSettings::IniFormat);
    QCOMPARE(ini.value("Source/Format").toString(), format);
    QCOMPARE(ini.value("Source/Language").toString(), language);
    // Lists are read with toStringList, so a row that expects no interfaces compares against an
    // empty list.
    QCOMPARE(ini.value("Source/Interfaces").toStringList(), interfaces);
    QCOMPARE(ini.value("Source/Connections").toStringList(), connections);

    // The words of the entry's command line, as ExecWords gives them, are checked one option at a
    // time.
    const QStringList words =
        ExecWords(ReadAll(m_dir->filePath("config/autostart/dtallywr.desktop")));
    QVERIFY(!words.isEmpty());
    // The entry must start the built logger by its full path, taken from the DIALTALLY_BIN_DIR
    // build macro.
    QCOMPARE(words.first(), QStringLiteral(DIALTALLY_BIN_DIR "/dtallywr"));
    QCOMPARE(OptionValue(words, "--program-dir"), program);
    QCOMPARE(OptionValue(words, "--windows-dir"), windows);
    QCOMPARE(OptionValue(words, "--system"), QStringLiteral("98"));
    QCOMPARE(OptionValue(words, "--source-format"), format);
    QCOMPARE(OptionValue(words, "--language"), language);
    // Both sides are joined with commas, so one "--interface wwan0,usb*" and two options
    // "--interface wwan0" "--interface usb*" both give "wwan0,usb*". Rows with no interfaces
    // compare two empty strings.
    QCOMPARE(OptionValues(words, "--interface").join(','), interfaces.join(','));
    // Connections are compared as a list, so each name must be its own --connection value, in the
    // given order.
    QCOMPARE(OptionValues(words, "--connection"), connections);

    // The window shows logging on once a logger runs.
    QVERIFY(ReadAll(windows + "/SYSTEM.REG").contains("\"Logging\"=\"1\""));
}

// None of these rows passes --program-dir or --windows-dir, so the checks below look in the
// temporary folder's own windows and config folders.
void TestSetupLink::refusesWrongOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    // clang-format off
    QTest::newRow("neither source")        << QStringList{"setup-link"}
                                           << "give either --interface NAME or --networkmanager";
    QTest::newRow("both sources")          << QStringList{"setup-link", "--interface", "wwan0", "--networkmanager"}
                                           << "give either --interface NAME or --networkmanager";
    QTest::newRow("a connection, no NetworkManager")
                                           << QStringList{"setup-link", "--interface", "wwan0", "--connection", "Home"}
                                           << "--connection goes with --networkmanager";
    // A list that is only a comma holds no name, and it is refused like a missing one.
    QTest::newRow("no interface named")    << QStringList{"setup-link", "--interface", ","}
                                           << "--interface takes a name";
    QTest::newRow("an unknown language")   << QStringList{"setup-link", "--networkmanager", "--language", "de"}
                                           << "--language takes en, fi, nl, es or it";
    // --system is a place option, so it comes before setup-link. Only its pairing with --language
    // fi is refused here.
    QTest::newRow("Windows 95 in Finnish") << QStringList{"--system", "95", "setup-link", "--networkmanager", "--language", "fi"}
                                           << "the Windows 95 adapter writes English only";
    // clang-format on
}

void TestSetupLink::refusesWrongOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);

    const CliResult setup = RunCli(args, Environment());
    // Exit code 2 is expected for every refused option set, and the matching text must appear on
    // standard error.
    QCOMPARE(setup.exitCode, 2);
    QVERIFY2(setup.err.contains(message.toUtf8()), setup.err.constData());
    // Nothing written, nothing started.
    QVERIFY(!QFile::exists(m_dir->filePath("windows/Dtallywr.ini")));
    QVERIFY(!QFile::exists(m_dir->filePath("config/autostart/dtallywr.desktop")));
    // No logger window may be registered under the run folder after a refusal.
    QVERIFY(FindLoggerWindows(m_dir->filePath("run")).empty());
}

// QTEST_GUILESS_MAIN runs the tests with a QCoreApplication only, so no window system is needed.
QTEST_GUILESS_MAIN(TestSetupLink)
#include "test_setuplink.moc"
