/*
 * Checks the tariff text format, the named tariffs kept in the settings store, and the
 * month-by-month comparison of tariffs over a session log. Provider() builds one CostSettings with
 * every field set, and kGoodText holds the same tariff as text, so parsing, writing then reading a
 * file, and a text round trip can all be compared with one value. Each refusal case edits
 * kGoodText once and checks the start of the problem text, which names the line and the key. The
 * comparison cases price sessions built by Session() and check the sums, the cheapest column and
 * the differences.
 */
#include "analysis/comparison.h"
#include "analysis/costs.h"
#include "analysis/tariffs.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace dialtally;

namespace {

// Every value away from its default.
CostSettings Provider()
{
    // A reader or writer that dropped or swapped any one field would make the round-trip
    // comparisons fail.
    CostSettings costs;
    costs.bCommCosts = true;
    costs.vCommConnect = 0.06;
    costs.vCommRate = {0.12, 0.061, 0.0301};
    costs.vCommRateDelayMinutes = 10;
    // Hours 0 to 7 of day row 3 take rate code 3, matching the eight leading 3s of commRatesDay3
    // in kGoodText. The next assignment matches the single 2 at hour 20 of commRatesDay1.
    for (int hour = 0; hour < 8; ++hour)
        costs.vCommRatesDay(hour, 3) = 3;
    costs.vCommRatesDay(20, 1) = 2;
    // Dereferenced without a check, so ReadHolidayList must accept this list: a yearly date, a day
    // counted from Easter and one full date. kGoodText carries the same list.
    costs.vHolidays = *ReadHolidayList(QStringLiteral("12-25,easter-2,2027-05-14"));
    costs.bServCosts = true;
    costs.vServConnect = 0.1;
    costs.vServMinute = 0.013;
    costs.vServFlatMonth = 4.9;
    costs.bServRounding = false;
    costs.vServDataMb = 0.02;
    return costs;
}

const QByteArray kGoodText = "dialtally-tariff 1\n"
                             "# Example provider, evening rates\n"
                             "commCosts = true\ncommConnect = 0.06\ncommRate1 = 0.12\n"
                             "commRate2 = 0.061\ncommRate3 = 0.0301\ncommRateDelayMinutes = 10\n"
                             "commRatesDay1 = 111111111111111111112111\n"
                             "commRatesDay2 = 111111111111111111111111\n"
                             "commRatesDay3 = 333333331111111111111111\n"
                             "commRatesDay4 = 111111111111111111111111\n"
                             "commRatesDay5 = 111111111111111111111111\n"
                             "commRatesDay6 = 111111111111111111111111\n"
                             "commRatesDay7 = 111111111111111111111111\n"
                             "\n"
                             "holidays = 12-25,easter-2,2027-05-14\n"
                             "servCosts = true\nservConnect = 0.1\nservMinute = 0.013\n"
                             "servFlatMonth = 4.9\nservRounding = false\nservDataMb = 0.02\n";

// Sets lDur to the same number of seconds as the gap from vUp to vDown, so both give the same
// length. lTx is set to 1000000 for every session.
SessionRecord Session(int year, int month, int day, int hour, int seconds)
{
    SessionRecord session;
    // Dereferenced without a check, so the date and hour passed in must be ones MakeDateTime
    // accepts.
    session.vUp = MakeDateTime(year, month, day, hour);
    session.vDown = DateTime{session.vUp->seconds + seconds};
    session.lDur = seconds;
    session.lTx = 1000000;
    return session;
}

} // namespace

// Each slot that touches files makes its own temporary directory, so no slot depends on another's
// files.
class TestTariffs : public QObject {
    Q_OBJECT

private slots:
    void fileRoundTrip();
    void badFileIsRefused_data();
    void badFileIsRefused();
    void savedTariffsInTheStore();
    void comparisonWithItselfIsZero();
    void comparisonFindsTheCheapest();
};

void TestTariffs::fileRoundTrip()
{
    QCOMPARE(ReadTariffText(QString::fromUtf8(kGoodText), nullptr), Provider());
    QTemporaryDir dir;
    const QString path = dir.filePath("provider.tariff");
    QString error;
    QVERIFY(WriteTariffFile(path, Provider(), &error));
    TariffProblem problem;
    QCOMPARE(ReadTariffFile(path, &problem), Provider());
    // Amounts keep every digit that money holds, at both ends of its range.
    CostSettings odd = Provider();
    // An equal compare at this size needs the writer to print all fifteen whole digits. 0.0001 is
    // the finest amount allowed by the four-decimal rule tested below.
    odd.vCommRate[0] = 922337203685477.0;
    odd.vServDataMb = 0.0001;
    QCOMPARE(ReadTariffText(TariffText(odd), nullptr), odd);
}

void TestTariffs::badFileIsRefused_data()
{
    // Each row gives a substring of kGoodText, its replacement, and the start of the expected
    // problem text.
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("message");

    // clang-format off
    QTest::newRow("another format")  << QByteArray("dialtally-tariff 1") << QByteArray("dialtally-tariff 2")        << "line 1: not a tariff file";
    QTest::newRow("no equals sign")  << QByteArray("servCosts = true")   << QByteArray("servCosts true")            << "line 18: expected KEY = VALUE";
    QTest::newRow("unknown key")     << QByteArray("commRate2 =")        << QByteArray("commRate4 =")               << "line 6: commRate4: unknown key";
    QTest::newRow("comma decimal")   << QByteArray("0.061")              << QByteArray("0,061")                     << "line 6: commRate2: not a number";
    QTest::newRow("five decimals")   << QByteArray("0.061")              << QByteArray("0.06125")                   << "line 6: commRate2: more than four decimals";
    // This value lies beyond the top amount that fileRoundTrip writes, so it shows where the range
    // ends.
    QTest::newRow("beyond money")    << QByteArray("= 0.06\n")           << QByteArray("= 1000000000000000\n")      << "line 4: commConnect: outside the money range";
    QTest::newRow("amount in words") << QByteArray("= 0.06\n")           << QByteArray("= six cents\n")             << "line 4: commConnect: not a number";
    // -1 is refused as not a whole number, so the delay must be a non-negative integer.
    QTest::newRow("negative delay")  << QByteArray("Minutes = 10")       << QByteArray("Minutes = -1")              << "line 8: commRateDelayMinutes: not a whole number";
    // Only codes 1 to 3 are accepted, and a single 4 makes the whole 24-character row fail.
    QTest::newRow("grid code 4")     << QByteArray("= 3333")             << QByteArray("= 4333")                    << "line 11: commRatesDay3: not 24 rate codes";
    QTest::newRow("bad holiday")     << QByteArray("easter-2")           << QByteArray("easter-x")                  << "line 17: holidays: \"easter-x\" is not a holiday";
    QTest::newRow("flag in capitals")<< QByteArray("servRounding = false") << QByteArray("servRounding = FALSE")    << "line 22: servRounding: not true or false";
    QTest::newRow("key twice")       << QByteArray("servDataMb = 0.02")  << QByteArray("servDataMb = 0.02\nservDataMb = 0.03") << "line 24: servDataMb: given twice";
    // When a key is deleted, the message has no line number.
    QTest::newRow("key missing")     << QByteArray("servConnect = 0.1\n") << QByteArray()                           << "servConnect: missing";
    // Invalid UTF-8, even inside a comment line, is refused, and the message has no line number.
    QTest::newRow("binary bytes")    << QByteArray("# Example")          << QByteArray("# \xff\xfe")                << "not a text file";
    // clang-format on
}

void TestTariffs::badFileIsRefused()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, message);
    QByteArray bytes = kGoodText;
    // Guards against the row's substring no longer matching kGoodText, which would otherwise turn
    // the case into a test of the good file. Only the first occurrence is replaced.
    QVERIFY(bytes.contains(from));
    bytes.replace(bytes.indexOf(from), from.size(), to);
    QTemporaryDir dir;
    QFile file(dir.filePath("bad.tariff"));
    // Writes raw bytes, so the binary-bytes row reaches the reader unchanged.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    TariffProblem problem;
    QVERIFY(!ReadTariffFile(file.fileName(), &problem));
    // Only the prefix is fixed, and the full problem text is printed when the check fails.
    QVERIFY2(problem.Text().startsWith(message), qPrintable(problem.Text()));
}

void TestTariffs::savedTariffsInTheStore()
{
    QTemporaryDir dir;
    QSettings store(dir.filePath("Dtallyer.ini"), QSettings::IniFormat);
    CostSettings cheap = Provider();
    cheap.vCommRate[0] = 0.01;
    QVERIFY(SaveTariff(store, "Provider", Provider()));
    QVERIFY(SaveTariff(store, "cheap-2", cheap));
    // Empty names and names with a space or a slash are refused, while "cheap-2" shows that a
    // hyphen and digits are allowed.
    QVERIFY(!IsTariffName("two words") && !IsTariffName("") && !IsTariffName("a/b"));

    // Everything after this point is read through a second QSettings object on the same file.
    QSettings again(store.fileName(), QSettings::IniFormat);
    // Provider comes before cheap-2 in both save order and byte order, so this check holds under
    // either ordering.
    QCOMPARE(SavedTariffNames(again), QStringList({"Provider", "cheap-2"}));
    QCOMPARE(LoadSavedTariff(again, "cheap-2"), cheap);
    // An unknown name gives no tariff at all, not a default one.
    QVERIFY(!LoadSavedTariff(again, "missing"));

    QVERIFY(UseTariff(again, cheap));
    // After UseTariff, the costs that LoadSettings returns are the ones that were passed in.
    QCOMPARE(LoadSettings(again).costs, cheap);

    QVERIFY(DeleteSavedTariff(again, "Provider"));
    QCOMPARE(SavedTariffNames(again), QStringList({"cheap-2"}));

    // A section spoilt by hand is refused, not read in part.
    again.setValue("Tariff.cheap-2/commRate1", "lots");
    TariffProblem problem;
    QVERIFY(!LoadSavedTariff(again, "cheap-2", &problem));
    // The message names the saved tariff and the key, with no line number.
    QCOMPARE(problem.Text(), QStringLiteral("saved tariff cheap-2: commRate1: not a number"));
}

// Two identical tariffs must give a difference of 0 under a cycle starting on the 1st and one
// starting on the 12th. The first session runs from 23:00 on 31 December for two hours, into the
// new year.
void TestTariffs::comparisonWithItselfIsZero()
{
    // Good Friday 2027 is 26 March; the log spans a new year and a cycle boundary.
    const SessionList sessions = {Session(2026, 12, 31, 23, 7200), Session(2027, 1, 12, 8, 61),
                                  Session(2027, 3, 26, 9, 600), Session(2027, 3, 27, 9, 600)};
    const std::vector<NamedTariff> tariffs = {{"in force", Provider()}, {"same", Provider()}};
    for (const int startDay : {1, 12}) {
        const TariffComparison c = CompareTariffs(sessions, tariffs, BillingCycle(startDay));
        QCOMPARE(c.Difference(1), 0.0);
        // On a tie, the cheapest index stays at 0, the tariff in force.
        QCOMPARE(c.cheapest, std::size_t(0));
        // The sums are the monthly summary's.
        SessionList priced = sessions;
        // Pricing a copy and summing it with CalcMonthlyTotals must give the same month starts and
        // column-0 totals as CompareTariffs, so the two stay in agreement.
        CalculateCosts(priced, Provider());
        const MonthlySummary summary =
            CalcMonthlyTotals(priced, Provider().vServFlatMonth, BillingCycle(startDay));
        QCOMPARE(c.months.size(), summary.months.size());
        for (std::size_t m = 0; m < c.months.size(); ++m) {
            QCOMPARE(c.months[m].entry.From(), summary.months[m].From());
            QVERIFY(qFuzzyCompare(c.months[m].sums[0], summary.months[m].SumCost()));
        }
    }
}

void TestTariffs::comparisonFindsTheCheapest()
{
    // Worked example: each month has one 10-minute session. In force costs 10 × 0.10 = 1.0,
    // cheaper 10 × 0.05 = 0.5, flat 0.75 from servFlatMonth alone. Over two months, Difference
    // gives (0.5 − 1.0) × 2 = −1.0 and (0.75 − 1.0) × 2 = −0.5.
    const SessionList sessions = {Session(2027, 1, 4, 9, 600), Session(2027, 2, 1, 9, 600)};
    CostSettings inForce;
    inForce.bCommCosts = true;
    // The expected 1.0 shows that, with the default day grid, both 09:00 sessions are charged at
    // rate 1.
    inForce.vCommRate = {0.10, 0.0, 0.0};
    CostSettings cheaper = inForce;
    cheaper.vCommRate[0] = 0.05;
    CostSettings flat = inForce;
    flat.vCommRate[0] = 0.0;
    flat.vServFlatMonth = 0.75;
    const std::vector<NamedTariff> tariffs = {
        {"in force", inForce}, {"cheaper", cheaper}, {"flat", flat}};
    const TariffComparison c = CompareTariffs(sessions, tariffs, BillingCycle());
    QCOMPARE(c.months.size(), std::size_t(2));
    QCOMPARE(c.months[0].sums, (std::vector<double>{1.0, 0.5, 0.75}));
    QCOMPARE(c.months[0].cheapest, std::size_t(1));
    QCOMPARE(c.cheapest, std::size_t(1));
    QCOMPARE(c.Difference(1), -1.0);
    QCOMPARE(c.Difference(2), -0.5);
    // An empty log gives no months at all, not months with zero sums.
    QVERIFY(CompareTariffs({}, tariffs, BillingCycle()).months.empty());
}

QTEST_GUILESS_MAIN(TestTariffs)
#include "test_tariffs.moc"
