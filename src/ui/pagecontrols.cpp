/*
 * Gives the pages of the main window their common look: self-painted light grey backgrounds, plain
 * labels, bold sunken value boxes and read-only grids. SetUpGrid fixes the row and header heights
 * from the grid's font, sizes the columns from twips widths widened to fit their captions, and
 * installs a delegate that shortens over-wide cell text with "…" and shows it whole in a tool tip.
 * SetUpGrid reads the captions from the grid's model, so the model must be set before it is
 * called. FillWithFirstColumn is meant for a grid that already has its final width, and
 * SelectedRows reads the selection as ranges.
 */
#include "ui/pagecontrols.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>
#include <algorithm>

namespace dialtally {
namespace {

// A cell whose text is wider than its column shows the text's start and "…" rather than a cut
// piece from its middle, which reads as a different number; its tool tip shows the whole text.
class ElidingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Only tool-tip requests on valid cells are handled here; every other help event goes to the
    // base delegate. Returning true after hiding the tip keeps a cell whose text already fits from
    // showing a tip at all.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        // The option is copied and filled from the index so that the text and font metrics are the
        // ones the view draws with.
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        if (cell.text.isEmpty() || Fits(cell, view)) {
            QToolTip::hideText();
            return true;
        }
        // Passing the cell's rectangle makes Qt hide the tip once the mouse leaves that cell.
        QToolTip::showText(event->globalPos(), cell.text, view->viewport(), option.rect);
        return true;
    }

private:
    // The room the style leaves the text of an item, as it draws it.
    static bool Fits(const QStyleOptionViewItem& cell, const QWidget* view)
    {
        const QStyle* style = view->style();
        // The text rectangle is narrowed by this margin on each side, so a text fits only when the
        // style would draw it whole; with 80 px of text, a 90 px rectangle and a margin of 3, 80
        // <= 84 fits.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
        return cell.fontMetrics.horizontalAdvance(cell.text) <= text.width() - 2 * margin;
    }
};

} // namespace

void MakeLightGrey(QWidget* widget)
{
    // Without auto-fill the palette's Window colour would not be painted, and the parent's
    // background would show through.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, kLightGrey);
    widget->setPalette(palette);
}

QLabel* MakeLabel(QWidget* parent, const QString& caption, const char* name)
{
    auto* label = new QLabel(caption, parent);
    // Without a name the label keeps an empty object name.
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

QLabel* MakeValueBox(QWidget* parent, const char* name)
{
    auto* box = new QLabel(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    box->setAlignment(Qt::AlignCenter);
    box->setAutoFillBackground(true);
    // The Base role paints the box in the palette's field colour rather than the page's grey.
    box->setBackgroundRole(QPalette::Base);
    QFont bold = box->font();
    bold.setBold(true);
    box->setFont(bold);
    return box;
}

void SetUpGrid(QTableView* grid, const TwipsScale& scale, const std::vector<int>& widthsTwips,
               int headerLines)
{
    grid->verticalHeader()->hide();
    grid->setWordWrap(false);
    grid->setTextElideMode(Qt::ElideRight);
    grid->setItemDelegate(new ElidingDelegate(grid));
    grid->setCornerButtonEnabled(false);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView* rows = grid->verticalHeader();
    // Every row has the same height, so that a view of a million rows needs no measuring.
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // The rows and the header both derive from this height: a font 13 px high gives 15 px rows
    // and, with two header lines, a 32 px header.
    const int rowHeight = grid->fontMetrics().height() + 2;
    rows->setDefaultSectionSize(rowHeight);
    rows->setMinimumSectionSize(rowHeight);
    QHeaderView* header = grid->horizontalHeader();
    header->setHighlightSections(false);
    header->setFixedHeight(rowHeight * headerLines + 2);
    // A minimum of 1 keeps narrow twips widths from being raised to the header's default minimum.
    header->setMinimumSectionSize(1);
    header->setStretchLastSection(false);
    const QAbstractItemModel* model = grid->model();
    // Only the columns that have a width in widthsTwips are sized; any others keep their default
    // width.
    for (int column = 0; column < static_cast<int>(widthsTwips.size()); ++column) {
        int width = scale.X(widthsTwips[static_cast<std::size_t>(column)]);
        // A header that does not fit on its lines widens its column.
        const QString caption = model->headerData(column, Qt::Horizontal).toString();
        int needed = 0;
        // A caption that may wrap needs only its widest word ("Session Length" needs the wider of
        // "Session" and "Length"); a one-line caption needs its whole width.
        if (headerLines > 1) {
            for (const QString& word : caption.split(u' '))
                needed = std::max(needed, header->fontMetrics().horizontalAdvance(word));
        } else {
            needed = header->fontMetrics().horizontalAdvance(caption);
        }
        // There are 8 px of padding on the caption: a 67 px column whose caption needs 70 px
        // becomes 78 px.
        header->resizeSection(column, std::max(width, needed + 8));
    }
}

void FillWithFirstColumn(QTableView* grid)
{
    QHeaderView* header = grid->horizontalHeader();
    const int scrollBar = grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid);
    int others = 0;
    for (int column = 1; column < header->count(); ++column)
        others += header->sectionSize(column);
    // Room is always kept for the scroll bar, even while the grid does not show one.
    const int room = grid->width() - 2 * grid->frameWidth() - scrollBar - others;
    // For a 500 px grid with 1 px frames, a 16 px scroll bar and 300 px of other columns, room is
    // 182, so a first column of 200 px stays as it is.
    if (room > header->sectionSize(0))
        header->resizeSection(0, room);
}

std::pair<int, int> SelectedRows(const QTableView* grid)
{
    // Without a current index this is -1, and so is the result when nothing is selected.
    int first = grid->currentIndex().row();
    int last = first;
    // The selection as ranges: a million selected rows are one range, not a million indexes.
    const QItemSelection selection = grid->selectionModel()->selection();
    if (!selection.isEmpty()) {
        // The first range seeds the bounds so that the -1 of a missing current row cannot win the
        // min; any gaps between ranges fall inside the result.
        first = selection.front().top();
        last = selection.front().bottom();
        for (const QItemSelectionRange& range : selection) {
            first = std::min(first, range.top());
            last = std::max(last, range.bottom());
        }
    }
    return {first, last};
}

} // namespace dialtally
