/*
 * These tests drive the command-line `settings` command, and `tariff import`, against a settings
 * store in a temporary folder. They check that the store is printed as text and as JSON, that
 * `settings set` writes changes, and that bad values, bad arguments and damaged stores are
 * refused. WriteStore puts bytes at config/Dtallyer.ini and Run calls the CLI with an environment
 * built from that folder. StoreBytes reads the file back, so each refusal can be checked to leave
 * the store byte for byte as it was. Exit status 0 means success and 2 means a refused `set` value
 * or a usage error; 1 marks import errors and damaged or out-of-range store files.
 */
#include "analysis/settings.h"
#include "support/runcli.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace dialtally;

namespace {

// Every value away from its default, Monday cheaper in the evening.
const QByteArray kStore =
    "[Costs]\nsVersion=1.75\nvAditionalConnectSeconds=30\nbCommCosts=True\n"
    "vCommConnect=0.05\nvCommRate1=0.04\nvCommRate2=0.02\nvCommRate3=0.01\n"
    "vCommRateDelayMinutes=10\nvCommRatesDay2=333333331111111111222222\nbServCosts=True\n"
    "vServConnect=0.1\nvServMinute=0.013\nvServFlatMonth=4.9\nbServRounding=False\n"
    "vServDataMb=0.02\n[Holidays]\nvHolidays=\"12-25,easter+1\"\n[BillingCycle]\nvStartDay=12\n";

// A tariff file as `tariff export` writes it, with the telephone's rate 1 to be filled in.
const QByteArray kTariffFile =
    "dialtally-tariff 1\ncommCosts = true\ncommConnect = 0\ncommRate1 = %1\ncommRate2 = 0\n"
    "commRate3 = 0\ncommRateDelayMinutes = 0\n"
    "commRatesDay1 = 111111111111111111111111\ncommRatesDay2 = 111111111111111111111111\n"
    "commRatesDay3 = 111111111111111111111111\ncommRatesDay4 = 111111111111111111111111\n"
    "commRatesDay5 = 111111111111111111111111\ncommRatesDay6 = 111111111111111111111111\n"
    "commRatesDay7 = 111111111111111111111111\nholidays = \nservCosts = false\n"
    "servConnect = 0\nservMinute = 0\nservFlatMonth = 0\nservRounding = true\n"
    "servDataMb = 0\n";

// A store of an older version: a program start would rewrite it.
const QByteArray kOldStore = "[Costs]\nsVersion=1.5\nvCommRate1=0.04\nvUnknown=1\n";

} // namespace

class TestCliSettings : public QObject {
    Q_OBJECT

private slots:
    // QTest calls init before each test function and before each data row, so every case starts
    // with a new empty folder; replacing the pointer destroys the previous QTemporaryDir, which
    // removes its folder.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // The text output follows a fixed order, not the store's order: vAditionalConnectSeconds comes
    // after vServDataMb, the six days absent from kStore appear as all-1 grids, the holiday quotes
    // are dropped, and [BillingCycle] vStartDay is shown as billingStartDay.
    void printsWhatTheProgramLoads()
    {
        WriteStore(kStore);
        const CliResult text = Run({"settings"});
        QCOMPARE(text.exitCode, 0);
        QCOMPARE(text.out, QByteArray("bCommCosts=True\n"
                                      "vCommConnect=0.05\n"
                                      "vCommRate1=0.04\n"
                                      "vCommRate2=0.02\n"
                                      "vCommRate3=0.01\n"
                                      "vCommRateDelayMinutes=10\n"
                                      "vCommRatesDay1=111111111111111111111111\n"
                                      "vCommRatesDay2=333333331111111111222222\n"
                                      "vCommRatesDay3=111111111111111111111111\n"
                                      "vCommRatesDay4=111111111111111111111111\n"
                                      "vCommRatesDay5=111111111111111111111111\n"
                                      "vCommRatesDay6=111111111111111111111111\n"
                                      "vCommRatesDay7=111111111111111111111111\n"
                                      "bServCosts=True\n"
                                      "vServConnect=0.1\n"
                                      "vServMinute=0.013\n"
                                      "vServFlatMonth=4.9\n"
                                      "bServRounding=False\n"
                                      "vServDataMb=0.02\n"
                                      "vAditionalConnectSeconds=30\n"
                                      "holidays=12-25,easter+1\n"
                                      "billingStartDay=12\n"
                                      // The live options, at their defaults.
                                      "bFollowLogger=True\n"
                                      "bKeepInTray=False\n"
                                      "vBudgetCost=\n"
                                      "vBudgetMinutes=\n"
                                      "vBudgetBytes=\n"
                                      "iBudgetWarn1=80\n"
                                      "iBudgetWarn2=100\n"));

        // QJsonObject::keys returns keys sorted, so the expected list is alphabetical whatever
        // order the program writes them in.
        const CliResult json = Run({"settings", "--json"});
        QCOMPARE(json.exitCode, 0);
        const QJsonObject o = QJsonDocument::fromJson(json.out).object();
        QCOMPARE(o.keys(),
                 QStringList({"allowanceSeconds", "billingStartDay", "budgetBytes",
                              "budgetCost",       "budgetMinutes",   "budgetWarn",
                              "commConnect",      "commCosts",       "commRateDelayMinutes",
                              "commRates",        "commRatesDays",   "followLogger",
                              "holidays",         "keepInTray",      "servConnect",
                              "servCosts",        "servDataMb",      "servFlatMonth",
                              "servMinute",       "servRounding"}));
        QCOMPARE(o["commCosts"], QJsonValue(true));
        QCOMPARE(o["commConnect"], QJsonValue(0.05));
        // The three separate rate keys of the store come out as one array, rate 1 first.
        QCOMPARE(o["commRates"], QJsonValue(QJsonArray({0.04, 0.02, 0.01})));
        QCOMPARE(o["commRateDelayMinutes"], QJsonValue(10));
        QCOMPARE(o["commRatesDays"].toArray().size(), 7);
        // Index 1 is the second day, so this is the Monday grid that kStore changed.
        QCOMPARE(o["commRatesDays"][1], QJsonValue("333333331111111111222222"));
        QCOMPARE(o["servMinute"], QJsonValue(0.013));
        QCOMPARE(o["servFlatMonth"], QJsonValue(4.9));
        QCOMPARE(o["servRounding"], QJsonValue(false));
        QCOMPARE(o["allowanceSeconds"], QJsonValue(30));
        QCOMPARE(o["holidays"], QJsonValue(QJsonArray({"12-25", "easter+1"})));
        QCOMPARE(o["billingStartDay"], QJsonValue(12));
        QCOMPARE(o["followLogger"], QJsonValue(true));
        // A budget printed as an empty value in the text form is null in JSON.
        QCOMPARE(o["budgetCost"], QJsonValue(QJsonValue::Null));
        QCOMPARE(o["budgetWarn"], QJsonValue(QJsonArray({80, 100})));
    }

    void setChangesWhatTheDialogsChange()
    {
        // The store starts at version 1.5, so the set also has to bring the store up to the
        // current version.
        WriteStore(kOldStore);
        const CliResult r = Run(
            {"settings", "set", "vCommRate2=0.123456", "vCommRatesDay1=333333332222222222222222",
             "bCommCosts=true", "vCommRateDelayMinutes=12.5", "vServMinute=0.0125",
             "vServFlatMonth=4.9", "bServRounding=False", "vAditionalConnectSeconds=-15",
             "holidays=12-25,easter-2,2027-05-14", "billingStartDay=28"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());
        const LoadedSettings loaded = LoadUserSettings(StorePath());
        CostSettings expected;
        expected.bCommCosts = true;
        // Rate 1 keeps 0.04 from kOldStore, and the 0.123456 given for rate 2 is expected back
        // rounded to four decimals as 0.1235.
        expected.vCommRate = {0.04, 0.1235, 0.0};
        // The 12.5 given is expected back as a whole 12 minutes.
        expected.vCommRateDelayMinutes = 12;
        // Hours 0 to 7 carry code 3 and hours 8 to 23 carry code 2, matching the 24-digit string
        // given for vCommRatesDay1.
        for (int h = 0; h < 24; ++h)
            expected.vCommRatesDay(h, 1) = h < 8 ? 3 : 2;
        // Neither of these two values was set, so both are expected at the values shown here.
        expected.vServMinute = 0.013;
        expected.vServFlatMonth = 4.9;
        expected.bServRounding = false;
        // The comma-separated list given to `set` must give the same holidays as this
        // space-separated parse.
        expected.vHolidays = *ReadHolidayList(QStringLiteral("12-25 easter-2 2027-05-14"));
        QCOMPARE(loaded.costs, expected);
        QCOMPARE(loaded.cycle.StartDay(), 28);
        // A negative allowance is accepted and kept as given.
        QCOMPARE(loaded.vAditionalConnectSeconds, -15);
        // The older store was brought to this version on the way; its unknown key is gone.
        QVERIFY(!StoreBytes().contains("vUnknown"));
    }

    void refusedValueWritesNothing_data()
    {
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<QString>("refused");
        // clang-format off
        QTest::newRow("letters for money")      << QStringList{"vCommConnect=abc"}                   << "vCommConnect";
        QTest::newRow("a grid day of 23 hours") << QStringList{"vCommRatesDay3=11111111111111111111111"} << "vCommRatesDay3";
        QTest::newRow("a grid code 4")          << QStringList{"vCommRatesDay3=411111111111111111111111"} << "vCommRatesDay3";
        QTest::newRow("a delay beyond 16 bits") << QStringList{"vCommRateDelayMinutes=40000"}        << "vCommRateDelayMinutes";
        QTest::newRow("a negative delay")       << QStringList{"vCommRateDelayMinutes=-1"}           << "vCommRateDelayMinutes";
        QTest::newRow("an allowance too large") << QStringList{"vAditionalConnectSeconds=40000"}     << "vAditionalConnectSeconds";
        QTest::newRow("a flag that is no flag") << QStringList{"bServCosts=yes"}                     << "bServCosts";
        QTest::newRow("a holiday that is none") << QStringList{"holidays=12-25,02-30"}               << "holidays";
        QTest::newRow("a start day of 29")      << QStringList{"billingStartDay=29"}                 << "billingStartDay";
        QTest::newRow("a start day of 0")       << QStringList{"billingStartDay=0"}                  << "billingStartDay";
        // Two valid pairs come before the bad one; the test checks that neither of them is
        // written, so a `set` applies all of its pairs or none.
        QTest::newRow("a good value before a bad one")
            << QStringList{"vCommRate1=0.5", "bServRounding=True", "vServDataMb=x"} << "vServDataMb";
        // clang-format on
    }
    void refusedValueWritesNothing()
    {
        QFETCH(QStringList, pairs);
        QFETCH(QString, refused);
        WriteStore(kOldStore);
        const CliResult r = Run(QStringList{"settings", "set"} + pairs);
        QCOMPARE(r.exitCode, 2);
        // QVERIFY2 prints the program's standard error if the check fails.
        QVERIFY2(r.err.contains("Data Not Valid: " + refused.toUtf8()), r.err.constData());
        QCOMPARE(StoreBytes(), kOldStore);
        // Only the store itself may be left in the config folder, with no temporary or backup file
        // from an aborted write.
        QCOMPARE(QDir(m_dir->filePath("config")).entryList(QDir::Files),
                 QStringList{"Dtallyer.ini"});
    }

    // One check of an amount at every entry: a value typed into `settings set`, a tariff file
    // that `tariff import` reads, a settings file edited by hand. 1e308 once went in everywhere
    // and turned every cost into infinity.
    void amountsOutsideTheMoneyRange_data()
    {
        // The entry column picks the route: "set" passes the value to `settings set`, "import"
        // puts it in a tariff file, and "file" writes it straight into the store.
        QTest::addColumn<QString>("entry"); // set, import or file
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // This is "1" followed by 99 zeros, a hundred digits in all.
        const QString hundredDigits = "1" + QString(99, '0');
        // clang-format off
        QTest::newRow("set: 1e308")                 << "set"    << "vCommRate1=1e308"             << 2 << "Data Not Valid: vCommRate1";
        QTest::newRow("set: just beyond the range") << "set"    << "vServDataMb=922337203685478"  << 2 << "Data Not Valid: vServDataMb";
        // This row and the one before mark the edge: 922337203685477 is accepted, while one more
        // is refused; the import rows repeat the same pair.
        QTest::newRow("set: the largest whole")     << "set"    << "vCommRate1=922337203685477"   << 0 << "";
        QTest::newRow("import: a hundred digits")   << "import" << hundredDigits                  << 1 << "line 4: commRate1: outside the money range";
        QTest::newRow("import: five decimals")      << "import" << "0.12345"                      << 1 << "line 4: commRate1: more than four decimals";
        QTest::newRow("import: negative, beyond")   << "import" << "-922337203685478"             << 1 << "line 4: commRate1: outside the money range";
        QTest::newRow("import: the largest whole")  << "import" << "922337203685477"              << 0 << "";
        QTest::newRow("file: 1e308")                << "file"   << "vCommRate1=1e308"             << 1 << "line 3: vCommRate1: outside the money range";
        // A quoted value with a decimal comma is still read as an amount, and it is refused for
        // its size.
        QTest::newRow("file: quoted, decimal comma") << "file"  << "vServMinute=\"100000000000000000000,5\""<< 1 << "line 3: vServMinute: outside the money range";
        QTest::newRow("file: five decimals")        << "file"   << "vServDataMb=0.00001"          << 1 << "line 3: vServDataMb: more than four decimals";
        QTest::newRow("file: four decimals")        << "file"   << "vServDataMb=0.0001"           << 0 << "";
        QTest::newRow("file: start day 40")         << "file"   << "[BillingCycle]\nvStartDay=40" << 1 << "line 4: vStartDay: not a billing start day 1..28";
        QTest::newRow("file: start day 0")          << "file"   << "[BillingCycle]\nvStartDay=0"  << 1 << "line 4: vStartDay: not a billing start day 1..28";
        QTest::newRow("file: start day 28")         << "file"   << "[BillingCycle]\nvStartDay=28" << 0 << "";
        // clang-format on
    }
    void amountsOutsideTheMoneyRange()
    {
        QFETCH(QString, entry);
        QFETCH(QString, value);
        QFETCH(int, status);
        QFETCH(QString, message);
        // This store is used only by the "file" rows; the other rows start from kStore.
        const QByteArray store = "[Costs]\nsVersion=1.75\n" + value.toUtf8() + "\n";
        CliResult r;
        if (entry == "set") {
            WriteStore(kStore);
            r = Run({"settings", "set", value});
        } else if (entry == "import") {
            WriteStore(kStore);
            const QString path = m_dir->filePath("shared.tariff");
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // %1 in kTariffFile is replaced by the row's value, which becomes commRate1.
            file.write(QString::fromLatin1(kTariffFile).arg(value).toUtf8());
            file.close();
            r = Run({"tariff", "import", path, "shared"});
        } else {
            WriteStore(store);
            r = Run({"settings"});
        }
        // When the row expects success, its message is empty, and contains() on an empty array
        // always passes.
        QVERIFY2(r.exitCode == status, r.err.constData());
        QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
        if (status != 0) {
            // Nothing refused reaches the store, and a damaged store is left for the user to mend.
            QCOMPARE(StoreBytes(), entry == "file" ? store : kStore);
            return;
        }
        // What is taken is shown as it was given.
        const QByteArray shown =
            entry == "import" ? Run({"tariff", "show", "shared"}).out : Run({"settings"}).out;
        // The text after the last '=' and then after the last newline is the bare value:
        // "[BillingCycle]\nvStartDay=28" gives "28", and a plain import value such as
        // "922337203685477" stays whole; it must appear unchanged in the printout.
        QVERIFY2(shown.contains(value.section('=', -1).section('\n', -1).toUtf8()),
                 shown.constData());
    }

    void wrongWordsAreUsageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");
        // clang-format off
        QTest::newRow("nothing to set")   << QStringList{"settings", "set"}             << QByteArray("needs NAME=VALUE");
        QTest::newRow("no value")         << QStringList{"settings", "set", "vCommRate1"} << QByteArray("expected NAME=VALUE");
        // sVersion is in the store but is not a name that `set` accepts.
        QTest::newRow("unknown name")     << QStringList{"settings", "set", "sVersion=2"} << QByteArray("unknown setting sVersion");
        QTest::newRow("a word to print")  << QStringList{"settings", "all"}             << QByteArray("unexpected argument all");
        // clang-format on
    }
    void wrongWordsAreUsageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        WriteStore(kOldStore);
        const CliResult r = Run(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message), r.err.constData());
        // Usage errors leave the store as it was, just as refused values do.
        QCOMPARE(StoreBytes(), kOldStore);
    }

    void damagedStoreIsNeitherShownNorWritten()
    {
        const QByteArray damaged = "[Costs]\nbCommCosts=\"True\nvCommRate1=0.1\n";
        WriteStore(damaged);
        for (const QStringList& args :
             {QStringList{"settings"}, QStringList{"settings", "set", "vCommRate1=1"}}) {
            const CliResult r = Run(args);
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.contains("line 2: unclosed quote"), r.err.constData());
            // Neither the printout nor the set may show any part of the store on standard output.
            QCOMPARE(r.out, QByteArray());
        }
        // The set must not replace the damaged store with one of its own.
        QCOMPARE(StoreBytes(), damaged);
    }

    // A first set on a machine without any settings makes the folder and the file.
    void firstSetMakesTheStore()
    {
        // No WriteStore is called here, so neither the config folder nor the store exists before
        // this run.
        const CliResult r = Run({"settings", "set", "vServDataMb=0.02"});
        QCOMPARE(r.exitCode, 0);
        const LoadedSettings loaded = LoadUserSettings(StorePath());
        QCOMPARE(loaded.costs.vServDataMb, 0.02);
        // The new store is stamped with the same version as kStore.
        QVERIFY(StoreBytes().contains("sVersion=1.75"));
    }

private:
    QString StorePath() const { return m_dir->filePath("config/Dtallyer.ini"); }
    void WriteStore(const QByteArray& bytes)
    {
        // init makes only the temporary folder, so the config folder is created here first.
        QDir(m_dir->path()).mkpath("config");
        QFile file(StorePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray StoreBytes() const
    {
        QFile file(StorePath());
        // A missing store reads as an empty array, so comparisons against expected bytes fail
        // instead of stopping the test.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    CliResult Run(const QStringList& args)
    {
        // The environment comes from the temporary folder, so the CLI finds its store there rather
        // than in the user's own settings.
        return RunCli(args, TestEnvironment(QDir(m_dir->path())));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

// This main creates no application object before it runs the tests.
QTEST_APPLESS_MAIN(TestCliSettings)
#include "test_cli_settings.moc"
