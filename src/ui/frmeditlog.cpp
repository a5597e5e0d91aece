/*
 * A non-modal log editor that deletes itself on close. It reads the session log into an
 * EventListModel shown in a table, inserts rows typed into three boxes, deletes contiguous
 * selections, and saves the edited rows over the log. m_loaded records the log as read and is
 * required for saving; SaveEditedLog checks it, and a log changed since loading leads to an offer
 * to reload instead. OpenLogEditor keeps one editor per main window by raising an existing one.
 */
#include "ui/frmeditlog.h"

#include "analysis/formatting.h"
#include "log/maintenance.h"
#include "ui/eventlistmodel.h"
#include "ui/frmmain.h"
#include "ui/messagebox.h"
#include "ui/pagecontrols.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>

namespace dialtally {
namespace {

// autoDefault is off, so Enter in the boxes does not press whichever button last had focus.
QPushButton* MakeButton(QWidget* parent, const QString& caption, const char* name)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

const QString kSaveQuestion = QStringLiteral(
    "This action will save the edited Log.\r\n\r\nAre you sure you want to continue?");

} // namespace

// The scale comes from the parent, so twips convert to pixels for the main window's screen.
frmEditLog::frmEditLog(const Places& places, QWidget* parent)
    : QDialog(parent), m_places(places), m_scale(TwipsScale::ForWidget(parent))
{
    setObjectName(QStringLiteral("frmEditLog"));
    setProperty("helpContext", 410);
    setWindowTitle(QStringLiteral("Edit Log"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    // A fixed dialog frame with its close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // The window must be built and fixed in size before it is centred, because centring uses
    // width() and height().
    BuildWindow();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Centred on the full screen geometry, not on the parent.
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->geometry();
        move(area.left() + (area.width() - width()) / 2,
             area.top() + (area.height() - height()) / 2);
    }
    LoadLog();
    QApplication::restoreOverrideCursor();
}

frmEditLog::~frmEditLog() = default;

void frmEditLog::BuildWindow()
{
    const TwipsScale& s = m_scale;
    // The time column and its box grow to the widest time of the user's locale, the boxes come
    // down below the frame's caption; the controls to the right and below move with them.
    const QFontMetrics metrics(font());
    // A sample date-time formatted in the user's locale, plus 14 pixels of margin. dx is only the
    // excess over the 1500-twip design column. For example, if 1500 twips are 100 pixels and the
    // text measures 110, dx is 110 + 14 - 100 = 24, and zero if the text fits.
    const int timeWidth =
        metrics.horizontalAdvance(FormatDateTime(*MakeDateTime(2024, 12, 28, 22, 58, 58))) + 14;
    const int dx = std::max(0, timeWidth - s.X(1500));
    // A throwaway box, created only to read the height a line edit asks for on this system.
    auto* probe = new QLineEdit(this);
    const int boxHeight = std::max(s.Y(285), probe->sizeHint().height());
    delete probe;
    const int boxTop = std::max(s.Y(240), metrics.height() + 6);
    // dy is the frame's growth beyond its design height. Everything below the frame moves down by
    // it.
    const int frameHeight = std::max(s.Y(675), boxTop + boxHeight + 8);
    const int dy = frameHeight - s.Y(675);
    setFixedSize(s.X(6360) + dx, s.Y(3615) + dy);

    m_frame1 = new QGroupBox(QStringLiteral("Insert Message"), this);
    m_frame1->setObjectName(QStringLiteral("Frame1"));
    m_frame1->setGeometry(s.X(60), s.Y(60), s.X(6255) + dx, frameHeight);
    // Each entry is {left, width, shift} in twips. Only the time box widens by dx; the two boxes
    // after it shift right by dx.
    const int boxes[3][3] = {{60, 1455, 0}, {1620, 1000, 1}, {2700, 2115, 1}};
    for (std::size_t i = 0; i < m_txtMessage.size(); ++i) {
        auto* box = new QLineEdit(m_frame1);
        box->setObjectName(QStringLiteral("txtMessage%1").arg(i));
        const int grow = i == 0 ? dx : 0;
        box->setGeometry(s.X(boxes[i][0]) + dx * boxes[i][2], boxTop, s.X(boxes[i][1]) + grow,
                         boxHeight);
        m_txtMessage[i] = box;
    }
    // The data box starts at 0 so that a bare insert passes the number check.
    m_txtMessage[2]->setText(QStringLiteral("0"));

    const struct {
        const char* caption;
        const char* name;
        int left, width, shift;
    } labels[] = {{"Time", "Label1", 120, 1335, 0},
                  {"Message", "Label2", 1740, 975, 1},
                  {"Data", "Label3", 3120, 1695, 1}};
    for (const auto& label : labels) {
        auto* widget = new QLabel(QString::fromLatin1(label.caption), this);
        widget->setObjectName(QString::fromLatin1(label.name));
        widget->setGeometry(s.X(label.left) + dx * label.shift, s.Y(840) + dy, s.X(label.width),
                            std::max(s.Y(195), metrics.height()));
    }

    m_model = new EventListModel(this);
    m_grdLog = new QTableView(this);
    m_grdLog->setObjectName(QStringLiteral("grdLog"));
    m_grdLog->setModel(m_model);
    m_grdLog->setGeometry(s.X(120), s.Y(1080) + dy, s.X(4815) + dx, s.Y(2415));
    m_grdLog->horizontalHeader()->hide();
    m_grdLog->verticalHeader()->hide();
    // Rows of one fixed height: a million rows cost nothing to lay out.
    m_grdLog->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grdLog->verticalHeader()->setDefaultSectionSize(m_grdLog->fontMetrics().height() + 4);
    m_grdLog->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grdLog->setColumnWidth(0, s.X(1500) + dx);
    m_grdLog->setColumnWidth(1, s.X(1000));
    // Column 2 gets 4815 - 1500 - 1000 - 330 = 1985 twips.
    m_grdLog->setColumnWidth(2, s.X(4815 - 1500 - 1000 - 330));
    m_grdLog->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grdLog->setSelectionMode(QAbstractItemView::ContiguousSelection);
    m_grdLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grdLog->setWordWrap(false);
    connect(m_grdLog->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &frmEditLog::OnCurrentRowChanged);

    m_cmdInsert = MakeButton(this, QStringLiteral("&Insert"), "cmdInsert");
    m_cmdDelete = MakeButton(this, QStringLiteral("&Delete"), "cmdDelete");
    m_cmdSave = MakeButton(this, QStringLiteral("&Save"), "cmdSave");
    m_cmdClose = MakeButton(this, QStringLiteral("&Close"), "cmdClose");
    // Insert stands on the line of the boxes.
    m_cmdInsert->setGeometry(s.X(5100) + dx, s.Y(60) + boxTop, s.X(1155), boxHeight);
    m_cmdDelete->setGeometry(s.X(5100) + dx, s.Y(1080) + dy, s.X(1155), s.Y(315));
    m_cmdSave->setGeometry(s.X(5100) + dx, s.Y(2700) + dy, s.X(1155), s.Y(315));
    m_cmdClose->setGeometry(s.X(5100) + dx, s.Y(3180) + dy, s.X(1155), s.Y(315));
    for (QPushButton* button : {m_cmdDelete, m_cmdSave, m_cmdClose})
        button->setFixedHeight(std::max(button->height(), button->sizeHint().height()));
    // Insert lies over the frame's area but is a child of the dialog, created after the frame;
    // raise keeps it on top.
    m_cmdInsert->raise();
    connect(m_cmdInsert, &QPushButton::clicked, this, &frmEditLog::InsertClicked);
    connect(m_cmdDelete, &QPushButton::clicked, this, &frmEditLog::DeleteClicked);
    connect(m_cmdSave, &QPushButton::clicked, this, &frmEditLog::SaveClicked);
    // The Cancel button: Esc closes the editor as the button does (QDialog::reject).
    connect(m_cmdClose, &QPushButton::clicked, this, &QDialog::reject);

    // Focus starts on Close, and Tab runs through Save, Delete, the grid, the three boxes and then
    // Insert.
    QWidget::setTabOrder(m_cmdClose, m_cmdSave);
    QWidget::setTabOrder(m_cmdSave, m_cmdDelete);
    QWidget::setTabOrder(m_cmdDelete, m_grdLog);
    QWidget::setTabOrder(m_grdLog, m_txtMessage[0]);
    QWidget::setTabOrder(m_txtMessage[0], m_txtMessage[1]);
    QWidget::setTabOrder(m_txtMessage[1], m_txtMessage[2]);
    QWidget::setTabOrder(m_txtMessage[2], m_cmdInsert);
    m_cmdClose->setFocus();
}

void frmEditLog::LoadLog()
{
    EventList events;
    LoadedLog loaded;
    QString error;
    const bool read = ReadLogForEditing(m_places.programDir, events, loaded, &error);
    // Rows that are not the log must never be saved over it.
    m_loaded = read ? std::optional<LoadedLog>(loaded) : std::nullopt;
    m_cmdSave->setEnabled(read);
    m_model->SetEvents(events);
    if (!read) {
        // The wait cursor set by the caller is lifted for the message and set again, so the
        // caller's restore still balances.
        QApplication::restoreOverrideCursor();
        MessageBox::Show(this,
                         QStringLiteral("Error occured while reading log!\r\nLog could not be "
                                        "opened.\r\n") +
                             error,
                         MessageBox::Icon::Exclamation);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    }
    // Making row 0 current fills the three boxes through OnCurrentRowChanged.
    if (m_model->rowCount() > 0)
        m_grdLog->setCurrentIndex(m_model->index(0, 0));
}

void frmEditLog::OnCurrentRowChanged()
{
    const QStringList texts = m_model->RowTexts(m_grdLog->currentIndex().row());
    // An invalid row gives an empty list, and the boxes keep their text. value() gives an empty
    // string for any missing column.
    if (texts.isEmpty())
        return;
    for (std::size_t i = 0; i < m_txtMessage.size(); ++i)
        m_txtMessage[i]->setText(texts.value(static_cast<int>(i)));
}

// Shows the message and focuses box number box when valid is false, and returns valid. This lets
// the checks in InsertClicked chain with || and stop at the first failure.
bool frmEditLog::CheckBox(int box, bool valid, const QString& need)
{
    if (valid)
        return true;
    MessageBox::Show(this, QStringLiteral("Value not valid!\r\nThe value must be ") + need,
                     MessageBox::Icon::Exclamation);
    m_txtMessage[static_cast<std::size_t>(box)]->setFocus();
    return false;
}

void frmEditLog::InsertClicked()
{
    QStringList texts;
    for (const QLineEdit* box : m_txtMessage)
        texts << box->text();
    // Whether a number fits its field is first found out when saving.
    if (!CheckBox(0, ParseEventTime(texts[0]).has_value(), QStringLiteral("date and time.")) ||
        !CheckBox(1, ParseNumber(texts[1]).has_value(),
                  QStringLiteral("a number of type Integer.")) ||
        !CheckBox(2, ParseNumber(texts[2]).has_value(), QStringLiteral("a number of type Long.")))
        return;
    // With no current row (-1), the insert goes at row 0. The inserted row then becomes current at
    // that index.
    const int row = std::max(m_grdLog->currentIndex().row(), 0);
    m_model->InsertTyped(row, texts);
    m_grdLog->setCurrentIndex(m_model->index(row, 0));
}

void frmEditLog::DeleteClicked()
{
    const auto [first, last] = SelectedRows(m_grdLog);
    if (first < 0 || last >= m_model->rowCount())
        return;
    // After removal the current row is the one that followed the deleted rows, or the new last
    // row. For example, deleting rows 5–7 of 10 leaves 7 rows with row 5 current; deleting rows
    // 8–9 of 10 leaves 8 rows with row 7 current.
    m_model->RemoveRowRange(first, last);
    // The selection stays on the row that followed the deleted ones.
    if (m_model->rowCount() == 0)
        return;
    const QModelIndex next = m_model->index(std::min(first, m_model->rowCount() - 1), 0);
    m_grdLog->selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
}

void frmEditLog::SaveClicked()
{
    if (!m_loaded)
        return;
    if (MessageBox::Confirm(this, kSaveQuestion, QStringLiteral("Save Changes?")) !=
        MessageBox::Answer::Ok)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    EventListModel::ConversionError conversion;
    // On failure, conversion names the row and the reason, and nothing is written.
    const std::optional<EventList> events = m_model->ToEvents(&conversion);
    EditedLogSave result;
    const bool saved =
        events && SaveEditedLog(UpdateSettingsFor(m_places), *events, *m_loaded, &result);
    QApplication::restoreOverrideCursor();
    // Checked before success or failure: a log changed since loading always leads to the reload
    // offer and never to an error message.
    if (result.changedSinceLoad) {
        OfferReload();
        return;
    }
    if (!saved) {
        // The number and reason come from the conversion when the rows did not convert, and from
        // the replace step otherwise. conversion.row is shown 1-based.
        const int number = events ? result.replace.errorNumber : conversion.errorNumber;
        const QString reason =
            events ? result.replace.error
                   : QStringLiteral("Row %1: %2").arg(conversion.row + 1).arg(conversion.reason);
        if (result.replace.logOnlyInBackup)
            MessageBox::Show(
                this, LogDestroyedText(QDir(m_places.programDir).filePath(kSessionLogBackupName)),
                MessageBox::Icon::Exclamation);
        MessageBox::Show(
            this,
            QStringLiteral("Error %1 occured. Could not save file.\r\n%2").arg(number).arg(reason),
            MessageBox::Icon::Information);
        return;
    }
    // The grid shows the saved rows followed by the events that were appended to the log while it
    // was open here. m_loaded becomes the newly saved state, so the next save compares against it.
    EventList shown = *events;
    shown.insert(shown.end(), result.appended.begin(), result.appended.end());
    const int current = m_grdLog->currentIndex().row();
    m_model->SetEvents(shown);
    m_loaded = result.saved;
    if (m_model->rowCount() > 0)
        m_grdLog->setCurrentIndex(
            m_model->index(std::clamp(current, 0, m_model->rowCount() - 1), 0));
    ShowSaved(result);
}

void frmEditLog::ShowSaved(const EditedLogSave& result)
{
    // Names the backup file only when the replace step made one. The count of appended events is
    // added on a new line.
    QString text = result.replace.backedUp
                       ? QStringLiteral("New log saved, your original log is copied to ") +
                             kSessionLogBackupName + QStringLiteral(".")
                       : QStringLiteral("New log saved.");
    if (!result.appended.empty())
        text += QStringLiteral("\r\n%1 events that were added to the log while it was open here "
                               "were kept after the edited ones.")
                    .arg(result.appended.size());
    MessageBox::Show(this, text, MessageBox::Icon::Information);
}

// The log was replaced or cut since it was read (a deletion, Clear Log, an import, another save):
// saving these rows would undo that, so nothing was saved. The user may read it again.
void frmEditLog::OfferReload()
{
    const QString text = QStringLiteral(
        "The log was changed since it was opened here (by Delete, Clear Log, an import or another "
        "save), so your edits were not saved.\r\n\r\nPress OK to read the log again (your "
        "edits here are lost), or Cancel to go on editing.");
    if (MessageBox::Confirm(this, text) != MessageBox::Answer::Ok)
        return;
    // LoadLog may lift and restore the wait cursor itself around an error message; the pair here
    // balances it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    LoadLog();
    QApplication::restoreOverrideCursor();
}

frmEditLog* OpenLogEditor(frmMain& window)
{
    // An editor already open as a child of this window is brought to the front instead of opening
    // a second one.
    if (auto* open = window.findChild<frmEditLog*>()) {
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* editor = new frmEditLog(window.WindowPlaces(), &window);
    editor->show();
    return editor;
}

} // namespace dialtally
