/*
 * Prints the session log of the main window over the range the window shows. Normally a Qt print
 * dialog chooses the printer, but a function set with SetPrinterChooser replaces that dialog for
 * the whole process. Once a printer is chosen, a print-to-file name is checked against the
 * program's places, the status is set, a painter surface is begun, and PrintLog writes the
 * sessions to it.
 */
#include "ui/printcommand.h"

#include "analysis/export.h"
#include "analysis/outputpath.h"
#include "report/printlog.h"
#include "ui/frmmain.h"
#include "ui/messagebox.h"

#include <QPrintDialog>
#include <QPrinter>

namespace dialtally {
namespace {

std::function<bool(QPrinter&)>& Chooser()
{
    // This is a function-local static, so it exists on first use whatever the initialisation
    // order; it stays empty until a chooser is set.
    static std::function<bool(QPrinter&)> chooser;
    return chooser;
}

bool ChoosePrinter(QPrinter& printer, QWidget* parent)
{
    // A chooser that has been set wins over the dialog, and setting an empty function brings the
    // dialog back.
    if (Chooser())
        return Chooser()(printer);
    QPrintDialog dialog(&printer, parent);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize |
                      QAbstractPrintDialog::PrintCollateCopies);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

void SetPrinterChooser(std::function<bool(QPrinter& printer)> chooser)
{
    Chooser() = std::move(chooser);
}

void PrintCommand(frmMain& window)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("Internet Usage Log"));
    printer.setCreator(QStringLiteral("Dialtally"));
    // When the user cancels, the command ends without a message.
    if (!ChoosePrinter(printer, &window))
        return;
    // The printer dialog can print into a file, which must not be one of the program's own.
    if (QString refusal;
        !printer.outputFileName().isEmpty() &&
        !CheckOutputPath(window.WindowPlaces(), printer.outputFileName(), &refusal)) {
        MessageBox::Show(&window, QStringLiteral("The log was not printed.\r\n") + refusal,
                         MessageBox::Icon::Exclamation);
        return;
    }
    window.SetStatus(QStringLiteral("Printing Log..."));
    PainterPageSurface surface(&printer);
    if (!surface.Begin())
        return;
    ReportPrinter reportPrinter(surface);
    // The printed span is the one ShownRange derives from the window's sessions and current
    // statistics.
    const SessionRange range = ShownRange(window.Sessions(), window.CurrentStatistics());
    PrintLog(reportPrinter, window.Sessions(), range.from, range.to, &window.StatBar());
}

} // namespace dialtally
