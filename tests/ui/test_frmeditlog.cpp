/*
 * Drives the log editor window against a session log of fixed-size binary records, which init
 * writes into a fresh temporary program folder before each test. Helpers build the records byte
 * for byte, so the tests can compare the saved file with exact bytes rather than with text read
 * back through the editor. Each test opens the editor through Open and sets the current row or a
 * selection on its grid. It then types into the three boxes, presses Insert, Delete or Save, and
 * checks the model, the files and the last message box text. Message boxes answer automatically,
 * and the answer is reset to OK around every test.
 */
#include "log/replacelog.h"
#include "log/sessionlog.h"
#include "log/update.h"
#include "ui/eventlistmodel.h"
#include "ui/frmeditlog.h"
#include "ui/messagebox.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <limits>
#include <memory>
#include <unistd.h>

using namespace dialtally;

namespace {

// Builds a date from its parts by dereferencing the result of MakeDateTime, so callers pass only
// dates that exist; every call here does.
DateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return *MakeDateTime(y, mo, d, h, mi, s);
}

// One record as the session log holds it, written by hand: day count, code, value.
QByteArray Record(double dayCount, std::int16_t code, std::int32_t value = 0)
{
    // Lays out the 14 bytes in host byte order with no padding: the day count at offsets 0 to 7,
    // the code at 8 and 9, and the value at 10 to 13. Records, Joined and the byte comparisons of
    // the saved log all rely on this width.
    QByteArray bytes(14, '\0');
    std::memcpy(bytes.data(), &dayCount, 8);
    std::memcpy(bytes.data() + 8, &code, 2);
    std::memcpy(bytes.data() + 10, &value, 4);
    return bytes;
}

// Adds the time of day as a fraction of a day to the day count of 4 March 2024. For example,
// DayCount(10, 0, 5.25) adds 36005.25 / 86400, about 0.41673, which keeps the quarter second.
double DayCount(int h, int mi, double s)
{
    return ToDayCount(At(2024, 3, 4)) + (h * 3600 + mi * 60 + s) / 86400.0;
}

// Five records, two of which a conversion through text would change: a time between seconds and
// a time that is no date.
const std::vector<QByteArray>& Records()
{
    // Built once on first use; the indexes 0 to 4 that Joined and the tests use refer to this
    // order. Record 1 is the time between seconds, record 2 the NaN day count, and records 3 and 4
    // carry the same time.
    static const std::vector<QByteArray> records = {
        Record(DayCount(10, 0, 0), 257),
        Record(DayCount(10, 0, 5.25), 267),
        Record(std::numeric_limits<double>::quiet_NaN(), 357, -5),
        Record(DayCount(10, 30, 2), 258),
        Record(DayCount(10, 30, 2), 358, 123456),
    };
    return records;
}

// Concatenates the records in the order of the given indexes, so Joined({1, 2}) is 28 bytes,
// record 1 then record 2; an index above 4 is out of range.
QByteArray Joined(std::initializer_list<int> indexes)
{
    QByteArray bytes;
    for (int index : indexes)
        bytes += Records()[static_cast<std::size_t>(index)];
    return bytes;
}

// Gives an empty array when the file cannot be opened, so a missing log compares equal to an empty
// one, which the cleared case below relies on.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates any existing file and reports success only when every byte was written.
bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// One adapter line as the logger writes it to the data file.
QByteArray Quoted(const QByteArray& line)
{
    // Wraps the line in double quotes and ends it with CR LF, so a line of 3 bytes becomes 7.
    return '"' + line + "\"\r\n";
}

// How the log changes while the editor is open.
enum class Meanwhile { UpdateAppends, WorkFileLeft, Replaced, Cleared };

} // namespace

// Registers the enum with Qt's meta-type system so a QTest data column can hold it and QFETCH can
// read it back.
Q_DECLARE_METATYPE(Meanwhile)

class TestFrmEditLog : public QObject {
    Q_OBJECT
private slots:
    // QTest runs initTestCase once, then init before and cleanup after each test function and each
    // row of its _data table.
    void initTestCase();
    void init();
    void cleanup();
    void showsEveryRecord();
    void opensWithoutLogOrUnreadableLog();
    void insertsBeforeTheCurrentRow_data();
    void insertsBeforeTheCurrentRow();
    void refusesInvalidInput_data();
    void refusesInvalidInput();
    void deletesTheSelectedBlock();
    void savesInGridOrderAndKeepsBackup();
    void cancelledSaveChangesNothing();
    void failedSaveKeepsTheLog_data();
    void failedSaveKeepsTheLog();
    void failedReadCannotBeSaved_data();
    void failedReadCannotBeSaved();
    void saveKeepsWhatArrivedMeanwhile_data();
    void saveKeepsWhatArrivedMeanwhile();

private:
    // Opens a shown editor on m_places; the caller owns it, and it is destroyed when the test
    // function returns.
    std::unique_ptr<frmEditLog> Open();
    void SetBoxes(frmEditLog& editor, const QStringList& texts);
    QString ProgramFile(const char* name) const { return QDir(m_places.programDir).filePath(name); }

    // Recreated by init for every test and deleted by cleanup, together with every file a test
    // wrote into it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Program and Windows folders inside m_dir, given to the editor and to the log functions.
    Places m_places;
};

void TestFrmEditLog::initTestCase()
{
    // Fixes day, month, year order for the date texts the tests compare, so 04/03/2024 reads as 4
    // March 2024.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
}

void TestFrmEditLog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_places.programDir = m_dir->filePath("program");
    m_places.windowsDir = m_dir->filePath("windows");
    QVERIFY(QDir().mkpath(m_places.programDir));
    QVERIFY(QDir().mkpath(m_places.windowsDir));
    // Each test starts from the same log of all five records, in their listed order.
    QVERIFY(WriteAll(ProgramFile("SesLog.log"), Joined({0, 1, 2, 3, 4})));
    // OK answers every message box until a test says otherwise; ResetRecord clears the count and
    // last text kept from the test before.
    MessageBox::SetAutoAnswer(MessageBox::Answer::Ok);
    MessageBox::ResetRecord();
}

void TestFrmEditLog::cleanup()
{
    // Puts back the OK answer that cancelledSaveChangesNothing replaces with Cancel, so the next
    // test does not inherit it.
    MessageBox::SetAutoAnswer(MessageBox::Answer::Ok);
    m_dir.reset();
}

std::unique_ptr<frmEditLog> TestFrmEditLog::Open()
{
    auto editor = std::make_unique<frmEditLog>(m_places);
    // With delete-on-close the widget would free itself when closed while the unique_ptr still
    // owns it; turning it off leaves the unique_ptr the only owner.
    editor->setAttribute(Qt::WA_DeleteOnClose, false);
    editor->show();
    return editor;
}

void TestFrmEditLog::SetBoxes(frmEditLog& editor, const QStringList& texts)
{
    // Fills txtMessage0, txtMessage1 and txtMessage2 from the first three texts; texts needs at
    // least three entries.
    for (int i = 0; i < 3; ++i)
        editor.findChild<QLineEdit*>(QStringLiteral("txtMessage%1").arg(i))->setText(texts[i]);
}

void TestFrmEditLog::showsEveryRecord()
{
    auto editor = Open();
    // Checks after every change that the model keeps Qt's item-model rules, and fails the test
    // through QtTest when it does not.
    QAbstractItemModelTester tester(&editor->Model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    const EventListModel& model = editor->Model();
    QCOMPARE(model.rowCount(), 5);
    QCOMPARE(model.RowTexts(0), QStringList({"04/03/2024 10:00:00", "257", "0"}));
    QCOMPARE(model.RowTexts(1), QStringList({"04/03/2024 10:00:05", "267", "0"}));
    // The record with a NaN day count is still listed, with its date shown as nan.
    QCOMPARE(model.RowTexts(2), QStringList({"nan", "357", "-5"}));
    // The current row is copied into the three boxes.
    editor->Grid()->setCurrentIndex(model.index(4, 0));
    // Row 4's code 358 and value 123456 come back exactly as stored.
    QCOMPARE(editor->findChild<QLineEdit*>("txtMessage0")->text(), QString("04/03/2024 10:30:02"));
    QCOMPARE(editor->findChild<QLineEdit*>("txtMessage1")->text(), QString("358"));
    QCOMPARE(editor->findChild<QLineEdit*>("txtMessage2")->text(), QString("123456"));
}

void TestFrmEditLog::opensWithoutLogOrUnreadableLog()
{
    // With no log file the editor opens empty and shows no message.
    QVERIFY(QFile::remove(ProgramFile("SesLog.log")));
    auto empty = Open();
    QCOMPARE(empty->Model().rowCount(), 0);
    QCOMPARE(MessageBox::ShownCount(), 0);

    // A folder in the log's place cannot be opened as a file: the editor reports it and shows no
    // rows.
    QVERIFY(QDir().mkpath(ProgramFile("SesLog.log")));
    auto unreadable = Open();
    QCOMPARE(unreadable->Model().rowCount(), 0);
    QVERIFY(MessageBox::LastText().startsWith(
        "Error occured while reading log!\r\nLog could not be opened."));
}

void TestFrmEditLog::insertsBeforeTheCurrentRow_data()
{
    // The inserted row takes the index of the current row, which moves down by one, so in the last
    // case the new row lands before record 4.
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("inserted");
    // clang-format off
    QTest::newRow("first row")  << 0 << 0;
    QTest::newRow("third row")  << 2 << 2;
    QTest::newRow("last row")   << 4 << 4;
    // clang-format on
}

void TestFrmEditLog::insertsBeforeTheCurrentRow()
{
    QFETCH(int, current);
    QFETCH(int, inserted);
    auto editor = Open();
    EventListModel& model = editor->Model();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    editor->Grid()->setCurrentIndex(model.index(current, 0));
    const QStringList before = model.RowTexts(current);
    // A 09:00 time earlier than every row: its position comes from the current row, not from
    // sorting by time.
    const QStringList typed = {"2024-03-04 09:00:00", "13", "0"};
    SetBoxes(*editor, typed);
    QTest::mouseClick(editor->findChild<QPushButton*>("cmdInsert"), Qt::LeftButton);
    QCOMPARE(model.rowCount(), 6);
    // The grid keeps the texts as typed, and the row that was current follows directly after them.
    QCOMPARE(model.RowTexts(inserted), typed);
    QCOMPARE(model.RowTexts(inserted + 1), before);
    // The new row becomes the current row.
    QCOMPARE(editor->Grid()->currentIndex().row(), inserted);
}

void TestFrmEditLog::refusesInvalidInput_data()
{
    // Each case spoils one box, and the focused column is the one it spoiled; the message names
    // the type that box expects.
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("focused");
    // clang-format off
    QTest::newRow("no date")     << QStringList{"yesterday", "13", "0"}          << "The value must be date and time." << 0;
    QTest::newRow("no message")  << QStringList{"04/03/2024 10:00:00", "x", "0"} << "The value must be a number of type Integer." << 1;
    QTest::newRow("no data")     << QStringList{"04/03/2024 10:00:00", "13", ""} << "The value must be a number of type Long." << 2;
    // clang-format on
}

void TestFrmEditLog::refusesInvalidInput()
{
    QFETCH(QStringList, typed);
    QFETCH(QString, message);
    QFETCH(int, focused);
    auto editor = Open();
    // The window has to be active for focusWidget to report the box that was given focus.
    editor->activateWindow();
    SetBoxes(*editor, typed);
    editor->InsertClicked();
    QCOMPARE(MessageBox::LastText(), "Value not valid!\r\n" + message);
    QCOMPARE(editor->Model().rowCount(), 5);
    QCOMPARE(editor->focusWidget(),
             editor->findChild<QLineEdit*>(QStringLiteral("txtMessage%1").arg(focused)));
}

void TestFrmEditLog::deletesTheSelectedBlock()
{
    auto editor = Open();
    QTableView* grid = editor->Grid();
    EventListModel& model = editor->Model();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    grid->setCurrentIndex(model.index(1, 0));
    // Selects rows 1 to 3 across all three columns; Delete removes the whole block, not only the
    // current row.
    grid->selectionModel()->select(QItemSelection(model.index(1, 0), model.index(3, 2)),
                                   QItemSelectionModel::ClearAndSelect);
    const QStringList following = model.RowTexts(4);
    QTest::mouseClick(editor->findChild<QPushButton*>("cmdDelete"), Qt::LeftButton);
    // Of five rows, two remain: the old rows 0 and 4. The old row 4 is now at index 1, where the
    // current row and a one-row selection also land.
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.RowTexts(1), following);
    QCOMPARE(grid->currentIndex().row(), 1);
    QCOMPARE(grid->selectionModel()->selectedRows().size(), 1);
}

// Rows are saved in the order of the grid, not sorted by time; rows read from the log go back
// byte for byte, the one typed is converted.
void TestFrmEditLog::savesInGridOrderAndKeepsBackup()
{
    QVERIFY(WriteAll(ProgramFile("SesLog.bak"), "an older backup"));
    const QByteArray original = ReadAll(ProgramFile("SesLog.log"));
    auto editor = Open();
    EventListModel& model = editor->Model();
    // The typed record goes in at current row 3, pushing records 3 and 4 to rows 4 and 5. Deleting
    // row 0 then leaves records 1, 2, the typed one, 3 and 4.
    editor->Grid()->setCurrentIndex(model.index(3, 0));
    SetBoxes(*editor, {"04/03/2024 09:00:00", "13", "0"});
    editor->InsertClicked();
    editor->Grid()->setCurrentIndex(model.index(0, 0));
    editor->DeleteClicked();
    // Save replaces the older backup with the log as it was read.
    editor->SaveClicked();
    QCOMPARE(MessageBox::LastText(), QString("New log saved, your original log is copied to "
                                             "SesLog.bak."));
    // The typed row is written from its parsed date as a day count with code 13 and value 0. The
    // other records must come back unchanged, and the hex form shows which bytes differ.
    const QByteArray typed = Record(ToDayCount(At(2024, 3, 4, 9, 0, 0)), 13);
    QCOMPARE(ReadAll(ProgramFile("SesLog.log")).toHex(),
             (Joined({1, 2}) + typed + Joined({3, 4})).toHex());
    QCOMPARE(ReadAll(ProgramFile("SesLog.bak")), original);
    QCOMPARE(model.RowTexts(2), QStringList({"04/03/2024 09:00:00", "13", "0"}));
}

void TestFrmEditLog::cancelledSaveChangesNothing()
{
    QVERIFY(WriteAll(ProgramFile("SesLog.bak"), "an older backup"));
    const QByteArray original = ReadAll(ProgramFile("SesLog.log"));
    auto editor = Open();
    editor->DeleteClicked();
    // Cancel answers the confirmation that Save asks first, so neither the log nor the older
    // backup is written.
    MessageBox::SetAutoAnswer(MessageBox::Answer::Cancel);
    editor->SaveClicked();
    QCOMPARE(MessageBox::LastText(),
             QString("This action will save the edited Log.\r\n\r\nAre you sure you want to "
                     "continue?"));
    QCOMPARE(ReadAll(ProgramFile("SesLog.log")), original);
    QCOMPARE(ReadAll(ProgramFile("SesLog.bak")), QByteArray("an older backup"));
}

void TestFrmEditLog::failedSaveKeepsTheLog_data()
{
    // The first two rows pass Insert but cannot be stored: 40000 is above the 16-bit limit of
    // 32767, and 3000000000 is above the 32-bit limit of 2147483647.
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<bool>("blockNewLog");
    QTest::addColumn<QString>("message");
    // clang-format off
    QTest::newRow("message above 32767") << QStringList{"04/03/2024 09:00:00", "40000", "0"} << false
                                         << "Error 6 occured. Could not save file.";
    QTest::newRow("data beyond 32 bits") << QStringList{"04/03/2024 09:00:00", "13", "3000000000"} << false
                                         << "Error 6 occured. Could not save file.";
    QTest::newRow("new log not written") << QStringList{"04/03/2024 09:00:00", "13", "0"} << true
                                         << "Error 21 occured. Could not save file.";
    // clang-format on
}

// A save that fails leaves the log as it was, under its own name.
void TestFrmEditLog::failedSaveKeepsTheLog()
{
    QFETCH(QStringList, typed);
    QFETCH(bool, blockNewLog);
    QFETCH(QString, message);
    QVERIFY(WriteAll(ProgramFile("SesLog.bak"), "an older backup"));
    const QByteArray original = ReadAll(ProgramFile("SesLog.log"));
    // A folder named SesLog.new, with an entry inside, stands where the save writes its new log,
    // so that write fails.
    if (blockNewLog)
        QVERIFY(QDir().mkpath(ProgramFile("SesLog.new") + "/inside"));
    auto editor = Open();
    SetBoxes(*editor, typed);
    editor->InsertClicked();
    // The insert was accepted, so the failure comes from the save itself.
    QCOMPARE(editor->Model().rowCount(), 6);
    editor->SaveClicked();
    QVERIFY2(MessageBox::LastText().startsWith(message), qPrintable(MessageBox::LastText()));
    QCOMPARE(ReadAll(ProgramFile("SesLog.log")), original);
    QCOMPARE(ReadAll(ProgramFile("SesLog.bak")), QByteArray("an older backup"));
}

void TestFrmEditLog::failedReadCannotBeSaved_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("a folder in the log's place") << true;
    QTest::newRow("a log that may not be read") << false;
}

// Rows that are not the log must never replace it: after a failed read Save does nothing, the
// log stays where it is and the older backup is kept.
void TestFrmEditLog::failedReadCannotBeSaved()
{
    QFETCH(bool, folder);
    // The permission case depends on the operating system refusing the read, which it does not do
    // for user id 0.
    if (!folder && ::geteuid() == 0)
        QSKIP("the superuser reads any file");
    QVERIFY(WriteAll(ProgramFile("SesLog.bak"), "an older backup"));
    if (folder) {
        QVERIFY(QFile::remove(ProgramFile("SesLog.log")));
        QVERIFY(QDir().mkpath(ProgramFile("SesLog.log")));
    } else {
        // Leaves the owner only write permission, so the file exists but reading it fails.
        QVERIFY(QFile::setPermissions(ProgramFile("SesLog.log"), QFileDevice::WriteOwner));
    }
    auto editor = Open();
    QVERIFY(MessageBox::LastText().startsWith("Error occured while reading log!"));
    auto* save = editor->findChild<QPushButton*>("cmdSave");
    // Save is disabled after the failed read.
    QVERIFY(!save->isEnabled());
    const int shown = MessageBox::ShownCount();
    // Neither a click on the disabled button nor a direct call of the slot may show a message or
    // touch any file.
    QTest::mouseClick(save, Qt::LeftButton);
    editor->SaveClicked();
    QCOMPARE(MessageBox::ShownCount(), shown);
    QCOMPARE(QFileInfo(ProgramFile("SesLog.log")).isDir(), folder);
    QCOMPARE(ReadAll(ProgramFile("SesLog.bak")), QByteArray("an older backup"));
    QVERIFY(!QFile::exists(ProgramFile("SesLog.new")));
    // Gives the owner read permission back before the temporary folder is removed.
    if (!folder)
        QFile::setPermissions(ProgramFile("SesLog.log"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestFrmEditLog::saveKeepsWhatArrivedMeanwhile_data()
{
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::addColumn<bool>("saved");
    // clang-format off
    QTest::newRow("an update appends (Follow the Logger)") << Meanwhile::UpdateAppends << true;
    QTest::newRow("the save finishes a left work file")    << Meanwhile::WorkFileLeft  << true;
    QTest::newRow("the log replaced (a deletion)")         << Meanwhile::Replaced      << false;
    QTest::newRow("the log cleared")                       << Meanwhile::Cleared       << false;
    // clang-format on
}

// The editor reads the log once, and the window goes on appending while it is open. A save keeps
// what was appended after the edited rows; a log that was replaced or cleared is not saved over,
// and the editor offers to read it again.
void TestFrmEditLog::saveKeepsWhatArrivedMeanwhile()
{
    QFETCH(Meanwhile, meanwhile);
    QFETCH(bool, saved);
    auto editor = Open();
    // Deleting row 0 leaves the grid with records 1 to 4, which differs from the file, so Save has
    // something to write.
    editor->Grid()->setCurrentIndex(editor->Model().index(0, 0));
    editor->DeleteClicked();
    const QByteArray line = Quoted("12-16-1998 10:20:00.00 - Bytes Received 900");
    const QString windows = m_places.windowsDir;
    // Record 3 alone, which the Replaced case writes as the whole log.
    const QByteArray replaced = Joined({3});
    switch (meanwhile) {
    case Meanwhile::UpdateAppends:
        // UpdateSessionLog reads this data file and appends what it finds to the log, as the
        // running window would.
        QVERIFY(WriteAll(QDir(windows).filePath("Dtally.dat"), line));
        QVERIFY(UpdateSessionLog(UpdateSettingsFor(m_places)));
        break;
    case Meanwhile::WorkFileLeft:
        // A work file left in the Windows folder that no update has read yet; the save itself
        // takes it in.
        QVERIFY(WriteAll(QDir(windows).filePath("Dtally.wrk"), line));
        break;
    case Meanwhile::Replaced: {
        LogEvent event;
        // The fields are copied one by one from the record bytes, since LogEvent need not share
        // the 14-byte layout.
        std::memcpy(&event.dtTime, replaced.constData(), 8);
        std::memcpy(&event.iCode, replaced.constData() + 8, 2);
        std::memcpy(&event.lValue, replaced.constData() + 10, 4);
        // Writes a whole new log of this one event, so the log no longer begins with what the
        // editor read.
        QVERIFY(ReplaceSessionLog(m_places.programDir, std::span(&event, 1), nullptr));
        break;
    }
    case Meanwhile::Cleared:
        QVERIFY(QFile::remove(ProgramFile("SesLog.log")));
        break;
    }
    // The save question, then (when the log was changed) the offer to read it again: OK to both.
    QTest::mouseClick(editor->findChild<QPushButton*>("cmdSave"), Qt::LeftButton);
    const QByteArray log = ReadAll(ProgramFile("SesLog.log"));
    if (saved) {
        // Saved: the four edited records (56 bytes), then one record built from the adapter line,
        // 70 bytes in all.
        QCOMPARE(log.size(), 5 * 14);
        QCOMPARE(log.left(4 * 14).toHex(), Joined({1, 2, 3, 4}).toHex());
        // Decodes the fifth record, which starts at byte 56, that is 4 times 14.
        const LogEvent appended =
            DecodeRecord(reinterpret_cast<const uchar*>(log.constData()) + 56);
        // Only the low byte of the code and the value 900 taken from the line are compared.
        QCOMPARE(appended.iCode & 255, 101);
        QCOMPARE(appended.lValue, 900);
        QVERIFY2(MessageBox::LastText().startsWith("New log saved"),
                 qPrintable(MessageBox::LastText()));
        // After the save the editor shows the log as written, with the appended row included.
        QCOMPARE(editor->Model().rowCount(), 5);
        QCOMPARE(editor->Model().RowTexts(4)[2], QString("900"));
        return;
    }
    // Not saved: the log is the single replacement record, or, for Cleared, absent, which ReadAll
    // gives as empty bytes.
    QCOMPARE(log, meanwhile == Meanwhile::Replaced ? replaced : QByteArray());
    QCOMPARE(QFile::exists(ProgramFile("SesLog.log")), meanwhile == Meanwhile::Replaced);
    QVERIFY2(MessageBox::LastText().startsWith("The log was changed since it was opened here"),
             qPrintable(MessageBox::LastText()));
    // Read again: the grid shows the log as it is now.
    QCOMPARE(editor->Model().rowCount(), meanwhile == Meanwhile::Replaced ? 1 : 0);
}

QTEST_MAIN(TestFrmEditLog)
#include "test_frmeditlog.moc"
