/*
 * Writes the session log to a text file the user picks. A save dialog gives the path, and
 * CheckOutputPath may refuse it with a reason. ExportText then writes the sessions between the two
 * ends of the range the current statistics show, while a status text and a wait cursor mark the
 * work. A message box reports the outcome.
 */
#include "ui/exportcommand.h"

#include "analysis/export.h"
#include "analysis/outputpath.h"
#include "ui/frmmain.h"
#include "ui/messagebox.h"

#include <QApplication>

namespace dialtally {

void WriteDataFile(frmMain& window)
{
    // Qt's filters match what their patterns say: "*" is every file, "*.*" only names with a dot.
    const QString path = MessageBox::CheckedSaveFileName(&window, QStringLiteral("Write Data File"),
                                                         QStringLiteral("Text (*.txt);;All (*)"));
    // A cancelled dialog gives an empty path; nothing is written and nothing is shown.
    if (path.isEmpty())
        return;
    if (QString refusal; !CheckOutputPath(window.WindowPlaces(), path, &refusal)) {
        MessageBox::Show(&window, QStringLiteral("The data file was not written.\r\n") + refusal,
                         MessageBox::Icon::Exclamation);
        return;
    }
    // Pending events are handled before the export holds the event loop.
    QApplication::processEvents();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ProgressBar& bar = window.StatBar();
    bar.SetText(QStringLiteral("Writing log data to file.."));
    const SessionRange range = ShownRange(window.Sessions(), window.CurrentStatistics());
    QString error;
    const bool written = ExportText(path, window.Sessions(), range.from, range.to, &error);
    // Status text and cursor are restored before either message, whether or not the write
    // succeeded.
    bar.SetText(QString());
    QApplication::restoreOverrideCursor();
    if (written)
        MessageBox::Show(&window, QStringLiteral("Log written successfully!"),
                         MessageBox::Icon::Information);
    else
        MessageBox::Show(&window, QStringLiteral("The data file was not written.\r\n") + error,
                         MessageBox::Icon::Exclamation);
}

} // namespace dialtally
