/*
 * Drives the main window's log commands against a session log written into a temporary folder:
 * deleting selected sessions, clearing the log, writing a data file for a chosen period, and
 * printing. Each test gets fresh folders and the same four-session log from init, then starts the
 * window with a fixed clock. It triggers actions or buttons and checks the log and backup bytes,
 * the table, and the texts that MessageBox records. No user is needed: MessageBox's automatic
 * answer and next file name answer the dialogs, and a printer chooser replaces the printer dialog,
 * which cleanup resets.
 */
#include "analysis/formatting.h"
#include "log/sessionlog.h"
#include "ui/frmmain.h"
#include "ui/messagebox.h"
#include "ui/printcommand.h"
#include "ui/sessiontablemodel.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace dialtally;

namespace {

// Builds a DateTime from calendar parts, with hour, minute and second defaulting to zero, by
// dereferencing what MakeDateTime returns, so callers pass only valid dates.
DateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return *MakeDateTime(y, mo, d, h, mi, s);
}

// Four sessions of the Windows 98 dialect, 10:00:00 to 10:30:02 on 4, 5, 6 and 7 March 2024,
// each with a record at 09:59:40 (which only a deletion that forgets the allowance of 30 s
// reaches) and a counter 5 s after its end (beyond the margin of 4 s). Seven records a day.
EventList FourSessions()
{
    EventList events;
    // Days 4 to 7 give sessions in date order, and each day's seven records keep a fixed order.
    // deleteSelectedSessions relies on this when it maps index i to day 4 + i / 7 and picks
    // positions 0 and 6.
    for (int day = 4; day <= 7; ++day) {
        events.push_back(MakeEvent(At(2024, 3, day, 9, 59, 40), 261));
        events.push_back(MakeEvent(At(2024, 3, day, 10, 0, 0), 257));
        events.push_back(MakeEvent(At(2024, 3, day, 10, 0, 5), 267));
        events.push_back(MakeEvent(At(2024, 3, day, 10, 30, 2), 258));
        // These two values scale with the day, for example 25000 and 3500 on day 5, so each
        // session's totals differ and the data-file test can tell the sessions apart.
        events.push_back(MakeEvent(At(2024, 3, day, 10, 30, 2), 357, 5000 * day));
        events.push_back(MakeEvent(At(2024, 3, day, 10, 30, 2), 358, 700 * day));
        events.push_back(MakeEvent(At(2024, 3, day, 10, 30, 7), 379, 1));
    }
    return events;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // Yields an empty array when the file cannot be opened, so a missing file compares unequal to
    // any nonempty expected content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // Truncates first and succeeds only if every byte was written, so a short write fails the
    // QVERIFY around the call.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray Bytes(const EventList& events)
{
    // Concatenates the encoded records in list order, giving the exact bytes that a session log of
    // these events is expected to hold.
    QByteArray bytes;
    for (const LogEvent& event : events) {
        const LogRecordBytes record = EncodeRecord(event);
        bytes.append(reinterpret_cast<const char*>(record.data()), qsizetype(record.size()));
    }
    return bytes;
}

} // namespace

class TestLogCommands : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void deleteSelectedSessions_data();
    void deleteSelectedSessions();
    void cancelLeavesEveryFile_data();
    void cancelLeavesEveryFile();
    void clearLogThenUpdate();
    void writeDataFileOfThePeriodShown();
    void writeDataFileReportsFailure();
    void printsToPdf();
    void outputsRefuseTheSessionLog();

private:
    std::unique_ptr<frmMain> StartWindow();
    void SelectRows(frmMain& window, int first, int last);
    // The session log and its backup live in the program folder, so tests reach SesLog.log and
    // SesLog.bak through this.
    QString ProgramFile(const char* name) const { return QDir(m_places.programDir).filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    Places m_places;
    // Bytes of the session log as init wrote it, before any command touched it. Compared with the
    // log after a cancel and with the backup after a deletion.
    QByteArray m_original;
};

void TestLogCommands::init()
{
    // A fresh temporary folder per test keeps each test's files apart; cleanup destroys it, which
    // removes the folder and its contents.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QDir dir(m_dir->path());
    for (const char* folder : {"program", "windows", "config"})
        QVERIFY(dir.mkpath(folder));
    m_places.programDir = dir.filePath("program");
    m_places.windowsDir = dir.filePath("windows");
    m_places.configDir = dir.filePath("config");
    // The run folder is only named here, not created.
    m_places.runtimeDir = dir.filePath("run");
    // The allowance of 30 s set here is why the question's start times read 09:59:30, 30 s before
    // the logged 10:00:00.
    QVERIFY(
        WriteAll(m_places.SettingsFile(), "[Costs]\nsVersion=1.75\nvAditionalConnectSeconds=30\n"));
    QVERIFY(WriteSessionLog(m_places.programDir, FourSessions()));
    m_original = ReadAll(ProgramFile("SesLog.log"));
    // Every box answers OK unless a test says otherwise, and the record of shown boxes starts
    // empty.
    MessageBox::SetAutoAnswer(MessageBox::Answer::Ok);
    MessageBox::ResetRecord();
}

void TestLogCommands::cleanup()
{
    // Undoes what single tests change: the UK locale used for the question's dates, a printer
    // chooser, and a Cancel answer.
    QLocale::setDefault(QLocale::system());
    SetPrinterChooser({});
    MessageBox::SetAutoAnswer(MessageBox::Answer::Ok);
    m_dir.reset();
}

std::unique_ptr<frmMain> TestLogCommands::StartWindow()
{
    // The clock is fixed at 20 May 2024, after every logged session, so the window does not depend
    // on the real date.
    auto window =
        std::make_unique<frmMain>(m_places, nullptr, [] { return *MakeDateTime(2024, 5, 20); });
    window->show();
    // FirstActivation is called directly so the start-up work finishes before the window is handed
    // to the test.
    window->FirstActivation();
    return window;
}

void TestLogCommands::SelectRows(frmMain& window, int first, int last)
{
    auto* grid = window.findChild<QTableView*>("grdTime");
    const QAbstractItemModel* model = grid->model();
    // Setting the current index and then selecting rows first to last across every column with
    // ClearAndSelect replaces any earlier selection, so the commands see whole rows.
    grid->setCurrentIndex(model->index(first, 0));
    grid->selectionModel()->select(
        QItemSelection(model->index(first, 0), model->index(last, model->columnCount() - 1)),
        QItemSelectionModel::ClearAndSelect);
}

void TestLogCommands::deleteSelectedSessions_data()
{
    QTest::addColumn<int>("firstRow");
    QTest::addColumn<int>("lastRow");
    QTest::addColumn<bool>("olderBackup");
    QTest::addColumn<QList<int>>("keptDays");
    QTest::addColumn<QString>("question");
    // clang-format off
    QTest::newRow("one session")         << 1 << 1 << false << QList<int>{4, 6, 7}
        << "This action will delete log from 05/03/2024 09:59:30 to 05/03/2024 10:30:02.\r\n\r\n"
           "Are you sure you want to continue?";
    // Rows 0 to 2 remove days 4 to 6 and leave only day 7. This row also writes an older backup
    // first, to show that the deletion replaces it.
    QTest::newRow("several, in between") << 0 << 2 << true  << QList<int>{7}
        << "This action will delete log from 04/03/2024 09:59:30 to 06/03/2024 10:30:02.\r\n\r\n"
           "Are you sure you want to continue?";
    // clang-format on
}

// The span is the selected sessions' logged times with the margins, the allowance of 30 s that
// the table shows undone: each day's record at 09:59:40 and the counter at 10:30:07 stay unless
// they lie between the selected sessions.
void TestLogCommands::deleteSelectedSessions()
{
    QFETCH(int, firstRow);
    QFETCH(int, lastRow);
    QFETCH(bool, olderBackup);
    QFETCH(QList<int>, keptDays);
    QFETCH(QString, question);
    // UK English gives the day-first dates of the expected question text, for example 05/03/2024
    // for 5 March.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    if (olderBackup)
        QVERIFY(WriteAll(ProgramFile("SesLog.bak"), "an older backup"));
    auto window = StartWindow();
    QCOMPARE(window->SessionTable().rowCount(), 4);
    SelectRows(*window, firstRow, lastRow);
    // The first trigger is cancelled only to capture the question; the second, answered OK,
    // performs the deletion.
    MessageBox::SetAutoAnswer(MessageBox::Answer::Cancel);
    window->findChild<QAction*>("mnuDelete")->trigger();
    QCOMPARE(MessageBox::LastText(), question);
    MessageBox::SetAutoAnswer(MessageBox::Answer::Ok);
    window->findChild<QAction*>("mnuDelete")->trigger();
    QCOMPARE(MessageBox::LastText(), QString("Part of log successfully deleted."));

    EventList kept;
    const EventList all = FourSessions();
    // Rebuilds the expected log from the same events: index i belongs to day 4 + i / 7, so i = 9
    // is day 5 at position 2. A record stays when its day is kept, or when it is the 09:59:40
    // record (position 0) of the first selected day, or the 10:30:07 counter (position 6) of the
    // last. For "one session" that gives the 21 records of days 4, 6 and 7 plus two of day 5.
    for (std::size_t i = 0; i < all.size(); ++i) {
        const int day = 4 + static_cast<int>(i) / 7;
        const bool edgeOfSelection =
            (day == 4 + firstRow && i % 7 == 0) || (day == 4 + lastRow && i % 7 == 6);
        if (keptDays.contains(day) || edgeOfSelection)
            kept.push_back(all[i]);
    }
    // Comparing hex strings makes a mismatch readable in the failure output.
    QCOMPARE(ReadAll(ProgramFile("SesLog.log")).toHex(), Bytes(kept).toHex());
    // The backup holds the log as it was just before the deletion, whether or not an older backup
    // existed.
    QCOMPARE(ReadAll(ProgramFile("SesLog.bak")), m_original);
    QCOMPARE(window->SessionTable().rowCount(), keptDays.size());
    // The sum line no longer shows the deleted sessions: it sums the first row shown now.
    const SessionRecord& first = window->Sessions().front();
    QCOMPARE(window->findChild<QLabel*>("lblSumRec")->text(), FormatBytes(first.lRx));
}

void TestLogCommands::cancelLeavesEveryFile_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("delete") << "mnuDelete";
    QTest::newRow("clear log") << "mnuClearLog";
}

void TestLogCommands::cancelLeavesEveryFile()
{
    QFETCH(QString, command);
    // An existing older backup lets the test show that a cancelled command does not overwrite it.
    QVERIFY(WriteAll(ProgramFile("SesLog.bak"), "an older backup"));
    auto window = StartWindow();
    SelectRows(*window, 1, 2);
    MessageBox::SetAutoAnswer(MessageBox::Answer::Cancel);
    MessageBox::ResetRecord();
    window->findChild<QAction*>(command)->trigger();
    QCOMPARE(MessageBox::ShownCount(), 1); // the question alone
    QCOMPARE(ReadAll(ProgramFile("SesLog.log")), m_original);
    QCOMPARE(ReadAll(ProgramFile("SesLog.bak")), QByteArray("an older backup"));
    // Only the log and the backup are in the program folder, so the cancelled command left no new
    // file there.
    QCOMPARE(QDir(m_places.programDir).entryList(QDir::Files).size(), 2);
    QCOMPARE(window->SessionTable().rowCount(), 4);
}

void TestLogCommands::clearLogThenUpdate()
{
    QVERIFY(WriteAll(ProgramFile("SesLog.bak"), "an older backup"));
    auto window = StartWindow();
    MessageBox::ResetRecord();
    // The default OK answer from init confirms the clear; afterwards the log file is gone but the
    // older backup is untouched.
    QTest::mouseClick(window->findChild<QPushButton*>("cmdClear"), Qt::LeftButton);
    QCOMPARE(MessageBox::LastText(), QString("Log Cleared."));
    QVERIFY(!QFile::exists(ProgramFile("SesLog.log")));
    QCOMPARE(ReadAll(ProgramFile("SesLog.bak")), QByteArray("an older backup"));
    // The update found nothing new: the table shows the empty log, and nothing is summed.
    QVERIFY(!window->SessionTable().SessionIndexOfRow(0));
    QCOMPARE(window->Sessions().size(), 1u);
    QCOMPARE(window->findChild<QLabel*>("lblSumRec")->text(), QString());

    // Nothing left to clear: no message box after the question, the reason in the status line.
    MessageBox::ResetRecord();
    window->findChild<QAction*>("mnuClearLog")->trigger();
    QCOMPARE(MessageBox::ShownCount(), 1);
}

void TestLogCommands::writeDataFileOfThePeriodShown()
{
    auto window = StartWindow();
    // Clicking optPartial limits the output to the typed period, 5 and 6 March, which is two of
    // the four sessions.
    window->findChild<QLineEdit*>("txtFrom")->setText("2024-03-05");
    window->findChild<QLineEdit*>("txtTo")->setText("2024-03-06");
    QTest::mouseClick(window->findChild<QRadioButton*>("optPartial"), Qt::LeftButton);
    const QString path = m_dir->filePath("sessions.txt");
    // The save dialog is answered with this path instead of being shown.
    MessageBox::SetNextFileName(path);
    window->findChild<QAction*>("mnuWriteLog")->trigger();
    QCOMPARE(MessageBox::LastText(), QString("Log written successfully!"));
    const QList<QByteArray> lines = ReadAll(path).split('\n');
    QCOMPARE(lines.size(), 4); // header, two sessions, nothing after the last line end
    QVERIFY(lines[0].startsWith("Up date\tUp time\t"));
    // The values are the day's scaled counts from FourSessions: 700 × 5 = 3500 and 5000 × 5 =
    // 25000 for 5 March, and 4200 and 30000 for 6 March. 1832 fits the 1802 s from 10:00:00 to
    // 10:30:02 plus the 30 s allowance. Each line ends in a carriage return before the newline it
    // was split on.
    QVERIFY(lines[1].contains("\t1832\t3500\t25000\t\t\r"));
    QVERIFY(lines[2].contains("\t1832\t4200\t30000\t\t\r"));
}

void TestLogCommands::writeDataFileReportsFailure()
{
    // With the log removed there is no session to write, so the failure text must name both the
    // chosen file and the reason.
    QVERIFY(QFile::remove(ProgramFile("SesLog.log")));
    auto window = StartWindow();
    const QString path = m_dir->filePath("empty.txt");
    MessageBox::SetNextFileName(path);
    window->findChild<QAction*>("mnuWriteLog")->trigger();
    // The path is expected in native separators; qPrintable shows the actual text when the check
    // fails.
    QVERIFY2(MessageBox::LastText().contains(QDir::toNativeSeparators(path)),
             qPrintable(MessageBox::LastText()));
    QVERIFY(MessageBox::LastText().contains("the log holds no session"));
    // Cancelling the dialog writes nothing and says nothing.
    MessageBox::ResetRecord();
    MessageBox::SetNextFileName(QString());
    window->findChild<QAction*>("mnuWriteLog")->trigger();
    QCOMPARE(MessageBox::ShownCount(), 1);
}

void TestLogCommands::printsToPdf()
{
    const QString pdf = m_dir->filePath("report.pdf");
    // The chooser takes the place of the printer dialog: it points the printer at a PDF file and
    // returns true to go on printing.
    SetPrinterChooser([&pdf](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    auto window = StartWindow();
    QTest::mouseClick(window->findChild<QPushButton*>("cmdPrint"), Qt::LeftButton);
    QVERIFY(ReadAll(pdf).startsWith("%PDF-"));
    // The status bar's value is back at 0 once printing has finished.
    QCOMPARE(window->StatBar().Value(), 0);

    // Cancelling the printer dialog prints nothing.
    QVERIFY(QFile::remove(pdf));
    // Returning false makes the print command stop before any file is written; this time it is
    // reached through the menu item.
    SetPrinterChooser([](QPrinter&) { return false; });
    window->findChild<QAction*>("mnuPrint")->trigger();
    QVERIFY(!QFile::exists(pdf));
}

// The save dialogs of Write Data File and of the printer, given a link to the session log.
void TestLogCommands::outputsRefuseTheSessionLog()
{
    const QString link = m_dir->filePath("sessions.txt");
    // QFile::link makes a symbolic link, so the chosen path differs from SesLog.log by name but
    // leads to it.
    QVERIFY(QFile::link(ProgramFile("SesLog.log"), link));
    auto window = StartWindow();
    MessageBox::SetNextFileName(link);
    window->findChild<QAction*>("mnuWriteLog")->trigger();
    QVERIFY2(MessageBox::LastText().contains("it is the session log; choose another file"),
             qPrintable(MessageBox::LastText()));

    SetPrinterChooser([&link](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(link);
        return true;
    });
    MessageBox::ResetRecord();
    window->findChild<QAction*>("mnuPrint")->trigger();
    QVERIFY2(MessageBox::LastText().contains("it is the session log; choose another file"),
             qPrintable(MessageBox::LastText()));
    // Neither refused output changed the log's bytes.
    QCOMPARE(ReadAll(ProgramFile("SesLog.log")), m_original);
}

QTEST_MAIN(TestLogCommands)
#include "test_logcommands.moc"
