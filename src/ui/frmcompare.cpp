/*
 * Shows how the tariff in force compares with saved tariffs: a table of rows from ComparisonTable,
 * a graph drawn on a picture box, and a note naming the cheapest tariff. The comparison is moved
 * in once and kept in m_comparison, and the table, the note and every redraw of the graph read
 * from it. Each resize creates a new picture and a new graph object over it.
 */
#include "ui/frmcompare.h"

#include "report/comparisongraph.h"
#include "ui/gridtextmodel.h"
#include "ui/picturebox.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace dialtally {
namespace {

// 1440 twips per inch at 96 pixels per inch gives 15 twips per pixel. This fixed ratio is used
// instead of one measured from the screen.
constexpr double kTwipsPerPixel = 15.0;

// Numbers are right-aligned; the first and last columns are left-aligned. With one column, that
// column is left-aligned.
std::vector<Qt::Alignment> Alignments(qsizetype columns)
{
    std::vector<Qt::Alignment> alignments(static_cast<std::size_t>(columns),
                                          Qt::AlignRight | Qt::AlignVCenter);
    alignments.front() = alignments.back() = Qt::AlignLeft | Qt::AlignVCenter;
    return alignments;
}

QString Note(const TariffComparison& comparison)
{
    // Index 0 holds the tariff in force, so fewer than two names means nothing to compare against.
    if (comparison.names.size() < 2)
        return QStringLiteral("No saved tariffs to compare with. Save the tariff in force under a "
                              "name with: dialtally-cli tariff save NAME");
    if (comparison.months.empty())
        return QStringLiteral("The log holds no sessions to price.");
    const std::size_t cheapest = comparison.cheapest;
    if (cheapest == 0)
        return QStringLiteral("The tariff in force is the cheapest.");
    // Prints the negation of Difference(cheapest) as currency in the user's locale.
    return QStringLiteral("%1 would have cost %2 less than the tariff in force.")
        .arg(comparison.names[cheapest],
             QLocale().toCurrencyString(-comparison.Difference(cheapest)));
}

} // namespace

frmCompare::frmCompare(TariffComparison comparison, QWidget* parent)
    : QDialog(parent), m_comparison(std::move(comparison))
{
    setObjectName(QStringLiteral("frmCompare"));
    setProperty("helpContext", 340);
    setWindowTitle(QStringLiteral("Compare Tariffs"));
    // The first row holds the headers. It is removed before the rest become the model's rows.
    std::vector<QStringList> table = ComparisonTable(m_comparison, true);
    const QStringList headers = table.front();
    table.erase(table.begin());
    m_model = new GridTextModel(headers, Alignments(headers.size()), this);
    m_model->SetRows(std::move(table));

    grdCompare = new QTableView(this);
    grdCompare->setObjectName(QStringLiteral("grdCompare"));
    grdCompare->setModel(m_model);
    grdCompare->verticalHeader()->hide();
    grdCompare->setSelectionMode(QAbstractItemView::NoSelection);
    grdCompare->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grdCompare->horizontalHeader()->setStretchLastSection(true);

    picCompare = new PictureBox(this);
    picCompare->setObjectName(QStringLiteral("picCompare"));
    picCompare->setMinimumHeight(220);
    lblNote = new QLabel(Note(m_comparison), this);
    lblNote->setObjectName(QStringLiteral("lblNote"));
    lblNote->setWordWrap(true);
    cmdClose = new QPushButton(QStringLiteral("&Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setDefault(true);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lblNote, 1);
    buttons->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    // The table gets three parts of the spare height and the graph two.
    layout->addWidget(grdCompare, 3);
    layout->addWidget(picCompare, 2);
    layout->addLayout(buttons);
    resize(760, 560);
}

frmCompare::~frmCompare() = default;

void frmCompare::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    RedrawGraph();
}

// The picture follows the box's size; the graph is drawn anew on each new picture.
void frmCompare::RedrawGraph()
{
    // A new picture sized to the box replaces the old one. The graph is rebuilt over the new
    // surface, and the previous graph object is destroyed when m_graph is reassigned.
    picCompare->CreatePicture(Qt::white, kTwipsPerPixel, kTwipsPerPixel);
    m_graph = std::make_unique<clsComparisonGraph>(*picCompare->Surface(), m_comparison);
    m_graph->ReDraw();
}

} // namespace dialtally
