/*
 * Offers once to put a session log in order when its sessions' connect times go backwards. The
 * offer is remembered in the settings store before the question is asked, so it counts as made
 * whatever the answer. When the user accepts, the log is sorted under a wait cursor, a failure is
 * explained in one or two messages, and a success reports how many sessions moved.
 */
#include "ui/sortlogoffer.h"

#include "log/logorder.h"
#include "log/maintenance.h"
#include "ui/messagebox.h"

#include <QApplication>
#include <QDir>
#include <QSettings>

namespace dialtally {
namespace {

// The store holds this value as the text "True", not as a boolean.
const QString kSortLogOffered = QStringLiteral("Run/bSortLogOffered");

// The sessions as loaded stand in the order in which they start in the log; a connect time
// before the one of an earlier session shows a log out of order.
bool StartsInOrder(const SessionList& sessions)
{
    std::optional<DateTime> latest;
    for (const SessionRecord& session : sessions) {
        // A session without a connect time is skipped and does not change the latest time seen.
        if (!session.vUp)
            continue;
        // Equal connect times count as in order; only a strictly earlier one shows the log out of
        // order.
        if (latest && *session.vUp < *latest)
            return false;
        latest = session.vUp;
    }
    return true;
}

} // namespace

bool OfferSortLog(QWidget* parent, const Places& places, const SessionList& sessions,
                  QSettings* store)
{
    // Without a store the answer could not be remembered, so no offer is made.
    if (!store || store->value(kSortLogOffered).toString() == QLatin1String("True") ||
        StartsInOrder(sessions))
        return false;
    store->setValue(kSortLogOffered, QStringLiteral("True"));
    store->sync();
    if (MessageBox::Confirm(parent, kSortLogQuestion) != MessageBox::Answer::Ok)
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SortReport report;
    const bool sorted = SortSessionLog(UpdateSettingsFor(places), &report);
    QApplication::restoreOverrideCursor();
    if (!sorted) {
        // When only the backup still holds the log, its path is shown first, then the replace
        // error.
        if (report.replace.logOnlyInBackup)
            MessageBox::Show(
                parent, LogDestroyedText(QDir(places.programDir).filePath(kSessionLogBackupName)),
                MessageBox::Icon::Exclamation);
        MessageBox::Show(parent, report.replace.error, MessageBox::Icon::Exclamation);
        return false;
    }
    MessageBox::Show(parent, report.moved == 0 ? kLogInOrderText : LogSortedText(report.moved),
                     MessageBox::Icon::Information);
    // A log that was already in order was not rewritten, so false tells the caller that no reload
    // is needed.
    return report.moved > 0;
}

} // namespace dialtally
