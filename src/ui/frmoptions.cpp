/*
 * Options dialog that edits one setting, the seconds added for the modem's connect time. The
 * constructor builds the group box with its labels and line edit, places them with DialogLayout
 * and fills the box from the loaded settings. Confirmed reads the box back and, when it holds a
 * whole number, hands the SettingsDialog base both a writer for the settings store and an update
 * of the loaded settings.
 */
#include "ui/frmoptions.h"

#include "analysis/tariffinput.h"
#include "ui/dialoglayout.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace dialtally {

frmOptions::frmOptions(const SettingsEdit& edit, QWidget* parent)
    : SettingsDialog(edit, QStringLiteral("Options"), parent)
{
    setObjectName(QStringLiteral("frmOptions"));
    setProperty("helpContext", 260);
    fraConnectionTime = new QGroupBox(QStringLiteral("Connect Time"), this);
    fraConnectionTime->setObjectName(QStringLiteral("fraConnectionTime"));
    Label2 = new QLabel(QStringLiteral("Specify here the time between the modem get's the answer "
                                       "tone and  the connection is established (typically "
                                       "between 10 - 60 seconds). "),
                        fraConnectionTime);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1 = new QLabel(QStringLiteral("Connect time"), fraConnectionTime);
    Label1->setObjectName(QStringLiteral("Label1"));
    txtAditionalConnectTime = new QLineEdit(fraConnectionTime);
    txtAditionalConnectTime->setObjectName(QStringLiteral("txtAditionalConnectTime"));
    lblTUnit = new QLabel(QStringLiteral("seconds."), fraConnectionTime);
    lblTUnit->setObjectName(QStringLiteral("lblTUnit"));

    using Fit = DialogLayout::Fit;
    using Follow = DialogLayout::Follow;
    // Each Add takes left, top, width and height in twips of the design, and the layout uses
    // Scale() for them. Apply is given the design's client size of 4335 by 2130 twips.
    DialogLayout layout(this, Scale());
    layout.Add(fraConnectionTime, 120, 60, 4095, 1455, Fit::Text, Follow::Stretch);
    layout.Add(Label2, 240, 240, 3615, 675, Fit::Wrap);
    layout.Add(Label1, 240, 1020, 1095, 255);
    layout.Add(txtAditionalConnectTime, 1260, 960, 795, 285, Fit::Fixed);
    layout.Add(lblTUnit, 2100, 1020, 915, 255);
    layout.Add(cmdOk, 1620, 1680, 1155, 315, Fit::Text, Follow::Move);
    layout.Add(cmdCancel, 3060, 1680, 1155, 315, Fit::Text, Follow::Move);
    FixSizeAndCentre(layout.Apply(4335, 2130));

    // Cancel comes first in the tab order and so holds the focus when the dialog opens.
    setTabOrder(cmdCancel, cmdOk);
    setTabOrder(cmdOk, txtAditionalConnectTime);
    cmdCancel->setFocus();

    // The box starts from the value now in force, written as a decimal integer.
    txtAditionalConnectTime->setText(QString::number(Settings().vAditionalConnectSeconds));
    connect(txtAditionalConnectTime, &QLineEdit::textChanged, this, &frmOptions::MarkDirty);
    // The dialog opens marked as unchanged, so only edits made after this point count as changes.
    fDirty = false;
}

void frmOptions::Confirmed()
{
    // For text that is not a whole number ReadWholeInput gives no value. The input is then refused
    // with kDataNotValid on the box, and nothing is saved.
    const auto seconds = ReadWholeInput(txtAditionalConnectTime->text());
    if (!seconds)
        return Refuse(txtAditionalConnectTime, kDataNotValid);
    const std::int32_t value = *seconds;
    // Both lambdas capture the value by copy. The first writes it to the settings store and
    // reports trouble through problem; the second sets it in the loaded settings.
    SaveAndClose(
        [value](QSettings& store, SettingsProblem* problem) {
            return SaveConnectSeconds(store, value, problem);
        },
        [value](LoadedSettings& settings) { settings.vAditionalConnectSeconds = value; });
}

} // namespace dialtally
