#include "ui/windowhelp.h"

#include "ui/helpwindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>

namespace dialtally {

WindowHelp::WindowHelp(QWidget* window) : QObject(window), m_mainWindow(window)
{
    m_help.InitHelp(this, ShippedHelpFolder());
    qApp->installEventFilter(this);
}

WindowHelp::~WindowHelp()
{
    qApp->removeEventFilter(this);
    Quit();
}

std::int32_t WindowHelp::ContextOf(QObject* receiver, std::int32_t fallback)
{
    if (const auto* menu = qobject_cast<const QMenu*>(receiver)) {
        if (const QAction* item = menu->activeAction()) {
            if (const int context = item->property(kHelpContextProperty).toInt())
                return context;
        }
    }
    for (const QObject* element = receiver; element; element = element->parent()) {
        if (const int context = element->property(kHelpContextProperty).toInt())
            return context;
    }
    return fallback;
}

long WindowHelp::ShowContext(const QString& helpFile, std::int32_t context)
{
    // A modal dialog blocks input to every window but its own, and the window manager keeps a
    // window that is not the dialog's behind it: the viewer opened while a dialog is open
    // belongs to that dialog, in front of it and usable, until the dialog closes.
    QWidget* owner = QApplication::activeModalWidget();
    if (!m_window) {
        m_window = new HelpWindow(owner);
        // Opened in the middle of the main window's screen, whole on it.
        const QRect screen = m_mainWindow->screen()->availableGeometry();
        m_window->resize(m_window->size().boundedTo(screen.size() * 0.9));
        m_window->move(screen.center() - m_window->rect().center());
    } else if (m_window->parentWidget() != owner) {
        MoveViewerTo(owner);
    }
    const bool shown = m_window->Load(helpFile) && m_window->ShowTopic(context);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    return shown ? 1 : 0;
}

void WindowHelp::MoveViewerTo(QWidget* owner)
{
    // Where its frame stands (pos) and its inner size, which a new system window keeps.
    const QPoint position = m_window->pos();
    const QSize size = m_window->size();
    const bool visible = m_window->isVisible();
    m_window->setParent(owner, m_window->windowFlags());
    m_window->resize(size);
    m_window->move(position);
    if (!visible)
        return;
    // Only moved, not asked for: the focus stays where the user is.
    m_window->setAttribute(Qt::WA_ShowWithoutActivating);
    m_window->show();
    m_window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    // Once it has its frame again, a window manager that placed it by its inner corner has it
    // put back.
    m_window->move(position);
}

long WindowHelp::Quit()
{
    // Let go of it first: the viewer hides on its way out, and that reaches the event filter
    // while it is no longer a whole HelpWindow.
    HelpWindow* window = m_window;
    m_window = nullptr;
    delete window;
    return 1;
}

bool WindowHelp::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && m_window && watched == m_window->parentWidget()) {
        // The dialog that holds the viewer closes (and may be deleted next); the viewer stays
        // open, with the dialog below it if there is one, else on its own.
        QWidget* next = QApplication::activeModalWidget();
        MoveViewerTo(next == watched ? nullptr : next);
        return false;
    }
    // A key reaches the system's window first, which hands it on to the widget with the focus;
    // only that widget knows its help context.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier)
        return false;
    const std::int32_t context =
        ContextOf(watched, m_mainWindow->property(kHelpContextProperty).toInt());
    // An open menu closes, as it does when any other window comes to the front.
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    ShowHelpTopic(context);
    return true;
}

} // namespace dialtally
