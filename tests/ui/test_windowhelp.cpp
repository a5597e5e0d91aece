#include "analysis/formatting.h"
#include "ui/frmmain.h"
#include "ui/helpwindow.h"
#include "ui/messagebox.h"
#include "ui/windowhelp.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <memory>
#include <sys/stat.h>

using namespace dialtally;

// The help of the main window: the Help Index, F1 on menus, items and controls, the viewer's
// window and its closing.
class TestWindowHelp : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<frmMain> m_window;

    static HelpWindow* Viewer()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* viewer = qobject_cast<HelpWindow*>(widget))
                return viewer;
        }
        return nullptr;
    }
    // A click of the mouse on a topic of the viewer's list, as the system delivers it.
    static void ClickTopic(int row)
    {
        HelpWindow* viewer = Viewer();
        auto* topics = viewer->findChild<QListWidget*>("lstTopics");
        const QPoint at =
            topics->viewport()->mapTo(viewer, topics->visualItemRect(topics->item(row)).center());
        QTest::mouseClick(viewer->windowHandle(), Qt::LeftButton, {}, at);
    }
    static std::optional<std::int32_t> ShownContext()
    {
        const HelpWindow* viewer = Viewer();
        return viewer && viewer->isVisible() ? viewer->CurrentContext() : std::nullopt;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        Places places;
        places.programDir = m_dir.filePath("program");
        places.windowsDir = m_dir.filePath("windows");
        places.configDir = m_dir.filePath("config");
        places.runtimeDir = m_dir.filePath("run");
        MessageBox::SetAutoAnswer(MessageBox::Answer::Ok);
        m_window =
            std::make_unique<frmMain>(places, nullptr, [] { return *MakeDateTime(2024, 5, 20); });
        m_window->show();
        m_window->FirstActivation();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanupTestCase() { m_window.reset(); }

    void helpIndexOpensTheOverview()
    {
        m_window->findChild<QAction*>("mnuHelpTopis")->trigger();
        QCOMPARE(ShownContext(), 10);
        QVERIFY(Viewer()->ShownText().startsWith("Dialtally\n"));
        // Every topic is listed; choosing one shows it.
        auto* topics = Viewer()->findChild<QListWidget*>("lstTopics");
        QCOMPARE(topics->count(), 20);
        QCOMPARE(topics->currentRow(), 0);
        topics->setCurrentRow(2);
        QCOMPARE(ShownContext(), 220);
        // A link in a topic leads to its topic.
        emit Viewer()->findChild<QTextBrowser*>("txtTopic")->anchorClicked(QUrl("#230"));
        QCOMPARE(ShownContext(), 230);
        QCOMPARE(topics->currentItem()->text(), QString("Clear Log"));
    }

    void f1OpensTheTopicOfTheFocus_data()
    {
        QTest::addColumn<QString>("menu"); // empty: F1 in the control named by item
        QTest::addColumn<QString>("item"); // empty: no item active
        QTest::addColumn<int>("context");
        // clang-format off
        QTest::newRow("Logging On")            << "mnuLogging" << "mnuLog"      << 210;
        QTest::newRow("Update Log")            << "mnuLogging" << "mnuUpdate"   << 220;
        QTest::newRow("Clear Log")             << "mnuLogging" << "mnuClearLog" << 230;
        QTest::newRow("Print Log")             << "mnuFile"    << "mnuPrint"    << 240;
        QTest::newRow("Edit menu")             << "mnuEdit"    << ""            << 250;
        QTest::newRow("Copy: its menu's")      << "mnuEdit"    << "mnuCopy"     << 250;
        QTest::newRow("Settings menu")         << "mnuPref"    << ""            << 260;
        QTest::newRow("Service Costs")         << "mnuPref"    << "mnuSCosts"   << 280;
        QTest::newRow("Communication Costs")   << "mnuPref"    << "mnuCCosts"   << 290;
        QTest::newRow("Options: its menu's")   << "mnuPref"    << "mnuOptions"  << 260;
        QTest::newRow("Help menu")             << "mnuHelp"    << "mnuAbout"    << 300;
        QTest::newRow("Follow the Logger")     << "mnuLogging" << "mnuFollow"   << 380;
        QTest::newRow("Edit Log")              << "mnuLogging" << "mnuEditLog"  << 410;
        QTest::newRow("Compare Tariffs")       << "mnuPref"    << "mnuCompare"  << 340;
        QTest::newRow("Budgets")               << "mnuPref"    << "mnuBudgets"  << 330;
        QTest::newRow("Keep Running in Tray")  << "mnuPref"    << "mnuKeepInTray" << 390;
        QTest::newRow("Exit: the window's")    << "mnuFile"    << "mnuExit"     << 10;
        QTest::newRow("Logging menu: window's") << "mnuLogging" << ""           << 10;
        QTest::newRow("session table")         << ""           << "grdTime"     << 10;
        QTest::newRow("monthly summary")       << ""           << "grdSum"      << 350;
        // clang-format on
    }

    void f1OpensTheTopicOfTheFocus()
    {
        QFETCH(QString, menu);
        QFETCH(QString, item);
        QFETCH(int, context);
        if (HelpWindow* viewer = Viewer())
            viewer->hide();
        QWidget* focus = nullptr;
        if (!menu.isEmpty()) {
            auto* popup = m_window->findChild<QMenu*>(menu);
            popup->popup(m_window->mapToGlobal(QPoint(20, 20)));
            QVERIFY(QTest::qWaitForWindowExposed(popup));
            if (!item.isEmpty()) {
                auto* action = popup->findChild<QAction*>(item);
                // Hidden and disabled items are shown by the About dialog or where there is a tray.
                action->setVisible(true);
                action->setEnabled(true);
                popup->setActiveAction(action);
            }
            focus = popup;
        } else {
            focus = m_window->findChild<QTableView*>(item);
            m_window->ShowPage(item == "grdSum" ? 2 : 0);
            focus->setFocus();
        }
        // As the system delivers a key: to the window, which hands it to its focus.
        QTest::keyClick(focus->window()->windowHandle(), Qt::Key_F1);
        QCOMPARE(ShownContext(), context);
        QVERIFY(!QApplication::activePopupWidget()); // the menu closed
    }

    // The settings dialogs carry their own numbers; a dialog without one falls back to the window.
    void f1InADialog()
    {
        QWidget dialog(m_window.get(), Qt::Dialog);
        dialog.setProperty(kHelpContextProperty, 320);
        auto* field = new QLineEdit(&dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        field->setFocus();
        QTest::keyClick(dialog.windowHandle(), Qt::Key_F1);
        QCOMPARE(ShownContext(), 320);
        QWidget control(m_window.get());
        QCOMPARE(WindowHelp::ContextOf(&control, 10), 10);
        QWidget alone;
        QCOMPARE(WindowHelp::ContextOf(&alone, 10), 10);
    }

    // F1 in a modal dialog opens the dialog's topic in a viewer that stands in front of the
    // dialog and takes clicks while the dialog is open, and stays open when the dialog closes.
    void f1InAModalDialog_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("control"); // with the focus; empty: the dialog's first
        QTest::addColumn<int>("context");
        // clang-format off
        QTest::newRow("Communication Costs") << "mnuCCosts"   << "txtComCon"   << 290;
        QTest::newRow("its holidays")        << "mnuCCosts"   << "lstHolidays" << 360;
        QTest::newRow("Service Costs")       << "mnuSCosts"   << ""            << 320;
        QTest::newRow("Options")             << "mnuOptions"  << ""            << 260;
        QTest::newRow("Budgets")             << "mnuBudgets"  << ""            << 330;
        QTest::newRow("Compare Tariffs")     << "mnuCompare"  << ""            << 340;
        QTest::newRow("About")               << "mnuAbout"    << ""            << 410;
        // clang-format on
    }

    void f1InAModalDialog()
    {
        QFETCH(QString, command);
        QFETCH(QString, control);
        QFETCH(int, context);
        if (HelpWindow* viewer = Viewer())
            viewer->hide();
        std::optional<std::int32_t> fromF1, fromClick;
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !QTest::qWaitForWindowExposed(dialog))
                return;
            if (auto* focus = dialog->findChild<QWidget*>(control); focus && !control.isEmpty()) {
                if (!focus->isEnabled()) // the holidays wait for the costs to be switched on
                    dialog->findChild<QCheckBox*>("chEnabled")->click();
                focus->setFocus();
            }
            QTest::keyClick(dialog->windowHandle(), Qt::Key_F1);
            fromF1 = ShownContext();
            ClickTopic(2);
            fromClick = ShownContext();
            dialog->reject();
        });
        m_window->findChild<QAction*>(command)->trigger();
        QCOMPARE(fromF1, context);
        QCOMPARE(fromClick, 220); // the third topic
        // The dialog is gone; the viewer is still open and takes clicks.
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(Viewer() && Viewer()->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(Viewer()));
        ClickTopic(3);
        QCOMPARE(ShownContext(), 230);
    }

    // Pictures and style sheets come only from regular files of the help file's folder: a help
    // file that names an endless device, a FIFO or a file elsewhere is shown without them.
    void topicLoadsOnlyFilesOfItsFolder()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("help");
        QVERIFY(QDir().mkpath(folder));
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(folder + "/inside.png"));
        QVERIFY(picture.save(dir.filePath("outside.png")));
        QCOMPARE(::mkfifo(QFile::encodeName(folder + "/fifo.png").constData(), 0600), 0);
        QFile file(folder + "/DTALLY.HLP");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html><head><style>@import url(/dev/zero); @import url(fifo.png);</style>"
                   "</head><body><h1><a name=\"10\"></a>Pictures</h1>"
                   "<link rel=\"stylesheet\" href=\"/dev/zero\">"
                   "<table style=\"background-image: url(/dev/zero)\"><tr><td>cell</td></tr>"
                   "</table><p><img src=\"/dev/zero\"><img src=\"fifo.png\">"
                   "<img src=\"../outside.png\"><img src=\"inside.png\"></p></body></html>");
        file.close();

        HelpWindow viewer;
        QVERIFY(viewer.Load(file.fileName()));
        QVERIFY(viewer.ShowTopic(10));
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        viewer.grab(); // lays the topic out, which loads its pictures
        const QTextDocument* text = viewer.findChild<QTextBrowser*>("txtTopic")->document();
        const auto loaded = [text](const char* name) {
            return text->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
        };
        QCOMPARE(loaded("inside.png").size(), QSize(8, 8));
        for (const char* name : {"/dev/zero", "fifo.png", "../outside.png"})
            QVERIFY2(loaded(name).isNull(), name);
        QVERIFY(viewer.ShownText().startsWith("Pictures"));
    }

    // A help file that is missing is said in the viewer; a context without topic likewise.
    void missingFileAndTopicAreSaid()
    {
        WindowHelp help(m_window.get());
        QCOMPARE(help.ShowContext(m_dir.filePath("DTALLY.HLP"), 10), 0L);
        QVERIFY(help.Window()->ShownText().startsWith("The help file \"" +
                                                      m_dir.filePath("DTALLY.HLP")));
        QCOMPARE(help.Window()->CurrentContext(), std::nullopt);
        QCOMPARE(help.ShowHelpTopic(999), 0L);
        QCOMPARE(help.Window()->ShownText(),
                 QString("The help has no topic for this part of Dialtally (help context 999)."));
        QCOMPARE(help.ShowHelpTopic(290), 1L);
        QCOMPARE(help.Window()->CurrentContext(), 290);
        QCOMPARE(help.CloseHelp(), 1L);
        QVERIFY(!help.Window());
        // A help file too large to be one is refused with the reason, not scanned.
        QFile large(m_dir.filePath("large/DTALLY.HLP"));
        QVERIFY(QDir().mkpath(m_dir.filePath("large")) && large.open(QIODevice::WriteOnly) &&
                large.resize(kLargestHelpFile + 1));
        QCOMPARE(help.ShowContext(large.fileName(), 10), 0L);
        QVERIFY(help.Window()->ShownText().endsWith("cannot be opened: Larger than 2048 kB"));
    }

    // Closing the main window closes the viewer; without a viewer open it is harmless.
    void closingTheWindowClosesTheViewer()
    {
        m_window->findChild<QAction*>("mnuHelpTopis")->trigger();
        QVERIFY(Viewer());
        m_window->close();
        QVERIFY(!Viewer());
        m_window->close();
        QVERIFY(!Viewer());
    }
};

QTEST_MAIN(TestWindowHelp)
#include "test_windowhelp.moc"
