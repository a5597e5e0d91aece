/*
 * Edits the communication-cost tariff: the charge per connection, three per-minute rates, the
 * delay of the delayed rate, a weekly hour-by-day grid that the mouse paints with rate codes, and
 * a list of holidays. The constructor builds and places the controls, and then LoadValues copies
 * the stored settings into the controls and into m_rates, which draws the grid on the picture
 * box's surface. Mouse events on the picture and on the colour swatches come in through
 * eventFilter, which feeds OnPaint. Confirmed checks every box, builds a new CostSettings from a
 * copy of the current one, and passes it to SaveAndClose.
 */
#include "ui/frmccosts.h"

#include "analysis/formatting.h"
#include "analysis/ownsettings.h"
#include "analysis/tariffinput.h"
#include "ui/dialoglayout.h"
#include "ui/picturebox.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

namespace dialtally {
namespace {

using Fit = DialogLayout::Fit;
using Follow = DialogLayout::Follow;

// The colours of the three rate codes, as the swatches beside the rates show them.
const std::array<QColor, 4> kRateColours = {QColor(), QColor(128, 128, 128), QColor(255, 0, 0),
                                            QColor(0, 255, 255)};
// Indexed by rate code like kRateColours, so entry 0 is an unused empty caption.
const char* const kRateCaptions[] = {"", "Default Rate", "Additional Rate", "Delayed Rate"};

// A list that asks for no more height than the design gives it: the layout keeps the larger of
// the design height and the size a control asks for, and a list asks for a tall one.
class ShortList : public QListWidget {
public:
    using QListWidget::QListWidget;
    QSize sizeHint() const override { return {QListWidget::sizeHint().width(), 0}; }
};

// Maps palette roles to the grid's drawing colours: the shadow role for dark lines, the light role
// for highlights and the button role for the face. Text is black whatever the palette holds.
RatesColors SystemColours(const QPalette& palette)
{
    RatesColors colours;
    colours.darkShadow = palette.color(QPalette::Shadow);
    colours.highlight = palette.color(QPalette::Light);
    colours.buttonFace = palette.color(QPalette::Button);
    colours.text = Qt::black;
    return colours;
}

// Sets the object name and hands back the same pointer, so creating a control, naming it and
// storing it fit in one expression.
template <typename T> T* Named(T* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

// Appends the index in decimal, e.g. ("txtRate", 2) gives "txtRate2", the naming rule for control
// arrays.
QString Indexed(const char* name, int index)
{
    return QString::fromLatin1(name) + QString::number(index);
}

} // namespace

// m_rates takes its colours from this dialog's palette before any control exists. BuildControls
// must run before LoadValues, because LoadValues fills the controls and creates the picture that
// PlaceControls has already sized.
frmCCosts::frmCCosts(const SettingsEdit& edit, QWidget* parent)
    : SettingsDialog(edit, QStringLiteral("Communication Costs"), parent),
      m_rates(SystemColours(palette()))
{
    setObjectName(QStringLiteral("frmCCosts"));
    setProperty("helpContext", 290);
    BuildControls();
    LoadValues();
}

frmCCosts::~frmCCosts() = default;

void frmCCosts::BuildControls()
{
    chEnabled = Named(new QCheckBox(QStringLiteral("Enabled / Disabled"), this),
                      QStringLiteral("chEnabled"));
    fraRates = Named(
        new QGroupBox(QStringLiteral("Communication Costs (Payed to your Telecom Company)"), this),
        QStringLiteral("fraRates"));
    lblComCon =
        Named(new QLabel(QStringLiteral(" Flat Rate "), fraRates), QStringLiteral("lblComCon"));
    txtComCon = Named(new QLineEdit(fraRates), QStringLiteral("txtComCon"));
    const QString currency = CurrencyText();
    // Unit label 0 sits beside the connection charge and reads "/ connection"; labels 1 to 3 sit
    // beside the three rates and read "/ min.".
    for (int i = 0; i < 4; ++i) {
        const QString unit = i == 0 ? QStringLiteral(" / connection") : QStringLiteral(" / min.");
        lbCUnit[i] = Named(new QLabel(currency + unit, fraRates), Indexed("lbCUnit", i));
    }
    for (int code = 1; code <= 3; ++code) {
        optRate[code] = Named(new QRadioButton(QString::fromLatin1(kRateCaptions[code]), fraRates),
                              Indexed("optRate", code));
        auto* swatch = Named(new QLabel(fraRates), Indexed("lblColorRate", code));
        swatch->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        swatch->setAutoFillBackground(true);
        QPalette palette = swatch->palette();
        palette.setColor(QPalette::Window, kRateColours[code]);
        swatch->setPalette(palette);
        // A click on a swatch is caught in eventFilter, where it picks that rate as the brush.
        swatch->installEventFilter(this);
        lblColorRate[code] = swatch;
        txtRate[code] = Named(new QLineEdit(fraRates), Indexed("txtRate", code));
        // clicked fires only on user action, so the brush follows the radio button the user picks.
        // A programmatic setChecked does not reach this lambda, which is why eventFilter sets
        // iBrush itself.
        connect(optRate[code], &QRadioButton::clicked, this, [this, code] { iBrush = code; });
    }
    // Matches the default value of iBrush, 1, the default rate.
    optRate[1]->setChecked(true);
    lblDelay = Named(new QLabel(QStringLiteral("Delay"), fraRates), QStringLiteral("lblDelay"));
    txtDelay = Named(new QLineEdit(fraRates), QStringLiteral("txtDelay"));
    lblTUnit = Named(new QLabel(QStringLiteral("min."), fraRates), QStringLiteral("lblTUnit"));
    // The picture box's sunken border; the grid is drawn inside it, in pixels.
    picRatesBorder = Named(new QFrame(fraRates), QStringLiteral("picRatesBorder"));
    picRatesBorder->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    picRatesBorder->setLineWidth(2);
    picRates = Named(new PictureBox(picRatesBorder), QStringLiteral("picRates"));
    picRates->installEventFilter(this);

    // Every edit of an amount marks the dialog dirty. LoadValues fills these boxes too, so it
    // clears fDirty after filling them.
    for (QLineEdit* box : {txtComCon, txtRate[1], txtRate[2], txtRate[3], txtDelay}) {
        UseFaceColourWhenDisabled(box);
        connect(box, &QLineEdit::textChanged, this, &frmCCosts::MarkDirty);
    }
    // clicked, not toggled: the setChecked in LoadValues does not mark the dialog dirty, and
    // LoadValues applies the enabled state itself.
    connect(chEnabled, &QCheckBox::clicked, this, [this] {
        ApplyEnabledState();
        MarkDirty();
    });

    fraHolidays = Named(new QGroupBox(QStringLiteral("Holidays (charged as Sundays)"), this),
                        QStringLiteral("fraHolidays"));
    fraHolidays->setProperty("helpContext", 360);
    lstHolidays = Named(new ShortList(fraHolidays), QStringLiteral("lstHolidays"));
    UseFaceColourWhenDisabled(lstHolidays);
    txtHoliday = Named(new QLineEdit(fraHolidays), QStringLiteral("txtHoliday"));
    UseFaceColourWhenDisabled(txtHoliday);
    cmdAddHoliday = Named(new QPushButton(QStringLiteral("&Add"), fraHolidays),
                          QStringLiteral("cmdAddHoliday"));
    cmdRemoveHoliday = Named(new QPushButton(QStringLiteral("&Remove"), fraHolidays),
                             QStringLiteral("cmdRemoveHoliday"));
    lblHolidayForms = Named(new QLabel(QStringLiteral("12-25 every year, 2027-05-14 once,\n"
                                                      "easter-2, easter+1: from Easter Sunday"),
                                       fraHolidays),
                            QStringLiteral("lblHolidayForms"));
    connect(cmdAddHoliday, &QPushButton::clicked, this, &frmCCosts::AddHoliday);
    connect(cmdRemoveHoliday, &QPushButton::clicked, this, &frmCCosts::RemoveHoliday);

    PlaceControls();
}

// The design's places in twips, grown where this system's fonts need more room.
void frmCCosts::PlaceControls()
{
    // Children are placed relative to their parent: the rate controls at offsets inside fraRates
    // and the holiday controls inside fraHolidays.
    DialogLayout layout(this, Scale());
    layout.Add(chEnabled, 120, 120, 2235, 255);
    layout.Add(fraRates, 120, 420, 6855, 3975, Fit::Text, Follow::Stretch);
    layout.Add(lblComCon, 420, 360, 1215, 255);
    layout.Add(txtComCon, 2040, 300, 855, 285, Fit::Fixed);
    layout.Add(lbCUnit[0], 2940, 360, 1695, 255);
    for (int code = 1; code <= 3; ++code) {
        // Rows 360 twips apart: code 1 at 780, code 2 at 1140 and code 3 at 1500. The 285-twip
        // swatch and box start 30 twips higher than the 255-twip caption and unit label.
        const int top = 780 + 360 * (code - 1);
        layout.Add(optRate[code], 180, top, 1455, 255);
        layout.Add(lblColorRate[code], 1680, top - 30, 315, 285, Fit::Fixed);
        layout.Add(txtRate[code], 2040, top - 30, 855, 285, Fit::Fixed);
        layout.Add(lbCUnit[code], 2940, top, 795, 255);
    }
    layout.Add(lblDelay, 3720, 1500, 615, 255);
    layout.Add(txtDelay, 4200, 1470, 735, 285, Fit::Fixed);
    layout.Add(lblTUnit, 4980, 1500, 495, 255);
    layout.Add(picRatesBorder, 180, 1860, 6495, 1935, Fit::Fixed);
    layout.Add(fraHolidays, 120, 4500, 6855, 1575, Fit::Text, Follow::Stretch);
    layout.Add(lstHolidays, 180, 300, 2175, 1155, Fit::Fixed);
    layout.Add(txtHoliday, 2520, 300, 1335, 285, Fit::Fixed);
    layout.Add(cmdAddHoliday, 3960, 285, 1155, 315);
    layout.Add(cmdRemoveHoliday, 5280, 285, 1155, 315);
    layout.Add(lblHolidayForms, 2520, 780, 4215, 495);
    layout.Add(cmdOk, 4380, 6240, 1155, 315, Fit::Text, Follow::Move);
    layout.Add(cmdCancel, 5820, 6240, 1155, 315, Fit::Text, Follow::Move);
    // 7110 × 6675 twips is the design's client size. It is passed to Apply, and the resulting size
    // becomes the dialog's fixed size.
    FixSizeAndCentre(layout.Apply(7110, 6675));
    // Runs after Apply so the picture fills exactly the inside of the 2-pixel sunken border at its
    // final size.
    picRates->setGeometry(picRatesBorder->contentsRect());

    // The tab order of the design: the switch, the rates to paint with, the amounts, the buttons.
    QWidget* const order[] = {chEnabled,  optRate[1],    optRate[2],       optRate[3], txtComCon,
                              txtRate[1], txtRate[2],    txtRate[3],       txtDelay,   lstHolidays,
                              txtHoliday, cmdAddHoliday, cmdRemoveHoliday, cmdOk,      cmdCancel};
    // Chains each widget to the next, so the order follows the array from chEnabled to cmdCancel.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    chEnabled->setFocus();
}

void frmCCosts::LoadValues()
{
    const CostSettings& costs = Settings().costs;
    // The picture's background is the button colour, and the scale's twips-per-pixel lets the grid
    // work in twips on a pixel surface.
    picRates->CreatePicture(palette().color(QPalette::Button), Scale().TwipsPerPixelX(),
                            Scale().TwipsPerPixelY());
    m_rates.SetOutput(picRates->Surface());
    m_rates.SetRateColor1(kRateColours[1]);
    m_rates.SetRateColor2(kRateColours[2]);
    m_rates.SetRateColor3(kRateColours[3]);
    // Days run from 1 to kDaysPerWeek and hours from 0 to kHoursPerDay - 1, the same ranges
    // Confirmed uses to read the grid back.
    for (std::int16_t d = 1; d <= kDaysPerWeek; ++d)
        for (std::int16_t h = 0; h < kHoursPerDay; ++h)
            m_rates.SetData(h, d, costs.vCommRatesDay(h, d));
    chEnabled->setChecked(costs.bCommCosts);
    txtComCon->setText(MoneyText(costs.vCommConnect));
    for (int code = 1; code <= 3; ++code)
        txtRate[code]->setText(MoneyText(costs.vCommRate[static_cast<std::size_t>(code - 1)]));
    txtDelay->setText(QString::number(costs.vCommRateDelayMinutes));
    lstHolidays->clear();
    for (const Holiday& holiday : costs.vHolidays)
        lstHolidays->addItem(HolidayText(holiday));
    // A fresh load always starts painting with the default rate, matching optRate[1] checked in
    // BuildControls.
    iBrush = 1;
    ApplyEnabledState();
    // Cleared after all the setText calls, whose textChanged signals have each marked the dialog
    // dirty.
    fDirty = false;
    // Draws the whole loaded grid once. bAutoRedraw is switched on only after that, so the loading
    // loop above ran before it was set here.
    m_rates.ReDraw();
    m_rates.bAutoRedraw = true;
}

void frmCCosts::ApplyEnabledState()
{
    const bool on = chEnabled->isChecked();
    // Every tariff control and the whole holidays group follow the checkbox. chEnabled, the two
    // frames' own captions and OK and Cancel stay usable. A disabled picRates is also what stops
    // painting in eventFilter.
    QWidget* const tariff[] = {lblComCon,  txtComCon,  lbCUnit[0], lbCUnit[1], lbCUnit[2],
                               lbCUnit[3], optRate[1], optRate[2], optRate[3], txtRate[1],
                               txtRate[2], txtRate[3], lblDelay,   txtDelay,   lblTUnit,
                               picRates,   fraHolidays};
    for (QWidget* control : tariff)
        control->setEnabled(on);
}

bool frmCCosts::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    // The reset comes before the paint call, so a press never joins a path left over from an
    // earlier drag and always starts at its own point.
    if (watched == picRates) {
        // A press starts a new path; a release ends it.
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease)
            m_paintedTo.reset();
        // The grid is not painted while it is switched off, whoever delivers the event.
        if (picRates->isEnabled() &&
            (type == QEvent::MouseButtonPress || type == QEvent::MouseMove)) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            OnPaint(mouse->buttons(), mouse->position());
        }
    }
    // setChecked does not emit clicked, so the brush is set here directly as well as the radio
    // button.
    if (type == QEvent::MouseButtonPress) {
        for (int code = 1; code <= 3; ++code) {
            if (watched == lblColorRate[code]) {
                optRate[code]->setChecked(true);
                iBrush = static_cast<std::int16_t>(code);
            }
        }
    }
    // Events are never consumed here; the base class still sees every one, including those used
    // for painting.
    return SettingsDialog::eventFilter(watched, event);
}

// The left button alone paints with the chosen rate, the right button alone erases to the
// default rate; a position outside the cells paints nothing. Motion events come far apart when
// the pointer moves fast, so a drag paints every cell on the way from the last one, not only
// the cell under the pointer.
void frmCCosts::OnPaint(Qt::MouseButtons buttons, QPointF position)
{
    // Buttons are compared exactly, so left and right held together give code 0. That paints
    // nothing and ends the path, as a move with no button does.
    std::int16_t code = 0;
    if (buttons == Qt::LeftButton)
        code = iBrush;
    else if (buttons == Qt::RightButton)
        code = 1;
    if (code == 0) {
        m_paintedTo.reset();
        return;
    }
    // A path continues only with the same buttons. Switching from left to right mid-drag starts
    // again at the current point. Example: a left drag with brush 3 from (10,10) to (60,10) sets
    // every cell CellsAlong returns on that segment to 3, not just the cell at (60,10).
    const QPointF from = m_paintedTo && m_paintButtons == buttons ? *m_paintedTo : position;
    for (const clsRates::Cell& cell :
         m_rates.CellsAlong(static_cast<float>(from.x()), static_cast<float>(from.y()),
                            static_cast<float>(position.x()), static_cast<float>(position.y())))
        m_rates.SetData(cell.hour, cell.day, code);
    m_paintedTo = position;
    m_paintButtons = buttons;
    // Set directly, because painting changes no text box that would call MarkDirty.
    fDirty = true;
}

// The entry is kept in its own text form; one already in the list is not added twice.
void frmCCosts::AddHoliday()
{
    // Invalid input refuses the entry and leaves the list unchanged. Valid input is stored as
    // HolidayText's rendering of it, so two spellings that read as the same holiday compare equal
    // below.
    const auto holiday = ReadHoliday(txtHoliday->text());
    if (!holiday)
        return Refuse(txtHoliday, kDataNotValid);
    const QString text = HolidayText(*holiday);
    if (lstHolidays->findItems(text, Qt::MatchExactly).isEmpty()) {
        lstHolidays->addItem(text);
        MarkDirty();
    }
    // Runs whether the entry was added or already present.
    lstHolidays->setCurrentRow(lstHolidays->count() - 1);
    txtHoliday->clear();
}

void frmCCosts::RemoveHoliday()
{
    const int row = lstHolidays->currentRow();
    // -1 when no row is current; then nothing is removed and the dialog stays clean.
    if (row < 0)
        return;
    // takeItem hands the item over to the caller, so it is deleted here.
    delete lstHolidays->takeItem(row);
    MarkDirty();
}

void frmCCosts::Confirmed()
{
    // Boxes are checked in order: connection charge, delay, then rates 1 to 3. The first invalid
    // one is refused and nothing is saved.
    const auto connectCharge = ReadMoneyInput(txtComCon->text());
    if (!connectCharge)
        return Refuse(txtComCon, kDataNotValid);
    // A negative delay would charge more minutes at the delayed rate than an hour holds; the
    // store does not take one back either.
    const auto delay = ReadWholeInput(txtDelay->text());
    if (!delay || *delay < 0)
        return Refuse(txtDelay, kDataNotValid);
    std::array<double, 3> rates{};
    for (int code = 1; code <= 3; ++code) {
        const auto rate = ReadMoneyInput(txtRate[code]->text());
        if (!rate)
            return Refuse(txtRate[code], kDataNotValid);
        // Rate code 1 is stored at index 0, the layout LoadValues reads from vCommRate.
        rates[static_cast<std::size_t>(code - 1)] = *rate;
    }

    // Starts from a copy, so settings this dialog does not show keep their values.
    CostSettings costs = Settings().costs;
    costs.bCommCosts = chEnabled->isChecked();
    costs.vCommConnect = *connectCharge;
    costs.vCommRateDelayMinutes = *delay;
    costs.vCommRate = rates;
    for (std::int16_t d = 1; d <= kDaysPerWeek; ++d)
        for (std::int16_t h = 0; h < kHoursPerDay; ++h)
            costs.vCommRatesDay(h, d) = m_rates.iGetHourDaySetting(h, d);
    costs.vHolidays.clear();
    for (int row = 0; row < lstHolidays->count(); ++row)
        costs.vHolidays.push_back(*ReadHoliday(lstHolidays->item(row)->text()));
    // Both lambdas capture the same copy of costs. The first writes the store and the second puts
    // the values into the loaded settings.
    SaveAndClose(
        [costs](QSettings& store, SettingsProblem* problem) {
            // && short-circuits: the holidays are written only if the communication settings were
            // written.
            return SaveCommunicationSettings(store, costs, QLocale(), problem) &&
                   SaveHolidays(store, costs.vHolidays, problem);
        },
        [costs](LoadedSettings& settings) { settings.costs = costs; });
}

} // namespace dialtally
