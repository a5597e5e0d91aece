/*
 * Turns the dial-up logger on and off from the main window and draws the indicator of its state.
 * RunLoggingCommand reads the current state and flips it, and only on success updates the window's
 * display and confirms. CheckLoggingAtStartUp sets the display from the state at start-up and, on
 * the program's first run, switches logging on itself. When the state cannot be read,
 * SayStateUnknown tells the user why.
 */
#include "ui/loggingcommand.h"

#include "control/logging.h"
#include "ui/frmmain.h"
#include "ui/messagebox.h"
#include "ui/picturebox.h"
#include "ui/twips.h"

#include <QApplication>

namespace dialtally {
namespace {

// The state cannot be told: no adapter, or a logger folder that cannot be trusted.
void SayStateUnknown(frmMain& window, const Places& places, const QString& problem)
{
    // An empty problem text is taken as the missing adapter and told as information. Any other
    // text is shown as given, with a warning icon.
    if (problem.isEmpty())
        MessageBox::Show(&window, MissingAdapterMessage(WindowsFamily(places)),
                         MessageBox::Icon::Information);
    else
        MessageBox::Show(&window, problem, MessageBox::Icon::Exclamation);
}

// Starting or closing the logger takes a moment. A switch that fails says why: the indicator
// alone would leave the user guessing.
bool SwitchLogging(frmMain& window, const LoggingPlaces& logging, bool on)
{
    // The wait cursor covers only the SetLogging call and is restored before any message box
    // opens.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString reason;
    const bool switched = SetLogging(logging, on, &reason);
    QApplication::restoreOverrideCursor();
    if (!switched)
        MessageBox::Show(&window, LoggingNotSwitchedMessage(on, reason),
                         MessageBox::Icon::Exclamation);
    return switched;
}

} // namespace

void RunLoggingCommand(frmMain& window, const Places& places)
{
    const LoggingPlaces logging = LoggingPlacesFor(places);
    bool on = false;
    QString problem;
    // When the state cannot be read, nothing is switched and the display is left as it was.
    if (!GetLoggingState(logging, on, &problem)) {
        SayStateUnknown(window, places, problem);
        return;
    }
    // The display and the confirmation follow only a switch that succeeded. A failed one has
    // already shown its reason.
    if (!SwitchLogging(window, logging, !on))
        return;
    window.SetLoggingDisplay(!on);
    MessageBox::Show(&window, LoggingSwitchedMessage(!on), MessageBox::Icon::Information);
}

void CheckLoggingAtStartUp(frmMain& window, const Places& places, bool firstRun)
{
    const LoggingPlaces logging = LoggingPlacesFor(places);
    bool on = false;
    QString problem;
    if (!GetLoggingState(logging, on, &problem)) {
        SayStateUnknown(window, places, problem);
        // A state that cannot be told is shown as off.
        window.SetLoggingDisplay(false);
    } else if (on) {
        window.SetLoggingDisplay(true);
    } else if (firstRun) {
        const bool switched = SwitchLogging(window, logging, true);
        // The indicator shows the outcome of the attempt, so a failed switch leaves it off.
        window.SetLoggingDisplay(switched);
        if (switched)
            MessageBox::Show(&window, FirstRunLoggingMessage(), MessageBox::Icon::Information);
    } else {
        window.SetLoggingDisplay(false);
    }
}

void DrawLoggingIndicator(PictureBox& indicator, const TwipsScale& scale, bool on)
{
    const QString text = on ? QStringLiteral("Logging On") : QStringLiteral("Logging Off");
    indicator.CreatePicture(on ? QColor(0, 255, 0) : QColor(255, 0, 0), scale.TwipsPerPixelX(),
                            scale.TwipsPerPixelY());
    PictureSurface& surface = *indicator.Surface();
    const QFont font = indicator.font();
    surface.SetFont(font);
    // A font set in pixels has no point size (pointSizeF gives -1), so the size is copied only
    // when it is set in points.
    if (font.pointSizeF() > 0)
        surface.SetFontSize(font.pointSizeF());
    surface.SetForeColor(Qt::black);
    // The text is offset from the centre by its width over 1.8 and its height over 1.6, not by
    // exact halves. For example, on a surface 100 wide, text 54 wide starts at 50 - 30 = 20.
    surface.SetCurrentX(surface.Width() / 2 - surface.TextWidth(text) / 1.8);
    surface.SetCurrentY(surface.Height() / 2 - surface.TextHeight(text) / 1.6);
    surface.Print(text);
    surface.Refresh();
    // The accessible name carries the same words, since otherwise the state is only in the
    // picture's colour and drawn text.
    indicator.setAccessibleName(text);
}

} // namespace dialtally
