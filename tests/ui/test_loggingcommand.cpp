/*
 * Exercises the main window's logging switch, its indicator and its start-up check against real
 * dtallywr logger processes. A SYSTEM.REG file in the temporary windows folder holds the dial-up
 * adapter's logging value, and the settings file marks whether a run happened before. Loggers are
 * counted by the windows they register in the run folder. Each test sets these up, starts the
 * window with a fixed clock, and checks the recorded messages, the indicator, caption and menu
 * check, the logger count and the registry text. cleanup closes every logger it finds, so none
 * outlives its test's folder.
 */
#include "analysis/formatting.h"
#include "platform/processes.h"
#include "support/registryfile.h"
#include "ui/frmmain.h"
#include "ui/messagebox.h"
#include "ui/picturebox.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

using namespace dialtally;

// Registers Dialect with the meta-type system so it can serve as a QTest data column and be read
// with QFETCH.
Q_DECLARE_METATYPE(Dialect)

namespace {

// Exact texts the window is expected to show. The adapter text is expected for Windows 95 and 98,
// and the version text only for Dialect::Other.
const QString kAdapterMissing = "Dial-Up Adapter Not Found on Your Computer!\r\n"
                                "Please, Check your Network Settings.";
const QString kVersionNotSupported =
    "This version of Dialtally does not support your Windows version!\r\n"
    "Can't find Dial-Up adapter.";

// Builds the registry file text of adapter 0000 with the given logging value, passed with its
// quotes as in "1". Tests both write files from it and compare files against it.
QByteArray Adapter(const QByteArray& logging)
{
    return RegistryFileText(DialUpAdapter("0000", logging));
}

} // namespace

// The Logging command, the indicator and the start-up check of the main window, with real
// loggers.
class TestLoggingCommand : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    Places m_places;

    QString RegistryPath() const { return QDir(m_places.windowsDir).filePath("SYSTEM.REG"); }
    // Counts the logger windows registered in the run folder, which is how every test tells
    // whether a logger is running.
    std::size_t Loggers() const { return FindLoggerWindows(m_places.runtimeDir).size(); }
    void StartLogger()
    {
        // DIALTALLY_BIN_DIR comes from the build. The logger is given the test's windows folder,
        // and the wait allows up to 5000 ms for it to register.
        QVERIFY(StartProcess(QStringLiteral(DIALTALLY_BIN_DIR "/dtallywr"),
                             {"--windows-dir", m_places.windowsDir}));
        QTRY_COMPARE_WITH_TIMEOUT(Loggers(), std::size_t{1}, 5000);
    }
    void MarkEarlierRun()
    {
        QFile file(m_places.SettingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // bFirstRunDone=True makes the window treat the start as a later run, so it does not
        // switch logging on by itself.
        file.write("[Run]\nbFirstRunDone=True\n");
    }
    std::unique_ptr<frmMain> StartWindow()
    {
        auto window =
            std::make_unique<frmMain>(m_places, nullptr, [] { return *MakeDateTime(2024, 5, 20); });
        window->show();
        window->FirstActivation();
        return window;
    }
    // The indicator's colour, the text it is said to show, the button's caption and the check.
    static void VerifyDisplay(frmMain& window, bool on)
    {
        auto* indicator = window.findChild<PictureBox*>("picEnable");
        // Pixel (1, 1) is pure green when on and pure red when off. The caption names the opposite
        // action, with & marking the mnemonic.
        QCOMPARE(indicator->Picture().pixelColor(1, 1), on ? QColor(0, 255, 0) : QColor(255, 0, 0));
        QCOMPARE(indicator->accessibleName(), on ? QString("Logging On") : QString("Logging Off"));
        QCOMPARE(window.findChild<QPushButton*>("cmdLogging")->text(),
                 on ? QString("Logging &Off") : QString("Logging &On"));
        QCOMPARE(window.findChild<QAction*>("mnuLog")->isChecked(), on);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        const QDir dir(m_dir->path());
        m_places.programDir = dir.filePath("program");
        m_places.windowsDir = dir.filePath("windows");
        m_places.configDir = dir.filePath("config");
        m_places.runtimeDir = dir.filePath("run");
        // Windows 98 is the default dialect; startUpCheck overrides it row by row.
        m_places.dialect = Dialect::Windows98;
        // The run folder is not created here; failedSwitchSaysWhy creates it itself to control its
        // permissions.
        for (const QString& folder : {m_places.programDir, m_places.windowsDir, m_places.configDir})
            QVERIFY(QDir().mkpath(folder));
        // The loggers that the window starts inherit where they register and where their
        // autostart entry goes.
        qputenv("DIALTALLY_RUNTIME_DIR", QFile::encodeName(m_places.runtimeDir));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_places.configDir));
        MessageBox::SetAutoAnswer(MessageBox::Answer::Ok);
        MessageBox::ResetRecord();
    }

    void cleanup()
    {
        // Loggers are separate processes, so they are closed before the temporary folder they
        // registered in is removed.
        for (const LoggerWindow& window : FindLoggerWindows(m_places.runtimeDir))
            CloseLoggerWindow(window);
        m_dir.reset();
    }

    void indicatorShowsTheState_data()
    {
        QTest::addColumn<bool>("on");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }

    // The text stands in black a little left of and above the centre of the indicator.
    void indicatorShowsTheState()
    {
        QFETCH(bool, on);
        auto window = StartWindow();
        // Setting the opposite state first makes the final call a real change, whatever state the
        // window started in.
        window->SetLoggingDisplay(!on);
        window->SetLoggingDisplay(on);
        VerifyDisplay(*window, on);
        const QImage picture = window->findChild<PictureBox*>("picEnable")->Picture();
        QRect text;
        // Every pixel darker than lightness 80 counts as text, and uniting them gives the text's
        // bounding box.
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                if (picture.pixelColor(x, y).lightness() < 80)
                    text |= QRect(x, y, 1, 1);
            }
        }
        // The text must span more than a third of the width and stay clear of a 1-pixel border.
        QVERIFY(text.width() > picture.width() / 3);
        QVERIFY(QRect(1, 1, picture.width() - 2, picture.height() - 2).contains(text));
        const QPointF centre = QRectF(text).center();
        // For a width of 100 the centre must lie between x = 40 and x = 48; vertically it must lie
        // between a quarter and a half of the height.
        QVERIFY2(centre.x() < picture.width() / 2.0 - 2 && centre.x() > picture.width() * 0.4,
                 qPrintable(QString::number(centre.x())));
        QVERIFY2(centre.y() < picture.height() / 2.0 && centre.y() > picture.height() * 0.25,
                 qPrintable(QString::number(centre.y())));
    }

    void startUpCheck_data()
    {
        QTest::addColumn<QByteArray>("registry"); // empty: no registry file
        QTest::addColumn<Dialect>("system");
        QTest::addColumn<bool>("firstRun");
        QTest::addColumn<bool>("loggerRunning");
        QTest::addColumn<QString>("message"); // empty: none
        QTest::addColumn<bool>("on");
        QTest::addColumn<std::size_t>("loggers");
        const QByteArray none;
        // clang-format off
        QTest::newRow("no adapter")                   << none            << Dialect::Windows98 << true  << false << kAdapterMissing      << false << std::size_t{0};
        QTest::newRow("no adapter, Windows 95")       << none            << Dialect::Windows95 << false << false << kAdapterMissing      << false << std::size_t{0};
        QTest::newRow("no adapter, other system")     << none            << Dialect::Other     << false << false << kVersionNotSupported << false << std::size_t{0};
        // With an adapter, "1" counts as on only with a running logger: the next row has "1" but
        // no logger and shows off with no message.
        QTest::newRow("on with its logger")           << Adapter("\"1\"") << Dialect::Windows98 << false << true  << QString()            << true  << std::size_t{1};
        QTest::newRow("1 without a logger")           << Adapter("\"1\"") << Dialect::Windows98 << false << false << QString()            << false << std::size_t{0};
        QTest::newRow("off")                          << Adapter("\"0\"") << Dialect::Windows98 << false << false << QString()            << false << std::size_t{0};
        // On a first run the window switches logging on itself when it finds it off, giving one
        // message and one logger and rewriting the registry to "1". A first run that finds it
        // already on says nothing.
        QTest::newRow("off on the first run")         << Adapter("\"0\"") << Dialect::Windows98 << true  << false << "Logging turned On!" << true  << std::size_t{1};
        QTest::newRow("1 without logger, first run")  << Adapter("\"1\"") << Dialect::Windows98 << true  << false << "Logging turned On!" << true  << std::size_t{1};
        QTest::newRow("on with its logger, first run") << Adapter("\"1\"") << Dialect::Windows98 << true << true  << QString()            << true  << std::size_t{1};
        // clang-format on
    }

    void startUpCheck()
    {
        QFETCH(QByteArray, registry);
        QFETCH(Dialect, system);
        QFETCH(bool, firstRun);
        QFETCH(bool, loggerRunning);
        QFETCH(QString, message);
        QFETCH(bool, on);
        QFETCH(std::size_t, loggers);
        // An empty registry column leaves no SYSTEM.REG at all, which is the no-adapter case.
        if (!registry.isEmpty())
            QVERIFY(WriteRegistryFile(RegistryPath(), registry));
        // Must be set before StartWindow, which hands m_places to the window.
        m_places.dialect = system;
        if (!firstRun)
            MarkEarlierRun();
        if (loggerRunning)
            StartLogger();

        auto window = StartWindow();
        QCOMPARE(MessageBox::ShownCount(), message.isEmpty() ? 0 : 1);
        QCOMPARE(MessageBox::LastText(), message);
        VerifyDisplay(*window, on);
        QCOMPARE(Loggers(), loggers);
        // Whenever the window ends up on and has an adapter, the registry must hold "1", including
        // rows that started with "0".
        if (on && !registry.isEmpty())
            QCOMPARE(ReadRegistryFile(RegistryPath()), Adapter("\"1\""));

        // The next start is not a first run: logging is not switched by itself again.
        window.reset();
        for (const LoggerWindow& logger : FindLoggerWindows(m_places.runtimeDir))
            CloseLoggerWindow(logger);
        if (!registry.isEmpty())
            QVERIFY(WriteRegistryFile(RegistryPath(), Adapter("\"0\"")));
        MessageBox::ResetRecord();
        window = StartWindow();
        // With an adapter the second start shows no message, because the first start recorded that
        // the first run was done. Without an adapter the missing-adapter message comes again.
        QCOMPARE(MessageBox::ShownCount(), registry.isEmpty() ? 1 : 0);
        VerifyDisplay(*window, false);
    }

    // The button switches logging on and off; the menu item does the same.
    void loggingCommandSwitches()
    {
        QVERIFY(WriteRegistryFile(RegistryPath(), Adapter("\"0\"")));
        MarkEarlierRun();
        auto window = StartWindow();
        VerifyDisplay(*window, false);
        auto* button = window->findChild<QPushButton*>("cmdLogging");

        // Each click shows one message, switches the indicator, starts or stops the logger, and
        // rewrites the registry value.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(MessageBox::LastText(), QString("Logging turned On\r"
                                                 "You must restart your computer before changes "
                                                 "take affekt!"));
        VerifyDisplay(*window, true);
        QCOMPARE(Loggers(), std::size_t{1});
        QCOMPARE(ReadRegistryFile(RegistryPath()), Adapter("\"1\""));

        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(MessageBox::LastText(), QString("Logging turned Off\r"
                                                 "You must restart computer before changes take "
                                                 "affekt!"));
        VerifyDisplay(*window, false);
        QCOMPARE(Loggers(), std::size_t{0});
        QCOMPARE(ReadRegistryFile(RegistryPath()), Adapter("\"0\""));

        window->findChild<QAction*>("mnuLog")->trigger();
        VerifyDisplay(*window, true);
        QCOMPARE(Loggers(), std::size_t{1});
        // Three messages in all, from the two clicks and the menu item. The start itself showed
        // none, since an adapter exists and this is not a first run.
        QCOMPARE(MessageBox::ShownCount(), 3);
    }

    void loggingCommandWithoutAdapterSaysSo()
    {
        // No registry file is written, so there is no adapter; the click must say so once and must
        // not create a registry file.
        MarkEarlierRun();
        auto window = StartWindow();
        MessageBox::ResetRecord();
        QTest::mouseClick(window->findChild<QPushButton*>("cmdLogging"), Qt::LeftButton);
        QCOMPARE(MessageBox::ShownCount(), 1);
        QCOMPARE(MessageBox::LastText(), kAdapterMissing);
        VerifyDisplay(*window, false);
        QVERIFY(!QFile::exists(RegistryPath()));
    }

    // A switch that fails leaves the display as it was and says why: the logger's start at login
    // cannot be written (its folder is a file), or the folder where loggers register is open to
    // others (said as soon as the state is asked).
    void failedSwitchSaysWhy_data()
    {
        QTest::addColumn<QString>("blocked");
        QTest::addColumn<QString>("start");    // how the message begins
        QTest::addColumn<QString>("contains"); // and what it names
        // clang-format off
        QTest::newRow("start at login") << "autostart" << "Logging could not be turned On.\r\ndtallywr: " << "autostart";
        QTest::newRow("logger folder")  << "run"       << "The logger folder \""                          << "can be used by other users (mode 0777)";
        // clang-format on
    }

    void failedSwitchSaysWhy()
    {
        QFETCH(QString, blocked);
        QFETCH(QString, start);
        QFETCH(QString, contains);
        QVERIFY(WriteRegistryFile(RegistryPath(), Adapter("\"0\"")));
        MarkEarlierRun();
        // XDG_CONFIG_HOME points at the config folder, so an empty file named autostart there
        // occupies the path of the folder that the logger's login entry needs.
        if (blocked == "autostart") {
            QFile blocker(QDir(m_places.configDir).filePath("autostart"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkdir(m_places.runtimeDir));
            // In QFileDevice's flags, 0x7777 sets read, write and execute for owner, user, group
            // and others, which is mode 0777 on the file system.
            QVERIFY(QFile::setPermissions(m_places.runtimeDir, QFileDevice::Permissions(0x7777)));
        }
        auto window = StartWindow();
        MessageBox::ResetRecord();
        window->findChild<QAction*>("mnuLog")->trigger();
        QCOMPARE(MessageBox::ShownCount(), 1);
        QVERIFY2(MessageBox::LastText().startsWith(start), qPrintable(MessageBox::LastText()));
        QVERIFY2(MessageBox::LastText().contains(contains), qPrintable(MessageBox::LastText()));
        // After the failure the display stays off and no logger runs.
        VerifyDisplay(*window, false);
        QCOMPARE(Loggers(), std::size_t{0});
    }

    // The reason stands whole in the box that the user sees. With DIALTALLY_TEST_SHOTS naming a
    // folder, the window and the box are saved there to be looked at.
    void failedSwitchMessageIsShown()
    {
        QVERIFY(WriteRegistryFile(RegistryPath(), Adapter("\"0\"")));
        MarkEarlierRun();
        QFile blocker(QDir(m_places.configDir).filePath("autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        auto window = StartWindow();
        // With no automatic answer a real QMessageBox opens, so the answer must come from a timer
        // that runs inside its modal loop.
        MessageBox::SetAutoAnswer(std::nullopt);
        QString shown;
        // The lambda captures answer by reference, so it can reschedule itself every 20 ms until
        // the box becomes the active modal widget.
        std::function<void()> answer = [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                QTimer::singleShot(20, answer);
                return;
            }
            shown = box->text();
            const QString shots = qEnvironmentVariable("DIALTALLY_TEST_SHOTS");
            if (!shots.isEmpty()) {
                window->grab().save(QDir(shots).filePath("logging-failed-window.png"));
                box->grab().save(QDir(shots).filePath("logging-failed-box.png"));
            }
            // Accepting closes the box, which ends the modal loop and lets click() return.
            box->accept();
        };
        QTimer::singleShot(0, answer);
        // click() returns only after the modal box is closed, so shown is already set when the
        // checks run.
        window->findChild<QPushButton*>("cmdLogging")->click();
        QVERIFY2(shown.startsWith("Logging could not be turned On."), qPrintable(shown));
        QVERIFY2(shown.contains("autostart"), qPrintable(shown));
        VerifyDisplay(*window, false);
    }
};

QTEST_MAIN(TestLoggingCommand)
#include "test_loggingcommand.moc"
