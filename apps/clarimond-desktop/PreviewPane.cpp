/*
 * Implements the removal preview. PreviewModel holds the rows as plain values and sorts them
 * itself. PreviewFilter hides rows by a typed needle and passes sort requests down to the model.
 * PreviewPane wires both to a table view with a filter field and a totals line. Rows reach the
 * model through setRows in one reset, the filter field's text goes to the proxy, and every change
 * to the rows, the filter or the language recomputes the totals line. The sort choice is kept in
 * the model's sortColumn_ and sortOrder_, so new rows come in already in the order last chosen.
 */
#include "PreviewPane.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "Format.h"

namespace clarimond::desktop {

// The ordering happens inside the reset, so attached views never see the rows unsorted.
void PreviewModel::setRows(std::vector<PreviewRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    order();
    endResetModel();
}

void PreviewModel::order() {
    // Before any sort is asked for (sortColumn_ is -1), or with fewer than two rows, the rows stay
    // in the order given.
    if (sortColumn_ < 0 || rows_.size() < 2) return;
    const int column = sortColumn_;
    // Size compares the raw byte counts, not the formatted text. Name and Group compare without
    // regard to case. Location falls to the default branch and compares exactly, case included.
    auto less = [column](const PreviewRow& x, const PreviewRow& y) {
        switch (column) {
            case Size:
                return x.size < y.size;
            case Name:
                return x.name.compare(y.name, Qt::CaseInsensitive) < 0;
            case Group:
                return x.group.compare(y.group, Qt::CaseInsensitive) < 0;
            default:
                // Paths as the file system spells them.
                return x.location < y.location;
        }
    };
    // stable_sort keeps rows with equal keys in their previous relative order. Descending swaps
    // the comparator's arguments instead of reversing the result, so two rows of 4096 bytes keep
    // their earlier order in both directions.
    if (sortOrder_ == Qt::AscendingOrder)
        std::stable_sort(rows_.begin(), rows_.end(), less);
    else
        std::stable_sort(rows_.begin(), rows_.end(),
                         [&less](const PreviewRow& x, const PreviewRow& y) { return less(y, x); });
}

void PreviewModel::sort(int column, Qt::SortOrder order) {
    // A column of -1, or ColumnCount and above, is ignored, and the current order stays.
    if (column < 0 || column >= ColumnCount) return;
    // Selected and current rows are not kept across a sort: the list is a reading aid.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    sortColumn_ = column;
    sortOrder_ = order;
    this->order();
    // Each persistent index is replaced, one for one, by an invalid index instead of being moved
    // to its row's new place. This is what drops the selection and the current row.
    const QModelIndexList persistent = persistentIndexList();
    changePersistentIndexList(persistent, QModelIndexList(persistent.size()));
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int PreviewModel::rowCount(const QModelIndex& parent) const {
    // The model is flat: a valid parent never has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int PreviewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PreviewModel::data(const QModelIndex& index, int role) const {
    // An index past the end gives an empty value instead of reading outside the vector.
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const PreviewRow& r = rows_[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case Name:
                    return r.name;
                case Size:
                    // The displayed size is humanBytes text; order() sorts by r.size, so a column
                    // sort never compares these strings.
                    return humanBytes(r.size);
                case Group:
                    return r.group;
                case Location:
                    return r.location;
                default:
                    return {};
            }
        case Qt::ToolTipRole:
            // The tooltip is the full location in every column, since the view elides long text in
            // the middle.
            return r.location;
        case Qt::TextAlignmentRole:
            // Only the Size column is right-aligned, so the figures line up.
            if (index.column() == Size) return int(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        default:
            return {};
    }
}

QVariant PreviewModel::headerData(int section, Qt::Orientation o, int role) const {
    // Only horizontal display headers get text; the view hides the vertical header.
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case Name:
            return tr("Name");
        case Size:
            return tr("Size");
        case Group:
            return tr("Category");
        case Location:
            return tr("Location");
        default:
            return {};
    }
}

void PreviewFilter::setNeedle(const QString& text) {
    // The text is trimmed, so a field of only spaces counts as empty and shows every row.
    needle_ = text.trimmed();
    invalidateRowsFilter();
}

// row is a source row. The source is the PreviewModel that PreviewPane sets, so the fields are
// read straight from its vector. A row is kept when the needle occurs, ignoring case, in its
// location, name or category; the size is never searched.
bool PreviewFilter::filterAcceptsRow(int row, const QModelIndex&) const {
    if (needle_.isEmpty()) return true;
    auto* m = static_cast<PreviewModel*>(sourceModel());
    const PreviewRow& r = m->rows()[static_cast<size_t>(row)];
    return r.location.contains(needle_, Qt::CaseInsensitive) ||
           r.name.contains(needle_, Qt::CaseInsensitive) ||
           r.group.contains(needle_, Qt::CaseInsensitive);
}

void PreviewFilter::sort(int column, Qt::SortOrder order) {
    // The proxy does no sorting of its own. The model reorders its rows, and the proxy shows them
    // in that order.
    if (sourceModel()) sourceModel()->sort(column, order);
}

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent) {
    model_ = new PreviewModel(this);
    proxy_ = new PreviewFilter(this);
    proxy_->setSourceModel(model_);
    view_ = new QTableView;
    view_->setModel(proxy_);
    view_->setSortingEnabled(true);
    // The first sort is largest first. It passes through PreviewFilter::sort to the model, so
    // sortColumn_ is set before any rows arrive.
    view_->sortByColumn(PreviewModel::Size, Qt::DescendingOrder);
    view_->verticalHeader()->hide();
    // Fixed row heights: laying out 200,000 rows must not measure each.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The row height is the font height plus 6 pixels.
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setWordWrap(false);
    // Middle elision keeps both the start of a long path and the file name at its end in view.
    view_->setTextElideMode(Qt::ElideMiddle);
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->setColumnWidth(PreviewModel::Name, 160);
    view_->setColumnWidth(PreviewModel::Size, 80);
    view_->setColumnWidth(PreviewModel::Group, 175);
    title_ = new QLabel;
    filter_ = new QLineEdit;
    filter_->setClearButtonEnabled(true);
    total_ = new QLabel;
    auto* top = new QHBoxLayout;
    top->addWidget(title_);
    top->addWidget(filter_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(view_, 1);
    layout->addWidget(total_);
    // Each edit filters the rows again and recomputes the totals line.
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& t) {
        proxy_->setNeedle(t);
        updateTotal();
    });
    retranslate();
}

void PreviewPane::setRows(std::vector<PreviewRow> rows) {
    // The total is summed before the rows are moved into the model, since the vector is empty
    // after the move.
    bytes_ = 0;
    for (const auto& r : rows) bytes_ += r.size;
    model_->setRows(std::move(rows));
    updateTotal();
}

QString PreviewPane::totalText() const { return total_->text(); }

void PreviewPane::updateTotal() {
    const int all = model_->rowCount();
    const int shown = proxy_->rowCount();
    // When nothing is hidden, a single summary is shown; this includes an empty list (0 of 0).
    if (shown == all) {
        total_->setText(tr("Entries: %1, total %2").arg(all).arg(humanBytes(bytes_)));
        return;
    }
    int64_t shownBytes = 0;
    // The shown bytes are summed by mapping each proxy row back to its source row. Example: three
    // shown rows of 1000, 2000 and 3000 bytes give 6000. The loop runs on every edit of the filter
    // field.
    for (int r = 0; r < shown; ++r)
        shownBytes +=
            model_->rows()[static_cast<size_t>(proxy_->mapToSource(proxy_->index(r, 0)).row())]
                .size;
    total_->setText(tr("Shown: %1 of %2, %3").arg(shown).arg(all).arg(humanBytes(shownBytes)) +
                    "  —  " + tr("Entries: %1, total %2").arg(all).arg(humanBytes(bytes_)));
}

void PreviewPane::changeEvent(QEvent* e) {
    // On a language change, the texts are rebuilt before the base class handles the event.
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

void PreviewPane::retranslate() {
    title_->setText(tr("To be removed:"));
    filter_->setPlaceholderText(tr("Filter by name, location or category"));
    // Only the header texts are refreshed. The rows' category texts are left as they were when the
    // rows were built.
    model_->retranslate();
    updateTotal();
}

}  // namespace clarimond::desktop
