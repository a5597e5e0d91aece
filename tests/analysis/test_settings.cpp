/*
 * Tests the loading and saving of the settings store against INI files written byte by byte into a
 * temporary folder, so each check sees exactly the text on disk. Each test writes a file through
 * StoreFile, opens a QSettings on it, and calls LoadSettings, LoadSelection, LoadUserSettings or
 * one of the Save functions. It then compares the loaded values or the file's lines. Wherever the
 * file is read back afterwards, the QSettings lives in an inner block, because a QSettings writes
 * its changes to the file when it is destroyed. The cases cover defaults, the version check,
 * decimals in different locales, the hourly day codes, damaged or oversized files, and files that
 * a refused store must leave unchanged on disk.
 */
#include "analysis/settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <sys/resource.h>

using namespace dialtally;

namespace {

// The store as a file written by hand, so that the test sees exactly the text on disk.
class StoreFile {
public:
    // Writes the content even when it is empty, so a default StoreFile holds an existing, empty
    // file rather than none.
    explicit StoreFile(const QByteArray& content = {})
    {
        QFile file(Path());
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
    }
    // Each StoreFile has its own temporary folder, so the fixed file name never clashes between
    // tests.
    QString Path() const { return m_dir.filePath(QStringLiteral("Dtallyer.ini")); }
    QString Folder() const { return m_dir.path(); }
    // A folder in the place of the file: unreadable, also for root.
    bool MakeFolder() const
    {
        // The file written by the constructor has to go first, since mkdir cannot take a name that
        // a file already holds; both steps must succeed.
        return QFile::remove(Path()) && QDir(Folder()).mkdir("Dtallyer.ini");
    }
    QByteArray Content() const
    {
        QFile file(Path());
        // A path that cannot be opened, such as the folder made by MakeFolder, gives an empty
        // array instead of failing.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Each key line, without the order that the file happens to keep.
    QSet<QByteArray> Lines() const
    {
        // A set, because QSettings may write the keys in any order; blank lines and surrounding
        // blanks are dropped, and a repeated line counts once.
        QSet<QByteArray> lines;
        for (const QByteArray& line : Content().split('\n'))
            if (!line.trimmed().isEmpty())
                lines.insert(line.trimmed());
        return lines;
    }

private:
    // Removed, with all it holds, when the StoreFile is destroyed.
    QTemporaryDir m_dir;
};

// Twenty-four codes of 1, one per hour. This is the default day line that the store writes, and
// the code that a short day line is padded with.
const QByteArray kAllOnes = "111111111111111111111111";

// The highest resident memory of this process so far, in KiB.
long PeakMemoryKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is a peak and never falls, so the difference of two readings is how far the peak
    // rose between them, not how much memory is in use now.
    return usage.ru_maxrss;
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void emptyStoreGivesDefaultsAndIsWrittenInFull();
    void storeOfThisVersionIsLeftUntouched();
    void storeOfAnotherVersionKeepsOnlyKnownKeys();
    void unreadableNumbersAndFlags_data();
    void unreadableNumbersAndFlags();
    void dayCodes_data();
    void dayCodes();
    void decimalCommaLocaleRoundTrip();
    void selectionRoundTrip();
    void damagedStoreIsNeitherTrustedNorWritten_data();
    void damagedStoreIsNeitherTrustedNorWritten();
    void commentsDoNotFailSaves();
    void userStoreOnFirstRun();
    void hugeUserStoreIsRefusedUnread();
};

void TestSettings::emptyStoreGivesDefaultsAndIsWrittenInFull()
{
    StoreFile file;
    {
        // The store lives in this block so that its destructor has written the defaults to the
        // file before the lines are read below.
        QSettings store(file.Path(), QSettings::IniFormat);
        const LoadedSettings loaded = LoadSettings(store, QLocale(QLocale::English));
        QCOMPARE(loaded.costs, CostSettings());
        QCOMPARE(loaded.vAditionalConnectSeconds, 0);
        // Unlike the other flags in the expected lines, bServRounding defaults to True; reading
        // hour 23 of day 7 checks that the grid is filled to its last cell.
        QVERIFY(loaded.costs.bServRounding);
        QCOMPARE(loaded.costs.vCommRatesDay(23, 7), std::int16_t(1));
    }
    QSet<QByteArray> expected = {
        "[Costs]",          "sVersion=1.75",      "vAditionalConnectSeconds=0",
        "bCommCosts=False", "vCommConnect=0",     "vCommRateDelayMinutes=0",
        "vCommRate1=0",     "vCommRate2=0",       "vCommRate3=0",
        "bServCosts=False", "vServConnect=0",     "vServMinute=0",
        "vServFlatMonth=0", "bServRounding=True", "vServDataMb=0"};
    // One line per day key, 1 to 7, each with the 24 default codes.
    for (int d = 1; d <= 7; ++d)
        expected.insert("vCommRatesDay" + QByteArray::number(d) + '=' + kAllOnes);
    // The whole set is compared, so a missing key fails the test, and so does any extra key
    // written for an empty store.
    QCOMPARE(file.Lines(), expected);
}

void TestSettings::storeOfThisVersionIsLeftUntouched()
{
    // A store already at version 1.75 keeps even an unknown key, together with its exact text and
    // order.
    const QByteArray content = "[Costs]\nsVersion=1.75\nbCommCosts=True\nvCommRate2=0.05\n"
                               "vCommRatesDay1=112233112233112233112233\nSomethingElse=1\n";
    StoreFile file(content);
    {
        QSettings store(file.Path(), QSettings::IniFormat);
        const LoadedSettings loaded = LoadSettings(store, QLocale(QLocale::English));
        QVERIFY(loaded.costs.bCommCosts);
        QCOMPARE(loaded.costs.vCommRate[1], 0.05);
        // The first argument is the hour, the second the day key's number: hour 2 of day 1 is the
        // third character of the day line, '2', and hour 23 is its last, '3'.
        QCOMPARE(loaded.costs.vCommRatesDay(2, 1), std::int16_t(2));
        QCOMPARE(loaded.costs.vCommRatesDay(23, 1), std::int16_t(3));
    }
    // Byte for byte equal: loading a store of the current version writes nothing back.
    QCOMPARE(file.Content(), content);
}

void TestSettings::storeOfAnotherVersionKeepsOnlyKnownKeys()
{
    // Version 1.5 is not the current one, so loading rewrites the Costs section. Known values
    // survive, vOldKey is dropped, and the version becomes 1.75.
    StoreFile file("[Costs]\nsVersion=1.5\nbCommCosts=True\nvCommRate1=0.25\nvOldKey=7\n"
                   "[Sel]\nfSelEnabled=True\n");
    {
        QSettings store(file.Path(), QSettings::IniFormat);
        const LoadedSettings loaded = LoadSettings(store, QLocale(QLocale::English));
        QVERIFY(loaded.costs.bCommCosts);
        QCOMPARE(loaded.costs.vCommRate[0], 0.25);
    }
    const QSet<QByteArray> lines = file.Lines();
    QVERIFY(lines.contains("sVersion=1.75"));
    QVERIFY(lines.contains("bCommCosts=True"));
    QVERIFY(lines.contains("vCommRate1=0.25"));
    // Checked on the raw text, so the key is missing under any value.
    QVERIFY(!file.Content().contains("vOldKey"));
    // The selection is not part of the version check.
    QVERIFY(lines.contains("fSelEnabled=True"));
}

void TestSettings::unreadableNumbersAndFlags_data()
{
    // Each row gives the reader's locale, one line added below the version, the field to look at,
    // and the value expected in it, with flags as 1.0 or 0.0.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("expected");

    // Lines written by hand: what another locale wrote, and text the program never writes.
    // clang-format off
    QTest::newRow("dot locale, dot")          << "en_US" << QByteArray("vCommConnect=0.25")         << "vCommConnect"  << 0.25;
    // Unquoted, the comma makes Qt's reader see a list of two strings, as the settings check test
    // shows. The loader still reads 0.25 whatever the locale.
    QTest::newRow("dot locale, comma")        << "en_US" << QByteArray("vCommConnect=0,25")         << "vCommConnect"  << 0.25;
    QTest::newRow("comma locale, dot")        << "de_DE" << QByteArray("vServMinute=0.0125")        << "vServMinute"   << 0.0125;
    QTest::newRow("comma locale, quoted")     << "de_DE" << QByteArray("vServMinute=\"0,0125\"")    << "vServMinute"   << 0.0125;
    // A value with both separators is unreadable and leaves the default 0, as do letters and nan.
    QTest::newRow("both separators")          << "de_DE" << QByteArray("vServMinute=1.234,5")       << "vServMinute"   << 0.0;
    QTest::newRow("letters")                  << "en_US" << QByteArray("vServDataMb=abc")           << "vServDataMb"   << 0.0;
    QTest::newRow("not a number")             << "en_US" << QByteArray("vServDataMb=nan")           << "vServDataMb"   << 0.0;
    // The delay is kept only as a whole number that fits; negative, fractional or too large values
    // such as 99999 give 0.
    QTest::newRow("whole number")             << "en_US" << QByteArray("vCommRateDelayMinutes=12")  << "delay"         << 12.0;
    QTest::newRow("negative delay")           << "en_US" << QByteArray("vCommRateDelayMinutes=-5")  << "delay"         << 0.0;
    QTest::newRow("delay beyond 16 bits")     << "en_US" << QByteArray("vCommRateDelayMinutes=99999") << "delay"       << 0.0;
    QTest::newRow("fractional delay")         << "en_US" << QByteArray("vCommRateDelayMinutes=7.5") << "delay"         << 0.0;
    // Unlike the delay, the connect-seconds allowance may be negative.
    QTest::newRow("negative allowance")       << "en_US" << QByteArray("vAditionalConnectSeconds=-30") << "allowance"  << -30.0;
    // Flags are read regardless of case; any other text leaves the flag at its default, which is
    // False for bCommCosts and True for bServRounding.
    QTest::newRow("flag in lower case")       << "en_US" << QByteArray("bCommCosts=true")           << "bCommCosts"    << 1.0;
    QTest::newRow("flag garbage keeps False") << "en_US" << QByteArray("bCommCosts=yes")            << "bCommCosts"    << 0.0;
    QTest::newRow("flag garbage keeps True")  << "en_US" << QByteArray("bServRounding=0")           << "bServRounding" << 1.0;
    // clang-format on
}

void TestSettings::unreadableNumbersAndFlags()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, line);
    QFETCH(QString, field);
    QFETCH(double, expected);
    // Starting with the current version keeps the version check from rewriting the section, so
    // only the line under test differs from an empty store.
    StoreFile file("[Costs]\nsVersion=1.75\n" + line + '\n');
    QSettings store(file.Path(), QSettings::IniFormat);
    const LoadedSettings loaded = LoadSettings(store, QLocale(locale));
    const CostSettings& c = loaded.costs;
    // Every field is turned into a double, flags as 1.0 or 0.0, so one column of expected values
    // serves both numbers and flags.
    const std::map<QString, double> fields = {
        {"vCommConnect", c.vCommConnect},
        {"vServMinute", c.vServMinute},
        {"vServDataMb", c.vServDataMb},
        {"delay", c.vCommRateDelayMinutes},
        {"allowance", loaded.vAditionalConnectSeconds},
        {"bCommCosts", c.bCommCosts ? 1.0 : 0.0},
        {"bServRounding", c.bServRounding ? 1.0 : 0.0},
    };
    QCOMPARE(fields.at(field), expected);
}

void TestSettings::dayCodes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected"); // the Tuesday as the store would write it

    // clang-format off
    QTest::newRow("saved grid")    << QByteArray("111111112222222222111111") << QByteArray("111111112222222222111111");
    // An empty day line gives code 1 for all 24 hours.
    QTest::newRow("empty text")    << QByteArray("")                         << kAllOnes;
    // A short line is padded with code 1 up to 24 hours: "3322" followed by twenty ones.
    QTest::newRow("too short")     << QByteArray("3322")                     << QByteArray("332211111111111111111111");
    // Only codes 1 to 3 are kept. 0, 4 and x each become 1, so "0412x3" turns into "111213".
    QTest::newRow("other codes")   << QByteArray("0412x3111111111111111113") << QByteArray("111213111111111111111113");
    // Of 25 characters only the first 24 count, so the trailing 3 is dropped.
    QTest::newRow("too long")      << QByteArray("2222222222222222222222223") << QByteArray("222222222222222222222222");
    // clang-format on
}

void TestSettings::dayCodes()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    // Only day key 3 is written; the other six days come from the defaults.
    StoreFile file("[Costs]\nsVersion=1.75\nvCommRatesDay3=" + text + '\n');
    CostSettings loaded;
    {
        QSettings store(file.Path(), QSettings::IniFormat);
        loaded = LoadSettings(store, QLocale(QLocale::English)).costs;
        QCOMPARE(loaded.vCommRatesDay(0, 2), std::int16_t(1)); // Monday is missing: code 1
        // Saving inside the block writes the normalised day line back, and the destructor flushes
        // it before the file is read.
        SaveCommunicationSettings(store, loaded, QLocale(QLocale::English));
    }
    // On failure the whole file is printed, to show which line was written instead.
    QVERIFY2(file.Lines().contains("vCommRatesDay3=" + expected), file.Content().constData());
}

void TestSettings::decimalCommaLocaleRoundTrip()
{
    // Values with four decimals and an amount of four digits, so the text shows both the decimal
    // comma and that no group separator is written ("1234,5").
    CostSettings costs;
    costs.bServCosts = true;
    costs.vServMinute = 0.0125;
    costs.vServFlatMonth = 1234.5;
    costs.vCommRate = {0.25, 0.1, 0.0167};
    costs.vCommRatesDay(8, 1) = 2;
    costs.vCommRatesDay(23, 7) = 3;
    StoreFile file;
    // This locale writes a decimal comma, which in an unquoted INI value would split the value
    // into a list; the expected lines show such values in quotes.
    const QLocale finnish(QLocale::Finnish, QLocale::Finland);
    {
        QSettings store(file.Path(), QSettings::IniFormat);
        // The current version is set by hand, so that loading below treats the file as a store of
        // this version.
        store.setValue("Costs/sVersion", kSettingsVersion);
        QVERIFY(SaveCommunicationSettings(store, costs, finnish));
        QVERIFY(SaveServiceSettings(store, costs, finnish));
        QVERIFY(SaveConnectSeconds(store, -15));
    }
    const QSet<QByteArray> lines = file.Lines();
    QVERIFY2(lines.contains("vServMinute=\"0,0125\""), file.Content().constData());
    QVERIFY(lines.contains("vServFlatMonth=\"1234,5\""));
    QVERIFY(lines.contains("vCommRate3=\"0,0167\""));
    // A whole number is written without quotes.
    QVERIFY(lines.contains("vAditionalConnectSeconds=-15"));

    // The file is read once with the writer's locale and once with English. The values must come
    // back equal either way, so the file does not depend on the locale that reads it.
    for (const QLocale& reader : {finnish, QLocale(QLocale::English)}) {
        QSettings store(file.Path(), QSettings::IniFormat);
        const LoadedSettings loaded = LoadSettings(store, reader);
        QCOMPARE(loaded.costs, costs);
        QCOMPARE(loaded.vAditionalConnectSeconds, -15);
    }
}

void TestSettings::selectionRoundTrip()
{
    StoreFile file;
    QSettings store(file.Path(), QSettings::IniFormat);
    // An empty store gives the default selection.
    QCOMPARE(LoadSelection(store), Selection());

    // The empty date is saved as an empty value, "vSelEndDate=", and reads back equal.
    const Selection selection{true, QStringLiteral("1.3.1998"), QString(), true};
    QVERIFY(SaveSelection(store, selection));
    QCOMPARE(LoadSelection(store), selection);
    const QSet<QByteArray> lines = file.Lines();
    QVERIFY(lines.contains("[Sel]"));
    QVERIFY(lines.contains("fSelEnabled=True"));
    QVERIFY(lines.contains("vSelStartDate=1.3.1998"));
    QVERIFY(lines.contains("vSelEndDate="));
    QVERIFY(lines.contains("fSelToEnd=True"));
}

void TestSettings::damagedStoreIsNeitherTrustedNorWritten_data()
{
    QTest::addColumn<QByteArray>("content"); // "folder": a folder in the place of the file
    // The line where the damage starts, counting from 1, or 0 for a file that cannot be read at
    // all.
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");

    // A tariff, then the damage. The reader would lose "sVersion" to the unclosed quote, and the
    // version check would then have replaced the tariff with the defaults.
    const QByteArray tariff = "[Costs]\nvCommRate1=0.1\nvAditionalConnectSeconds=30\n";
    // clang-format off
    QTest::newRow("unclosed quote")        << tariff + "bCommCosts=\"True\nsVersion=1.75\n[Sel]\nfSelEnabled=True\n" << 4 << "unclosed quote";
    QTest::newRow("broken section header") << tariff + "sVersion=1.75\n[garbage\nbServCosts=True\n"           << 5 << "broken section header";
    QTest::newRow("binary garbage")        << tariff + "sVersion=1.75\n" + QByteArray("\x7f" "ELF\x02\x01\x00\x00=\xff\n", 11) << 5 << "control character 0x02";
    QTest::newRow("folder in its place")   << QByteArray("folder") << 0 << "cannot be read: Is a directory";
    // clang-format on
}

void TestSettings::damagedStoreIsNeitherTrustedNorWritten()
{
    QFETCH(QByteArray, content);
    QFETCH(int, line);
    QFETCH(QString, reason);
    StoreFile file(content);
    // The constructor has written the word as the file's content; it is replaced here by a real
    // folder.
    if (content == "folder")
        QVERIFY(file.MakeFolder());
    // Every load and save must report this same path, line and reason.
    const SettingsProblem expected{file.Path(), line, reason};
    {
        QSettings store(file.Path(), QSettings::IniFormat);
        const LoadedSettings loaded = LoadSettings(store, QLocale(QLocale::English));
        QCOMPARE(loaded.problem, expected);
        // The readable tariff lines before the damage are ignored too: the whole store falls back
        // to the defaults.
        QCOMPARE(loaded.costs, CostSettings());
        QCOMPARE(loaded.vAditionalConnectSeconds, 0);

        // Every save refuses with the same problem.
        SettingsProblem problem;
        QVERIFY(!SaveCommunicationSettings(store, loaded.costs, QLocale(), &problem));
        QCOMPARE(problem, expected);
        problem = {};
        QVERIFY(!SaveServiceSettings(store, loaded.costs, QLocale(), &problem));
        QCOMPARE(problem, expected);
        problem = {};
        QVERIFY(!SaveConnectSeconds(store, 0, &problem));
        QCOMPARE(problem, expected);
        problem = {};
        QVERIFY(!SaveSelection(store, Selection(), &problem));
        QCOMPARE(problem, expected);
    }
    // After the store is destroyed, the folder is still a folder and any file is unchanged byte
    // for byte. Nothing was written on load, on save or on destruction.
    if (content == "folder")
        QVERIFY(QFileInfo(file.Path()).isDir());
    else
        QCOMPARE(file.Content(), content);
}

// The store knows no "#" comments: it skips such a line, and only a failed write fails a save.
void TestSettings::commentsDoNotFailSaves()
{
    StoreFile file("# the period of the table\n[Sel]\nfSelEnabled=True\n");
    QSettings store(file.Path(), QSettings::IniFormat);
    QVERIFY(LoadSelection(store).fSelEnabled);
    // Saving rewrites the file, and the line starting with # does not make the save return false.
    QVERIFY(SaveSelection(store, Selection{false, QStringLiteral("1.3.1998"), {}, true}));
    QVERIFY(file.Lines().contains("vSelStartDate=1.3.1998"));
}

void TestSettings::userStoreOnFirstRun()
{
    // A fresh folder with no settings file in it: the first run.
    QTemporaryDir config;
    const QString path = config.filePath("Dtallyer.ini");
    const LoadedSettings loaded = LoadUserSettings(path, QLocale(QLocale::English));
    // A missing file is no problem.
    QVERIFY(!loaded.problem);
    QCOMPARE(loaded.costs, CostSettings());
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // LoadUserSettings creates the file and writes the current version into it.
    QVERIFY(written.readAll().contains("sVersion=1.75"));
}

// A 50 MB value: the store would take 150 MB and a third of a second to read it, and the version
// check would write it back. It is refused by its size, unread.
void TestSettings::hugeUserStoreIsRefusedUnread()
{
    QTemporaryDir config;
    const QString path = config.filePath("Dtallyer.ini");
    // The 21 bytes of "[Costs]\nvCommConnect=" plus 50 chunks of 1 MiB give 52428821 bytes, the
    // number in the expected message.
    constexpr qint64 kSize = 50LL * 1024 * 1024 + 21;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Costs]\nvCommConnect=");
        const QByteArray chunk(1024 * 1024, '7');
        for (int i = 0; i < 50; ++i)
            QCOMPARE(file.write(chunk), chunk.size());
        QVERIFY(file.size() == kSize);
    }
    // Peak memory and time are taken just around the load. A peak that rises by 16 MiB or more, or
    // a load of 100 ms or more, means the file was read.
    const long memoryBefore = PeakMemoryKiB();
    QElapsedTimer timer;
    timer.start();
    const LoadedSettings loaded = LoadUserSettings(path);
    const qint64 elapsed = timer.elapsed();
    QVERIFY(loaded.problem);
    // The limit is 1048576 bytes, 1 MiB.
    QCOMPARE(loaded.problem->Text(),
             path + ": too large for a settings file (52428821 bytes, at most 1048576)");
    QVERIFY2(PeakMemoryKiB() - memoryBefore < 16 * 1024,
             qPrintable(QString::number(PeakMemoryKiB() - memoryBefore) + " KiB more"));
    QVERIFY2(elapsed < 100, qPrintable(QString::number(elapsed) + " ms"));
    // The size on disk is unchanged: the refused store is not written back.
    QCOMPARE(QFileInfo(path).size(), kSize);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
