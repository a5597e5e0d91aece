/*
 * Keeps the tray icon and its menu: a lamp icon for the online state, a tool tip with one status
 * line, balloon warnings for budgets, and the Follow the Logger check. The menu actions and clicks
 * on the icon are passed on as the class's signals. MonthSoFarText builds the one-line summary of
 * the current billing month, and Announce remembers which budget warnings have already been told.
 */
#include "ui/traycontrol.h"

#include "analysis/estimate.h"
#include "analysis/formatting.h"
#include "analysis/summarytexts.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace dialtally {
namespace {

// A round lamp: green while online, grey while offline.
QIcon LampIcon(bool online)
{
    // The circle is inset by 3 px so that the 2 px pen is not clipped at the edges of the 32 px
    // pixmap.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(online ? QColor(0, 192, 0) : QColor(160, 160, 160));
    painter.drawEllipse(3, 3, 26, 26);
    return QIcon(pixmap);
}

} // namespace

QString MonthSoFarText(const SessionList& sessions, DateTime now, const CostSettings& costs,
                       double vServFlatMonth, const BillingCycle& cycle, const QLocale& locale)
{
    const MonthSpan span = CurrentMonthSpan(now, cycle);
    const auto month = MonthSoFar(sessions, span, vServFlatMonth);
    // Without a month result the minutes read as zero, and the cost shown is the flat monthly
    // service fee alone.
    const MonthTotals totals = month.value_or(MonthTotals{});
    const CivilTime start = ToCivil(span.start);
    // A calendar month shows the locale's month name; any other cycle shows the cycle's label for
    // the year and month of its start.
    const QString name = cycle.IsCalendarMonth()
                             ? locale.standaloneMonthName(start.month)
                             : cycle.Label({start.year, start.month}, false, locale);
    QString text = QStringLiteral("%1 so far: %2").arg(name, MinutesText(totals.Minutes()));
    // The cost is added only when communication or service costs are turned on.
    if (costs.bCommCosts || costs.bServCosts)
        text += QStringLiteral(", ") +
                FormatCurrency(month ? totals.SumCost() : vServFlatMonth, locale);
    return text;
}

TrayControl::TrayControl(QObject* parent) : QObject(parent)
{
    // The menu has no parent, since its parent must be a widget and TrayControl is not one; the
    // destructor deletes it.
    m_menu = new QMenu();
    m_menu->setObjectName(QStringLiteral("mnuTray"));
    m_menu->setProperty("helpContext", 390);
    connect(m_menu->addAction(QStringLiteral("&Show")), &QAction::triggered, this,
            &TrayControl::ShowRequested);
    connect(m_menu->addAction(QStringLiteral("&Update Log")), &QAction::triggered, this,
            &TrayControl::UpdateRequested);
    m_follow = m_menu->addAction(QStringLiteral("&Follow the Logger"));
    m_follow->setCheckable(true);
    connect(m_follow, &QAction::triggered, this, &TrayControl::FollowToggled);
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("E&xit")), &QAction::triggered, this,
            &TrayControl::ExitRequested);

    m_icon = new QSystemTrayIcon(LampIcon(false), this);
    m_icon->setContextMenu(m_menu);
    m_icon->setToolTip(QStringLiteral("Dialtally"));
    // A single click and a double click both ask for the window; the context click opens the menu.
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
            emit ShowRequested();
    });
    // When no system tray exists the icon stays hidden, and Announce then shows no balloons.
    if (Available())
        m_icon->show();
}

TrayControl::~TrayControl()
{
    delete m_menu;
}

bool TrayControl::Available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayControl::ShowState(bool online, const QString& line)
{
    // The lamp is drawn again only when the state changes or the icon has none.
    if (online != m_online || m_icon->icon().isNull())
        m_icon->setIcon(LampIcon(online));
    m_online = online;
    m_icon->setToolTip(QStringLiteral("Dialtally\n") + line);
}

int TrayControl::Announce(const std::vector<BudgetUse>& uses, DateTime monthStart)
{
    int fresh = 0;
    for (const BudgetUse& use : uses) {
        // A threshold of 0 is skipped as no warning.
        if (use.threshold == 0)
            continue;
        // The key includes the start of the billing month, so the same kind and threshold warn
        // again once in each month.
        const auto key =
            std::make_tuple(static_cast<int>(use.kind), use.threshold, monthStart.seconds);
        if (!m_announced.insert(key).second)
            continue;
        ++fresh;
        // A warning counts as fresh even when the icon is hidden, so the result counts new
        // warnings, not balloons shown.
        if (m_icon->isVisible())
            m_icon->showMessage(QStringLiteral("Dialtally"), BudgetWarningText({use}),
                                QSystemTrayIcon::Warning);
    }
    return fresh;
}

void TrayControl::SetFollowChecked(bool on)
{
    m_follow->setChecked(on);
}

} // namespace dialtally
