/*
 * Exercises the main window against data files of the companion logger, which each test writes as
 * quoted adapter lines into a Windows folder inside its own temporary directory. StartWindow
 * builds the window with a clock fixed at 20 May 2024, shows it and runs its first activation,
 * after which the tests expect the data file already read into the session table. Tests then click
 * buttons, drag the mouse, trigger actions or call window methods directly. They compare the
 * session table, the monthly grid, the sum labels, the clipboard, the page in front and the files
 * left behind. Settings files and the auto-answering MessageBox use the same temporary folders, so
 * nothing waits for a user.
 */
#include "analysis/formatting.h"
#include "analysis/settings.h"
#include "platform/folders.h"
#include "report/statbar.h"
#include "support/modaldialogs.h"
#include "support/registryfile.h"
#include "ui/frmmain.h"
#include "ui/gridtextmodel.h"
#include "ui/messagebox.h"
#include "ui/sessiontablemodel.h"
#include "ui/tabstrip.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <memory>

using namespace dialtally;

// Registers the callable type so a data column can carry one refill step per row.
Q_DECLARE_METATYPE(std::function<void(dialtally::frmMain&)>)

namespace {

// One dial-up session on one day of 2024.
struct TestSession {
    int month, day;
    const char* up;   // hh:mm:ss
    const char* down; // hh:mm:ss, same day
    // Byte counts written into the Bytes Received and Bytes Transmitted lines.
    int received, transmitted;
};

// The companion logger's data file: one adapter line per line, each in double quotes.
QByteArray DataFileLines(std::initializer_list<TestSession> sessions)
{
    QByteArray bytes;
    // Writes one line stamped with the session's date and the given time. For example, month 1,
    // day 10 and 10:00:00 give "01-10-2024 10:00:00.00 - " before the text, with month and day
    // padded to two digits.
    auto line = [&bytes](const TestSession& s, const char* time, const QByteArray& text) {
        bytes += QStringLiteral("\"%1-%2-2024 %3.00 - ")
                     .arg(s.month, 2, 10, QLatin1Char('0'))
                     .arg(s.day, 2, 10, QLatin1Char('0'))
                     .arg(QLatin1String(time))
                     .toLatin1() +
                 text + "\"\r\n";
    };
    // Each session gives six lines: the first two at its up time and the other four at its down
    // time.
    for (const TestSession& s : sessions) {
        // The Windows 98 adapter misspells its own name when it opens its log.
        line(s, s.up, "Microsoft Dial Up Agapter log opened.");
        line(s, s.up, "IPCP : Layer up.");
        line(s, s.down, "Remote access driver is shutting down.");
        line(s, s.down, "Bytes Received " + QByteArray::number(s.received));
        line(s, s.down, "Bytes Transmitted " + QByteArray::number(s.transmitted));
        line(s, s.down, "Microsoft Dial Up Adapter log closed.");
    }
    return bytes;
}

// Three sessions in three months of 2024.
const std::initializer_list<TestSession> kThreeMonths = {
    {1, 10, "10:00:00", "10:10:00", 5000, 1000},
    {2, 12, "20:00:00", "21:00:00", 2000000, 300000},
    {3, 15, "08:00:00", "08:30:00", 700, 200},
};

} // namespace

// Each slot is one QTest test function, and init and cleanup surround every function and every
// data row. Each test therefore starts with empty folders and no settings file.
class TestFrmMain : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startsWithEmptyLog();
    void updateReadsGrownDataFile();
    void periodSwitchesStatistics_data();
    void periodSwitchesStatistics();
    void selectionSumFollowsSelectedRows();
    void selectionSumFollowsAMouseDrag();
    void selectionSumFollowsARefill_data();
    void selectionSumFollowsARefill();
    void sumBoxesShowTheWidestSums();
    void cutCellsEndInAnEllipsis_data();
    void cutCellsEndInAnEllipsis();
    void disabledPeriodCaptionIsReadable();
    void windowHasAFixedSize();
    void sessionTableNeedsNoHorizontalScrollBar();
    void copiesGridOfFrontPage_data();
    void copiesGridOfFrontPage();
    void tabStripHitTest_data();
    void tabStripHitTest();
    void rememberedPeriodAcrossRestart_data();
    void rememberedPeriodAcrossRestart();
    void statusTextClearedAfterLastCall();
    void failedUpdateShowsInTheStatusLine();
    void disabledCommandsStayUnwired();
    void damagedSettingsAreReportedOnceAndKept();

private:
    // Creates, shows and activates a window on m_places; the caller owns it.
    std::unique_ptr<frmMain> StartWindow();
    // Appends to Dtally.dat, so calls add sessions after those already written.
    void WriteDataFile(const QByteArray& bytes);
    // Finds a named child of type T, and ends the whole run with qFatal when there is none, so no
    // test goes on with a null pointer.
    template <typename T> T* Child(frmMain& window, const char* name)
    {
        T* child = window.findChild<T*>(QString::fromLatin1(name));
        if (!child)
            qFatal("no control %s", name);
        return child;
    }

    // Owns the temporary folder; cleanup deletes it with everything the window wrote.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Every file of a test lies in its own temporary folder.
    Places m_places;
    QString ProgramFolder() const { return m_places.programDir; }
    QString WindowsFolder() const { return m_places.windowsDir; }
    QString SettingsFilePath() const { return m_places.SettingsFile(); }
};

void TestFrmMain::initTestCase() {}

void TestFrmMain::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QDir dir(m_dir->path());
    // Creates program, windows and config; the run folder is named in m_places but not created
    // here.
    dir.mkpath(QStringLiteral("program"));
    dir.mkpath(QStringLiteral("windows"));
    dir.mkpath(QStringLiteral("config"));
    // Every test starts as a first run, without a settings file.
    m_places.programDir = dir.filePath(QStringLiteral("program"));
    m_places.windowsDir = dir.filePath(QStringLiteral("windows"));
    m_places.configDir = dir.filePath(QStringLiteral("config"));
    m_places.runtimeDir = dir.filePath(QStringLiteral("run"));
    // OK answers every message box, so none waits for a click.
    MessageBox::SetAutoAnswer(MessageBox::Answer::Ok);
    // Emptied so that text copied by an earlier test cannot satisfy copiesGridOfFrontPage.
    QGuiApplication::clipboard()->clear();
}

void TestFrmMain::cleanup()
{
    m_dir.reset();
}

std::unique_ptr<frmMain> TestFrmMain::StartWindow()
{
    // May 2024 is "now" for the window.
    auto window =
        std::make_unique<frmMain>(m_places, nullptr, [] { return *MakeDateTime(2024, 5, 20); });
    window->show();
    // Runs the window's first activation directly, so its start-up work is done before the tests
    // inspect the window.
    window->FirstActivation();
    return window;
}

void TestFrmMain::WriteDataFile(const QByteArray& bytes)
{
    QFile file(QDir(WindowsFolder()).filePath(QStringLiteral("Dtally.dat")));
    // Append mode keeps earlier writes, so a later call adds to whatever is still in the file.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write(bytes);
}

void TestFrmMain::startsWithEmptyLog()
{
    auto window = StartWindow();
    const SessionTableModel& table = window->SessionTable();
    // An empty log still fills the table with 17 blank rows, none of them tied to a session.
    QCOMPARE(table.rowCount(), 17);
    for (int row = 0; row < table.rowCount(); ++row) {
        QVERIFY(!table.SessionIndexOfRow(row));
        for (int column = 0; column < table.columnCount(); ++column)
            QCOMPARE(table.index(row, column).data().toString(), QString());
    }
    // With no session, no cost calculation has run.
    QCOMPARE(window->CostCalculationCount(), 0);
    QCOMPARE(Child<QLabel>(*window, "lblNumSes")->text(), QString("0"));

    // The monthly page shows the current month with nothing used and an averages row alone.
    const GridTextModel& months = window->MonthlyGrid();
    // Seven rows: first the current month from the injected clock, with every value zero, and last
    // the averages caption alone.
    QCOMPARE(months.rowCount(), 7);
    QCOMPARE(months.Rows().front(),
             QStringList({QLocale().standaloneMonthName(5), "0", "0", "0", "0", "0", "0"}));
    QCOMPARE(months.Rows().back(), QStringList{"AVERAGES:"});
    // The selection sum of an empty table stays empty.
    QCOMPARE(Child<QLabel>(*window, "lblSumTrns")->text(), QString());
}

void TestFrmMain::updateReadsGrownDataFile()
{
    // Only the January session exists before the start: one row and one cost calculation.
    WriteDataFile(DataFileLines({kThreeMonths.begin()[0]}));
    auto window = StartWindow();
    QCOMPARE(window->SessionTable().rowCount(), 1);
    QCOMPARE(window->CostCalculationCount(), 1);

    // The logger collected two more sessions while the program was running.
    WriteDataFile(DataFileLines({kThreeMonths.begin()[1], kThreeMonths.begin()[2]}));
    // Update reads the grown data file, removes it and any work file, and appends whole 14-byte
    // records to the log.
    QTest::mouseClick(Child<QPushButton>(*window, "cmdUpdate"), Qt::LeftButton);
    QCOMPARE(window->SessionTable().rowCount(), 3);
    QVERIFY(!QFile::exists(QDir(WindowsFolder()).filePath("Dtally.dat")));
    QVERIFY(!QFile::exists(QDir(WindowsFolder()).filePath("Dtally.wrk")));
    QCOMPARE(QFile(QDir(ProgramFolder()).filePath("SesLog.log")).size() % 14, 0);
    // Column 3 holds the bytes received; row 2 is the March session with 700.
    QCOMPARE(window->SessionTable().index(2, 3).data().toString(), QString("700"));
    QCOMPARE(Child<QLabel>(*window, "lblNumSes")->text(), QString("3"));
    // The second read adds one more cost calculation, two in all.
    QCOMPARE(window->CostCalculationCount(), 2);
    // Every month of the log is a row of the monthly page, then the averages.
    QCOMPARE(window->MonthlyGrid().Text(2, 0), QLocale().standaloneMonthName(3));
    QCOMPARE(window->MonthlyGrid().Rows().back().front(), QString("AVERAGES:"));
}

void TestFrmMain::periodSwitchesStatistics_data()
{
    // Only the February session falls within February: one row. With the end box ticked, the
    // period runs from 12 February to the end of the log, taking February and March. A period
    // ending on 12 February still includes that day's 20:00 session, so its last day counts whole.
    // A start after the end is refused, and the whole log of three rows stays.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("toEnd");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("firstReceived");
    // clang-format off
    QTest::newRow("one month")         << "2024-02-01" << "2024-02-29" << false << true  << 1 << "2000000";
    QTest::newRow("to the end")        << "2024-02-12" << "2024-02-12" << true  << true  << 2 << "2000000";
    QTest::newRow("last day on first") << "2024-01-10" << "2024-02-12" << false << true  << 2 << "5000";
    QTest::newRow("reversed refused")  << "2024-03-01" << "2024-01-01" << false << false << 3 << "5000";
    // clang-format on
}

void TestFrmMain::periodSwitchesStatistics()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, toEnd);
    QFETCH(bool, accepted);
    QFETCH(int, rows);
    QFETCH(QString, firstReceived);
    WriteDataFile(DataFileLines(kThreeMonths));
    auto window = StartWindow();
    auto* optPartial = Child<QRadioButton>(*window, "optPartial");
    Child<QLineEdit>(*window, "txtFrom")->setText(from);
    Child<QLineEdit>(*window, "txtTo")->setText(to);
    QVERIFY(optPartial->isEnabled());
    // The end box is clicked before the period option, so it is part of the period being switched
    // to.
    if (toEnd)
        QTest::mouseClick(Child<QCheckBox>(*window, "chkEnd"), Qt::LeftButton);
    QTest::mouseClick(optPartial, Qt::LeftButton);

    // An accepted period checks the option, marks the statistics as a selection and locks the From
    // box; a refused one changes none of these.
    QCOMPARE(optPartial->isChecked(), accepted);
    QCOMPARE(window->CurrentStatistics().fSelection, accepted);
    QCOMPARE(Child<QLineEdit>(*window, "txtFrom")->isReadOnly(), accepted);
    QCOMPARE(window->SessionTable().rowCount(), rows);
    QCOMPARE(window->SessionTable().index(0, 3).data().toString(), firstReceived);
    QCOMPARE(Child<QLabel>(*window, "lblNumSes")->text(), QString::number(rows));
    // The monthly page always covers the whole log.
    QCOMPARE(window->MonthlyGrid().Text(2, 0), QLocale().standaloneMonthName(3));

    if (accepted) {
        // "End of log" is locked while the period is shown.
        auto* chkEnd = Child<QCheckBox>(*window, "chkEnd");
        // The click is ignored while a period is shown, so the box keeps the state it had at the
        // switch.
        QTest::mouseClick(chkEnd, Qt::LeftButton);
        QCOMPARE(chkEnd->isChecked(), toEnd);
    }

    // Back to the whole log: the statistics of the whole list, not of the last period.
    QTest::mouseClick(Child<QRadioButton>(*window, "optWhole"), Qt::LeftButton);
    QCOMPARE(window->SessionTable().rowCount(), 3);
    QCOMPARE(Child<QLabel>(*window, "lblNumSes")->text(), QString("3"));
    QVERIFY(!window->CurrentStatistics().fSelection);
    QVERIFY(!Child<QLineEdit>(*window, "txtFrom")->isReadOnly());
}

void TestFrmMain::selectionSumFollowsSelectedRows()
{
    WriteDataFile(DataFileLines(kThreeMonths));
    auto window = StartWindow();
    // At start the sum line shows the first row.
    QCOMPARE(Child<QLabel>(*window, "lblSumRec")->text(), FormatBytes(5000));

    auto* grid = Child<QTableView>(*window, "grdTime");
    const QPoint row2 = grid->visualRect(window->SessionTable().index(1, 1)).center();
    const QPoint row3 = grid->visualRect(window->SessionTable().index(2, 1)).center();
    // A click on row 1 and then a Shift-click on row 2 select the February and March sessions.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, row2);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, row3);

    // 2000000 + 700 bytes received, 300000 + 200 transmitted, and 60 + 30 minutes online.
    QCOMPARE(Child<QLabel>(*window, "lblSumRec")->text(), FormatBytes(2000700));
    QCOMPARE(Child<QLabel>(*window, "lblSumTrns")->text(), FormatBytes(300200));
    QCOMPARE(Child<QLabel>(*window, "lblSumDur1")->text(), QString("90 min"));
    // While the whole log is shown the selection proposes its days as the period.
    QCOMPARE(Child<QLineEdit>(*window, "txtFrom")->text(),
             FormatShortDate(*MakeDateTime(2024, 2, 12)));
    QCOMPARE(Child<QLineEdit>(*window, "txtTo")->text(),
             FormatShortDate(*MakeDateTime(2024, 3, 15)));
    QVERIFY(Child<QRadioButton>(*window, "optPartial")->isEnabled());

    // A refill selects the first row again: the sum follows it, the proposed period stays.
    window->RefreshAll(frmMain::kRefillPages);
    QCOMPARE(Child<QLabel>(*window, "lblSumRec")->text(), FormatBytes(5000));
    QCOMPARE(Child<QLineEdit>(*window, "txtFrom")->text(),
             FormatShortDate(*MakeDateTime(2024, 2, 12)));
}

// Whatever refills the table (a period switch, Update Log, a new tariff) moves its selection to
// the first row; the sum line then sums that row, at the costs now in force, and never rows of
// the table before.
void TestFrmMain::selectionSumFollowsARefill_data()
{
    using Refill = std::function<void(frmMain&)>;
    QTest::addColumn<Refill>("refill");
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("commCosts");
    // Builds a refill that clicks the named button; the inner lambda captures this so that Child
    // can be called when the row runs.
    const auto click = [this](const char* name) {
        return Refill([this, name](frmMain& w) {
            QTest::mouseClick(Child<QAbstractButton>(w, name), Qt::LeftButton);
        });
    };
    // From 1 February with the end box ticked: the February session becomes the first row, and
    // with no costs set the cost box stays empty.
    QTest::newRow("period of February on") << Refill([this](frmMain& w) {
        Child<QLineEdit>(w, "txtFrom")->setText("2024-02-01");
        QTest::mouseClick(Child<QCheckBox>(w, "chkEnd"), Qt::LeftButton);
        QTest::mouseClick(Child<QRadioButton>(w, "optPartial"), Qt::LeftButton);
    }) << FormatBytes(2000000) << QString();
    // A March period is switched to and then left for the whole log, so the first row is the
    // January session again.
    QTest::newRow("back to the whole log") << Refill([this](frmMain& w) {
        Child<QLineEdit>(w, "txtFrom")->setText("2024-03-01");
        QTest::mouseClick(Child<QCheckBox>(w, "chkEnd"), Qt::LeftButton);
        QTest::mouseClick(Child<QRadioButton>(w, "optPartial"), Qt::LeftButton);
        QTest::mouseClick(Child<QRadioButton>(w, "optWhole"), Qt::LeftButton);
    }) << FormatBytes(5000) << QString();
    // Update with nothing new still refills the table.
    QTest::newRow("update log") << click("cmdUpdate") << FormatBytes(5000) << QString();
    // The first row lasts 10 minutes, and 10 × 0.10 gives the 1.0 expected in the cost box.
    QTest::newRow("new tariff") << Refill([this](frmMain& w) {
        // Handles the cost dialog as soon as it opens: enables the costs, types a rate of 0.10 and
        // presses OK.
        ModalDialogWatcher watcher("frmCCosts", [](QWidget* dialog) {
            QTest::mouseClick(dialog->findChild<QCheckBox*>("chEnabled"), Qt::LeftButton);
            auto* rate = dialog->findChild<QLineEdit*>("txtRate1");
            rate->selectAll();
            QTest::keyClicks(rate, "0.10");
            QTest::mouseClick(dialog->findChild<QPushButton*>("cmdOk"), Qt::LeftButton);
        });
        w.findChild<QAction*>("mnuCCosts")->trigger();
        // Fails the row when the dialog never appeared, since the handler above would then not
        // have run.
        QVERIFY(watcher.Seen());
    }) << FormatBytes(5000) << FormatCurrency(1.0);
}

void TestFrmMain::selectionSumFollowsARefill()
{
    QFETCH(std::function<void(frmMain&)>, refill);
    QFETCH(QString, received);
    QFETCH(QString, commCosts);
    WriteDataFile(DataFileLines(kThreeMonths));
    auto window = StartWindow();
    auto* grid = Child<QTableView>(*window, "grdTime");
    const QPoint row3 = grid->visualRect(window->SessionTable().index(2, 1)).center();
    // Selects the March row first, so a sum that failed to follow the refill would still show 700.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, row3);
    QCOMPARE(Child<QLabel>(*window, "lblSumRec")->text(), FormatBytes(700));

    refill(*window);
    // The refill moves the current row to row 0.
    QCOMPARE(grid->currentIndex().row(), 0);
    QCOMPARE(Child<QLabel>(*window, "lblSumRec")->text(), received);
    QCOMPARE(Child<QLabel>(*window, "lblSumComCosts")->text(), commCosts);
}

// Press on one row, drag over five more, release: the sum and the period are those of the six
// rows that the drag highlighted.
void TestFrmMain::selectionSumFollowsAMouseDrag()
{
    std::vector<TestSession> sessions;
    // Eight April sessions of 10 minutes each, with day d receiving 1000 × d bytes.
    for (int day = 1; day <= 8; ++day)
        sessions.push_back({4, day, "10:00:00", "10:10:00", 1000 * day, 100});
    QByteArray lines;
    for (const TestSession& session : sessions)
        lines += DataFileLines({session});
    WriteDataFile(lines);
    auto window = StartWindow();
    auto* grid = Child<QTableView>(*window, "grdTime");
    QWidget* viewport = grid->viewport();
    auto rowCentre = [&](int row) {
        return grid->visualRect(window->SessionTable().index(row, 1)).center();
    };
    // The press lands on row 1, the day-2 session.
    QTest::mousePress(viewport, Qt::LeftButton, {}, rowCentre(1));
    for (int row = 2; row <= 6; ++row) {
        // Each move is sent with the left button marked as held and no button changing state, as
        // during a drag over the rows.
        QMouseEvent move(QEvent::MouseMove, rowCentre(row), viewport->mapToGlobal(rowCentre(row)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    // Released on row 6, so rows 1 to 6 (days 2 to 7) are selected: 2000 + … + 7000 = 27000 bytes
    // and 6 × 10 = 60 minutes.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowCentre(6));

    QCOMPARE(grid->selectionModel()->selectedRows().size(), 6);
    QCOMPARE(Child<QLabel>(*window, "lblSumRec")->text(), FormatBytes(27000)); // days 2..7
    QCOMPARE(Child<QLabel>(*window, "lblSumDur1")->text(), QString("60 min"));
    QCOMPARE(Child<QLineEdit>(*window, "txtFrom")->text(),
             FormatShortDate(*MakeDateTime(2024, 4, 2)));
    QCOMPARE(Child<QLineEdit>(*window, "txtTo")->text(),
             FormatShortDate(*MakeDateTime(2024, 4, 7)));
}

// Years of a metered link in a locale with long money texts: every sum fits its box whole.
void TestFrmMain::sumBoxesShowTheWidestSums()
{
    // German number and money texts are longer than the C ones; the labels are filled while this
    // locale is in force.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        // The store goes out of scope at the end of the block, before the window opens and reads
        // the settings.
        const auto store = OpenSettingsStore(SettingsFilePath());
        CostSettings costs;
        costs.bCommCosts = costs.bServCosts = true;
        costs.vCommRate = {1.5, 1.5, 1.5};
        costs.vServMinute = 0.9;
        QVERIFY(SaveCommunicationSettings(*store, costs));
        QVERIFY(SaveServiceSettings(*store, costs));
    }
    std::vector<TestSession> sessions;
    // 28 sessions of almost a full day each, each receiving 2000000000 bytes, so every sum is
    // large.
    for (int day = 1; day <= 28; ++day)
        sessions.push_back({5, day, "00:00:01", "23:59:59", 2000000000, 1900000000});
    QByteArray lines;
    for (const TestSession& session : sessions)
        lines += DataFileLines({session});
    WriteDataFile(lines);
    auto window = StartWindow();
    auto* grid = Child<QTableView>(*window, "grdTime");
    grid->setFocus();
    // Ctrl+A selects every row, so the sums cover all 28 sessions.
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    // The default goes back to C once the labels are filled; their texts keep the German form.
    QLocale::setDefault(QLocale::c());

    for (const char* name :
         {"lblSumDur1", "lblSumTrns", "lblSumRec", "lblSumComCosts", "lblSumServCosts"}) {
        auto* box = Child<QLabel>(*window, name);
        QVERIFY2(!box->text().isEmpty(), name);
        // Compares the pixel width the text needs in the label's own font with the width inside
        // the label's frame.
        const int needed = box->fontMetrics().horizontalAdvance(box->text());
        QVERIFY2(needed <= box->contentsRect().width(),
                 qPrintable(QStringLiteral("%1: \"%2\" needs %3 px, has %4")
                                .arg(name, box->text())
                                .arg(needed)
                                .arg(box->contentsRect().width())));
    }
}

// An amount wider than its column shows its start and "…", never a piece cut out of its middle
// that reads as another number, and its tool tip shows it whole; a cell that fits has no tip.
void TestFrmMain::cutCellsEndInAnEllipsis_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<int>("page");
    QTest::newRow("session table") << "grdTime" << 0;
    QTest::newRow("monthly summary") << "grdSum" << 2;
}

void TestFrmMain::cutCellsEndInAnEllipsis()
{
    QFETCH(QString, grid);
    QFETCH(int, page);
    {
        // A rate of 1e9 makes the cost cells too wide for their columns.
        const auto store = OpenSettingsStore(SettingsFilePath());
        CostSettings costs;
        costs.bCommCosts = true;
        costs.vCommRate = {1e9, 1e9, 1e9};
        QVERIFY(SaveCommunicationSettings(*store, costs));
    }
    WriteDataFile(DataFileLines(kThreeMonths));
    auto window = StartWindow();
    // Page 0 holds the session table and page 2 the monthly summary.
    window->ShowPage(page);
    auto* view = Child<QTableView>(*window, qPrintable(grid));
    // Waits until the window is on screen, so the grab below renders real pixels.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // With no selection, every cell is drawn on the plain background.
    view->clearSelection();
    const QImage image = view->viewport()->grab().toImage();
    const QAbstractItemModel* model = view->model();
    // Sends a tool-tip request at the cell's centre, as hovering would.
    const auto askForTip = [&](const QModelIndex& index) {
        const QPoint centre = view->visualRect(index).center();
        QHelpEvent help(QEvent::ToolTip, centre, view->viewport()->mapToGlobal(centre));
        QApplication::sendEvent(view->viewport(), &help);
    };
    int cut = 0;
    QModelIndex fitting;
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column);
            const QString text = index.data().toString();
            // A text with 8 pixels to spare counts as fitting; the last non-empty fitting cell is
            // kept for the check at the end.
            if (view->fontMetrics().horizontalAdvance(text) + 8 <= view->columnWidth(column)) {
                if (!text.isEmpty())
                    fitting = index;
                continue;
            }
            ++cut;
            askForTip(index);
            QVERIFY2(QToolTip::isVisible(), qPrintable(text));
            QCOMPARE(QToolTip::text(), text);
            // The ellipsis keeps the text clear of both edges of its cell.
            const QRect cell = view->visualRect(index);
            // The pixel one in from the top-left corner gives this cell's background colour.
            const QRgb background = image.pixel(cell.left() + 1, cell.top() + 1);
            // The columns one and two pixels in from each side must keep that colour down the
            // whole cell, so no glyph touches either edge.
            for (int y = cell.top() + 1; y < cell.bottom(); ++y)
                for (int x : {cell.left() + 1, cell.left() + 2, cell.right() - 2, cell.right() - 1})
                    QVERIFY2(
                        image.pixel(x, y) == background,
                        qPrintable(QStringLiteral("%1 inked at %2, %3").arg(text).arg(x).arg(y)));
        }
    }
    QVERIFY(cut > 0);
    QVERIFY(fitting.isValid());
    // So does the sum of the selected row under the table.
    auto* sum = Child<QLabel>(*window, "lblSumComCosts");
    // The label ends in U+2026, the ellipsis, and its tool tip holds the whole amount: 10 minutes
    // at 1e9 gives 1e10.
    QVERIFY2(sum->text().endsWith(QChar(0x2026)), qPrintable(sum->text()));
    QCOMPARE(sum->toolTip(), FormatCurrency(1e10));
    // The tip is hidden, and the test waits until it is gone, so the next check sees only what the
    // fitting cell asks for.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    askForTip(fitting);
    QVERIFY2(!QToolTip::isVisible(), qPrintable(fitting.data().toString()));
}

// A fresh install has no period: "View log from:" is disabled and must still be read.
void TestFrmMain::disabledPeriodCaptionIsReadable()
{
    auto window = StartWindow();
    auto* option = Child<QRadioButton>(*window, "optPartial");
    // A first run has no saved period, so the option starts disabled.
    QVERIFY(!option->isEnabled());
    const QImage image = option->grab().toImage();
    int darkest = 255;
    // Scans the grab, leaving out its left third, for the darkest gray level on the 0 to 255
    // scale; a value below 150 means the caption is drawn dark.
    for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() / 3; x < image.width(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    QVERIFY2(darkest < 150, qPrintable(QString::number(darkest)));
}

// A single fixed border: the window can be neither resized nor maximised.
void TestFrmMain::windowHasAFixedSize()
{
    auto window = StartWindow();
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QCOMPARE(window->size(), window->minimumSize());
    QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
}

// The columns fit the table beside its vertical scroll bar: no row hides behind a horizontal one.
void TestFrmMain::sessionTableNeedsNoHorizontalScrollBar()
{
    std::vector<TestSession> sessions;
    for (int day = 1; day <= 28; ++day)
        sessions.push_back({6, day, "10:00:00", "10:10:00", 1000, 100});
    QByteArray lines;
    for (const TestSession& session : sessions)
        lines += DataFileLines({session});
    WriteDataFile(lines);
    auto window = StartWindow();
    auto* grid = Child<QTableView>(*window, "grdTime");
    // Lets pending layout run before the scroll bar ranges are read.
    QApplication::processEvents();
    QVERIFY(grid->verticalScrollBar()->maximum() > 0);
    QCOMPARE(grid->horizontalScrollBar()->maximum(), 0);
}

void TestFrmMain::copiesGridOfFrontPage_data()
{
    QTest::addColumn<int>("page");
    // Each copied cell is followed by a tab and each row ends in CR LF; in the session row,
    // transmitted comes before received.
    QTest::addColumn<QString>("expected");
    // The session table selects whole rows: the second session, six cells.
    const QString session =
        FormatDateTime(*MakeDateTime(2024, 2, 12, 20)) + "\t1:00:00\t300000\t2000000\t\t\t\r\n";
    // clang-format off
    QTest::newRow("session table") << 0 << session;
    // The statistics page has no grid, so the left-over text is replaced by an empty clipboard.
    QTest::newRow("statistics")    << 1 << QString();
    // The month and its 10 minutes: the two selected cells of the first row of grdSum.
    QTest::newRow("monthly grid")  << 2 << QLocale().standaloneMonthName(1) + "\t10 min\t\r\n";
    // clang-format on
}

void TestFrmMain::copiesGridOfFrontPage()
{
    QFETCH(int, page);
    QFETCH(QString, expected);
    WriteDataFile(DataFileLines(kThreeMonths));
    auto window = StartWindow();
    // Set beforehand, so the expected text proves the copy replaced it.
    QGuiApplication::clipboard()->setText("left over");
    window->ShowPage(page);
    auto* grdTime = Child<QTableView>(*window, "grdTime");
    auto* grdSum = Child<QTableView>(*window, "grdSum");
    // Both grids get a selection, so the clipboard shows which one the page in front copied.
    grdTime->selectionModel()->select(grdTime->model()->index(1, 0),
                                      QItemSelectionModel::ClearAndSelect |
                                          QItemSelectionModel::Rows);
    grdSum->selectionModel()->select(
        QItemSelection(grdSum->model()->index(0, 0), grdSum->model()->index(0, 1)),
        QItemSelectionModel::ClearAndSelect);

    // Ctrl+C typed in the grid of the page; the statistics page has no grid to type in.
    if (page == 1)
        window->CopySelection();
    else
        QTest::keyClick(page == 0 ? grdTime : grdSum, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
}

void TestFrmMain::tabStripHitTest_data()
{
    // Per the rows below, y = 1 to 28 hits the tabs and y = 0 or 29 misses. The tabs are 147
    // pixels wide, at x = 2 to 148, 149 to 295 and 296 to 442.
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("page"); // -1: the page in front stays
    // clang-format off
    QTest::newRow("y = 0")              << 60  << 0  << -1;
    QTest::newRow("y = 29")             << 60  << 29 << -1;
    QTest::newRow("y = 1")              << 60  << 1  << 0;
    QTest::newRow("y = 28")             << 200 << 28 << 1;
    QTest::newRow("left of the tabs")   << 1   << 10 << -1;
    QTest::newRow("first tab, left")    << 2   << 10 << 0;
    QTest::newRow("first tab, right")   << 148 << 10 << 0;
    QTest::newRow("second tab, left")   << 149 << 10 << 1;
    QTest::newRow("second tab, right")  << 295 << 10 << 1;
    QTest::newRow("third tab, left")    << 296 << 10 << 2;
    QTest::newRow("third tab, right")   << 442 << 10 << 2;
    QTest::newRow("right of the tabs")  << 443 << 10 << -1;
    // clang-format on
}

void TestFrmMain::tabStripHitTest()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, page);
    auto window = StartWindow();
    // Start from the statistics page so that every outcome is a change or none.
    window->ShowPage(1);
    const int before = window->Page();
    auto* strip = Child<TabPicture>(*window, "picTab1");
    // The page changes on a mouse release over the strip of the page in front.
    QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(x, y));
    const int expected = page < 0 ? before : page;
    QCOMPARE(window->Page(), expected);
    // Exactly the strip of the page in front is visible.
    for (int i = 0; i < 3; ++i) {
        const auto* tab = Child<TabPicture>(*window, QStringLiteral("picTab%1").arg(i).toLatin1());
        QCOMPARE(tab->isVisible(), i == expected);
    }
}

void TestFrmMain::rememberedPeriodAcrossRestart_data()
{
    QTest::addColumn<bool>("exitCommand");
    QTest::addColumn<int>("rowsAfterRestart");
    // clang-format off
    QTest::newRow("Exit saves")              << true  << 2;
    QTest::newRow("close box does not save") << false << 3;
    // clang-format on
}

void TestFrmMain::rememberedPeriodAcrossRestart()
{
    QFETCH(bool, exitCommand);
    QFETCH(int, rowsAfterRestart);
    WriteDataFile(DataFileLines(kThreeMonths));
    {
        auto window = StartWindow();
        Child<QLineEdit>(*window, "txtFrom")->setText("2024-02-01");
        Child<QLineEdit>(*window, "txtTo")->setText("2024-03-31");
        QTest::mouseClick(Child<QRadioButton>(*window, "optPartial"), Qt::LeftButton);
        QCOMPARE(window->SessionTable().rowCount(), 2);
        // The Exit button stores the period in the settings; closing the window does not, so the
        // restart then shows all three rows.
        if (exitCommand)
            QTest::mouseClick(Child<QPushButton>(*window, "cmdExit"), Qt::LeftButton);
        else
            window->close();
    }
    auto window = StartWindow();
    QCOMPARE(window->SessionTable().rowCount(), rowsAfterRestart);
    QCOMPARE(Child<QRadioButton>(*window, "optPartial")->isChecked(), exitCommand);
    // A restored period leaves the date boxes editable.
    QVERIFY(!Child<QLineEdit>(*window, "txtFrom")->isReadOnly());
}

void TestFrmMain::statusTextClearedAfterLastCall()
{
    auto window = StartWindow();
    // 200 ms, so the second call at 120 ms comes before the first interval would run out.
    window->SetStatusInterval(200);
    auto* timer = window->findChild<QTimer*>("timStatBar");
    QVERIFY(timer);
    window->SetStatus("first");
    QTest::qWait(120);
    window->SetStatus("second");
    // The second call starts the interval anew: 120 ms later the timer is still pending.
    QTest::qWait(120);
    // At 240 ms the timer would already have fired if the first call's interval were still
    // running.
    QVERIFY(timer->isActive());
    // The timer then stops within a second of waiting.
    QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive(), 1000);
}

// A failed update must not look like one that found nothing new.
void TestFrmMain::failedUpdateShowsInTheStatusLine()
{
    auto window = StartWindow();
    // A folder in the log's place, made after the start, so only the update below runs into it.
    QVERIFY(QDir().mkpath(QDir(ProgramFolder()).filePath("SesLog.log")));
    WriteDataFile(DataFileLines({kThreeMonths.begin()[0]}));
    QTest::mouseClick(Child<QPushButton>(*window, "cmdUpdate"), Qt::LeftButton);
    // The status bar shows the error naming the log file, the same text the window keeps as the
    // last update's error.
    const QString text = static_cast<clsStatBar&>(window->StatBar()).Text();
    QVERIFY2(text.contains("SesLog.log"), qPrintable(text));
    QCOMPARE(text, window->LastUpdate().error);
}

void TestFrmMain::disabledCommandsStayUnwired()
{
    auto window = StartWindow();
    // The export button and the edit-log menu command are disabled, and the menu command is also
    // hidden.
    for (const char* name : {"cmdExport"})
        QVERIFY2(!Child<QPushButton>(*window, name)->isEnabled(), name);
    for (const char* name : {"mnuEditLog"}) {
        auto* action = window->findChild<QAction*>(QString::fromLatin1(name));
        QVERIFY2(action, name);
        QVERIFY2(!action->isEnabled(), name);
    }
    QVERIFY(!window->findChild<QAction*>("mnuEditLog")->isVisible());
    // Help context numbers are set as properties on the update action and on the window.
    QCOMPARE(window->findChild<QAction*>("mnuUpdate")->property("helpContext").toInt(), 220);
    QCOMPARE(window->property("helpContext").toInt(), 10);
}

void TestFrmMain::damagedSettingsAreReportedOnceAndKept()
{
    // A tariff with an unclosed quote: the reader would take every later line into its value.
    const QByteArray damaged =
        "[Costs]\nsVersion=1.75\nbCommCosts=\"True\nvCommRate1=0.1\n"
        "[Sel]\nfSelEnabled=True\nvSelStartDate=2024-02-01\nfSelToEnd=True\n";
    const QString path = SettingsFilePath();
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    WriteDataFile(DataFileLines(kThreeMonths));
    // An adapter with logging off, so that the logging check has nothing to say either.
    QVERIFY(WriteRegistryFile(QDir(WindowsFolder()).filePath("SYSTEM.REG"),
                              RegistryFileText(DialUpAdapter("0000", "\"0\""))));
    // Clears the record, so the count covers only the messages of this window's start-up.
    MessageBox::ResetRecord();
    auto window = StartWindow();
    QCOMPARE(MessageBox::ShownCount(), 1);
    QCOMPARE(MessageBox::LastText(),
             "The settings file cannot be used:\r\n" + path +
                 ": line 3: unclosed quote\r\nCosts are off, and the file is left as it is until "
                 "you mend it.");
    // The costs fall back to their defaults, and the whole log of three rows is shown, so the
    // period saved under [Sel] is not applied either.
    QCOMPARE(window->Costs(), CostSettings());
    QCOMPARE(window->SessionTable().rowCount(), 3);

    // Neither an update nor the period saved at Exit reports it again or writes the file.
    QTest::mouseClick(Child<QPushButton>(*window, "cmdUpdate"), Qt::LeftButton);
    Child<QLineEdit>(*window, "txtFrom")->setText("2024-02-01");
    Child<QLineEdit>(*window, "txtTo")->setText("2024-03-31");
    QTest::mouseClick(Child<QRadioButton>(*window, "optPartial"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(*window, "cmdExit"), Qt::LeftButton);
    QCOMPARE(MessageBox::ShownCount(), 1);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file still holds the damaged bytes exactly as written.
    QCOMPARE(file.readAll(), damaged);
}

QTEST_MAIN(TestFrmMain)
#include "test_frmmain.moc"
