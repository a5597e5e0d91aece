/*
 * Tests the Settings menu of the main window: that its items carry help contexts, that the tariff
 * dialogs and Options reprice or reanalyse the log, that Cancel changes nothing, and that Compare
 * Tariffs sees tariffs saved by the command line. init gives each test a fresh folder tree and a
 * data file with one session on 10 January. StartWindow opens frmMain on those folders with a
 * fixed clock. Choose drives the modal dialog that a menu item opens by queueing its action before
 * triggering the item.
 */
#include "analysis/formatting.h"
#include "support/runcli.h"
#include "support/settingsfixture.h"
#include "ui/frmcompare.h"
#include "ui/frmmain.h"
#include "ui/gridtextmodel.h"
#include "ui/sessiontablemodel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace dialtally;

namespace {

// One session of the Windows 98 adapter as the companion logger writes it: up at upTime, down ten
// minutes later, on the given day of January 2024.
QByteArray DataFileSession(int day, const char* upTime, const char* downTime)
{
    // Each line is a quoted record with a CRLF ending; the day is padded to two digits, so day 5
    // gives "01-05-2024 10:00:00.00 - …".
    QByteArray bytes;
    const auto line = [&](const char* time, const QByteArray& text) {
        bytes += QStringLiteral("\"01-%1-2024 %2.00 - ")
                     .arg(day, 2, 10, QLatin1Char('0'))
                     .arg(QLatin1String(time))
                     .toLatin1() +
                 text + "\"\r\n";
    };
    line(upTime, "Microsoft Dial Up Agapter log opened.");
    line(upTime, "IPCP : Layer up.");
    line(downTime, "Remote access driver is shutting down.");
    line(downTime, "Bytes Received 5000");
    line(downTime, "Bytes Transmitted 1000");
    line(downTime, "Microsoft Dial Up Adapter log closed.");
    return bytes;
}

using Column = SessionTableModel::Column;
using DialogAction = std::function<void(QDialog*)>;

} // namespace

// Registers the std::function type so QTest::addColumn and QFETCH can carry a dialog action as
// test data.
Q_DECLARE_METATYPE(DialogAction)

class TestSettingsMenu : public QObject {
    Q_OBJECT

private slots:
    void init();
    void menuItemsCarryTheirHelpContexts();
    void tariffDialogsRepriceTheLoadedLog_data();
    void tariffDialogsRepriceTheLoadedLog();
    void optionsUpdateAndAnalyseTheLogAgain();
    void cancelChangesNothing();
    void compareSeesTariffsSavedMeanwhile();

private:
    std::unique_ptr<frmMain> StartWindow();
    void AppendDataFile(const QByteArray& bytes);
    // Runs action on the modal dialog that the menu item opens, then triggers the item.
    void Choose(frmMain& window, const char* item, const DialogAction& action);
    QString Cell(frmMain& window, int row, Column column)
    {
        return window.SessionTable().index(row, int(column)).data().toString();
    }

    // Replaced by each init, so every test works in a new temporary folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    Places m_places;
};

void TestSettingsMenu::init()
{
    // The default locale is set before any window is made, so formatted numbers and dates do not
    // depend on the machine running the tests.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    m_dir = std::make_unique<QTemporaryDir>();
    const QDir dir(m_dir->path());
    // The runtime folder "run" is not created here.
    for (const char* folder : {"program", "windows", "config"})
        dir.mkpath(QString::fromLatin1(folder));
    m_places.programDir = dir.filePath("program");
    m_places.windowsDir = dir.filePath("windows");
    m_places.configDir = dir.filePath("config");
    m_places.runtimeDir = dir.filePath("run");
    // Message boxes shown at start-up answer OK at once instead of blocking the test.
    MessageBox::SetAutoAnswer(MessageBox::Answer::Ok);
    MessageBox::ResetRecord();
    // Every test begins with this one ten-minute session on 10 January.
    AppendDataFile(DataFileSession(10, "10:00:00", "10:10:00"));
}

std::unique_ptr<frmMain> TestSettingsMenu::StartWindow()
{
    // The clock is fixed at 20 January 2024, after both the 10 and 11 January sessions.
    auto window =
        std::make_unique<frmMain>(m_places, nullptr, [] { return *MakeDateTime(2024, 1, 20); });
    window->show();
    // Start-up reads the data file, so the tests can check the session table right after this
    // returns.
    window->FirstActivation();
    return window;
}

void TestSettingsMenu::AppendDataFile(const QByteArray& bytes)
{
    QFile file(QDir(m_places.windowsDir).filePath("Dtally.dat"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write(bytes);
}

void TestSettingsMenu::Choose(frmMain& window, const char* item, const DialogAction& action)
{
    bool acted = false;
    // trigger() only returns once the dialog closes, so the action must run from the dialog's own
    // event loop; a zero timeout queues it until that loop is running.
    QTimer::singleShot(0, &window, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // With no modal dialog, acted stays false and the QVERIFY2 below fails, naming the item.
        if (!dialog)
            return;
        acted = true;
        action(dialog);
        // A dialog that is still open after the action must not hold the test.
        if (dialog->isVisible())
            dialog->reject();
    });
    window.findChild<QAction*>(QString::fromLatin1(item))->trigger();
    QVERIFY2(acted, item);
}

void TestSettingsMenu::menuItemsCarryTheirHelpContexts()
{
    auto window = StartWindow();
    // Options is expected to carry context 0.
    for (const auto& [name, context] :
         {std::pair{"mnuSCosts", 280}, std::pair{"mnuCCosts", 290}, std::pair{"mnuOptions", 0}}) {
        const auto* item = window->findChild<QAction*>(QString::fromLatin1(name));
        QVERIFY2(item->isEnabled(), name);
        QCOMPARE(item->property("helpContext").toInt(), context);
    }
}

void TestSettingsMenu::tariffDialogsRepriceTheLoadedLog_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<DialogAction>("action");
    QTest::addColumn<int>("column");
    // Ten minutes at 0.10 a minute either way.
    QTest::newRow("communication costs") << "mnuCCosts" << DialogAction([](QDialog* dialog) {
        QTest::mouseClick(Child<QCheckBox>(dialog, "chEnabled"), Qt::LeftButton);
        Type(Child<QLineEdit>(dialog, "txtRate1"), "0.10");
        QTest::mouseClick(Child<QPushButton>(dialog, "cmdOk"), Qt::LeftButton);
    }) << int(Column::CommCosts);
    // Service costs of 6 per hour are 0.10 a minute, so ten minutes again give 1.0.
    QTest::newRow("service costs") << "mnuSCosts" << DialogAction([](QDialog* dialog) {
        QTest::mouseClick(Child<QCheckBox>(dialog, "chServ"), Qt::LeftButton);
        Type(Child<QLineEdit>(dialog, "txtServPeriod"), "6");
        auto* unit = Child<QComboBox>(dialog, "cbServPeriod");
        unit->setCurrentIndex(unit->findText("Hour"));
        QTest::mouseClick(Child<QPushButton>(dialog, "cmdOk"), Qt::LeftButton);
    }) << int(Column::ServCosts);
}

void TestSettingsMenu::tariffDialogsRepriceTheLoadedLog()
{
    QFETCH(QString, item);
    QFETCH(DialogAction, action);
    QFETCH(int, column);
    auto window = StartWindow();
    // Before any tariff is switched on, the cost cell is empty.
    QCOMPARE(Cell(*window, 0, Column(column)), QString());
    // Recorded so the test can check that the dialog caused exactly one cost calculation.
    const int calculations = window->CostCalculationCount();
    // Lines the logger collected meanwhile wait for the next update: a tariff only reprices.
    AppendDataFile(DataFileSession(11, "10:00:00", "10:10:00"));

    Choose(*window, qPrintable(item), action);
    // The row count stays at 1, which shows the 11 January session appended above was not read:
    // only repricing happened.
    QCOMPARE(Cell(*window, 0, Column(column)), FormatCurrency(1.0));
    QCOMPARE(window->CostCalculationCount(), calculations + 1);
    QCOMPARE(window->SessionTable().rowCount(), 1);
    QVERIFY(!window->gfUpdateUI);
    // The next start prices with the saved tariff.
    window.reset();
    window = StartWindow();
    // Row 1 is the 11 January session, read by the new start and priced with the tariff that was
    // saved.
    QCOMPARE(Cell(*window, 1, Column(column)), FormatCurrency(1.0));
}

void TestSettingsMenu::optionsUpdateAndAnalyseTheLogAgain()
{
    auto window = StartWindow();
    AppendDataFile(DataFileSession(11, "10:00:00", "10:10:00"));
    Choose(*window, "mnuOptions", [](QDialog* dialog) {
        Type(Child<QLineEdit>(dialog, "txtAditionalConnectTime"), "30");
        QTest::mouseClick(Child<QPushButton>(dialog, "cmdOk"), Qt::LeftButton);
    });
    // The update took the new session in, and every session begins 30 seconds earlier.
    QCOMPARE(window->SessionTable().rowCount(), 2);
    // Adding 30 seconds of connect time moves the start from 10:00:00 to 09:59:30 and lengthens
    // the session from 0:10:00 to 0:10:30.
    QCOMPARE(Cell(*window, 0, Column::StartingTime),
             FormatDateTime(*MakeDateTime(2024, 1, 10, 9, 59, 30)));
    QCOMPARE(Cell(*window, 0, Column::SessionLength), QString("0:10:30"));
    QVERIFY(!window->gfUpdateUI);
}

void TestSettingsMenu::cancelChangesNothing()
{
    auto window = StartWindow();
    AppendDataFile(DataFileSession(11, "10:00:00", "10:10:00"));
    const int calculations = window->CostCalculationCount();
    // Each of the three dialogs is opened and cancelled in turn.
    for (const char* item : {"mnuCCosts", "mnuSCosts", "mnuOptions"})
        Choose(*window, item, [](QDialog* dialog) {
            QTest::mouseClick(Child<QPushButton>(dialog, "cmdCancel"), Qt::LeftButton);
        });
    QCOMPARE(window->CostCalculationCount(), calculations);
    QCOMPARE(window->SessionTable().rowCount(), 1);
    // Passes when no settings file was written, or when the one written holds the default costs.
    QVERIFY(!QFile::exists(m_places.SettingsFile()) ||
            LoadUserSettings(m_places.SettingsFile()).costs == CostSettings());
}

// Compare Tariffs tells the user to save tariffs with the command line; a tariff saved there
// while the window is open is compared the next time the window compares.
void TestSettingsMenu::compareSeesTariffsSavedMeanwhile()
{
    auto window = StartWindow();
    // Opens Compare Tariffs and collects its column headers, which name the tariffs compared; the
    // dialog is cast to frmCompare without a check.
    const auto comparedTariffs = [&] {
        QStringList headers;
        Choose(*window, "mnuCompare", [&](QDialog* dialog) {
            const GridTextModel& table = static_cast<frmCompare*>(dialog)->Table();
            for (int column = 0; column < table.columnCount(); ++column)
                headers << table.headerData(column, Qt::Horizontal).toString();
        });
        return headers;
    };
    QVERIFY(!comparedTariffs().contains("cheap"));

    // The command line is pointed at the window's own folders, so the tariff it saves lands where
    // the open window reads tariffs.
    QProcessEnvironment cli = TestEnvironment(QDir(m_dir->path()));
    cli.insert("DIALTALLY_PROGRAM_DIR", m_places.programDir);
    cli.insert("DIALTALLY_WINDOWS_DIR", m_places.windowsDir);
    cli.insert("XDG_CONFIG_HOME", m_places.configDir);
    const CliResult saved = RunCli({"tariff", "save", "cheap"}, cli);
    // On failure, the command line's error output is shown.
    QVERIFY2(saved.exitCode == 0, saved.err.constData());
    QVERIFY(comparedTariffs().contains("cheap"));
}

QTEST_MAIN(TestSettingsMenu)
#include "test_settingsmenu.moc"
