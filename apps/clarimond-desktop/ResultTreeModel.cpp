/*
 * A Qt item model that shows a scanned feature as a three-level tree: categories, their records,
 * and the records' children, with a tri-state tick box in the Name column. Each index carries no
 * pointer; its internal id holds the level plus one in the top bits and the stored positions of
 * its parents below, and where() decodes that while indexOf() builds it back. order() rebuilds the
 * row-to-position tables after setFeature() or sort(), and since ids hold stored positions, they
 * stay valid across a re-sort and only rows move. click() sends ticks through updateSelection()
 * and repaints the affected boxes, and picture records get thumbnails decoded off the interface
 * thread and cached.
 */
#include "ResultTreeModel.h"

#include <QApplication>
#include <QDateTime>
#include <QImageReader>
#include <QLocale>
#include <QMimeDatabase>
#include <QPixmap>
#include <QThreadPool>
#include <algorithm>
#include <numeric>

#include "Format.h"
#include "app/LocalizationServices.h"

namespace clarimond::desktop {

namespace {
// internalId: the level in the top bits and the parent's positions below, so an index names
// its node without any copy of the tree.
constexpr quintptr kLevelShift = 60;
// Level-2 ids put the category position from bit 36 up and the detail position in the low 36 bits;
// for example category 3, detail 5 is (3 << 60) | (3 << 36) | 5, and where() subtracts one from
// the top value to get level 2.
constexpr quintptr kCatShift = 36;
constexpr quintptr kMask36 = (quintptr{1} << 36) - 1;
// Category positions are read back through 24 bits, which is room enough since 36 plus 24 reaches
// exactly the level bits at 60.
constexpr quintptr kMask24 = (quintptr{1} << 24) - 1;

// Any state other than ticked or unticked shows as the partial box.
Qt::CheckState checkState(TickState state) {
    return state == TickState::ticked     ? Qt::Checked
           : state == TickState::unticked ? Qt::Unchecked
                                          : Qt::PartiallyChecked;
}

// Files get the icon of their type, guessed from the extension alone with no read of the file,
// falling back to the generic icon of that type; the database is built once and shared.
QIcon iconFor(const DetailInfo& d) {
    static QMimeDatabase db;
    if (d.kind == DetailKind::Folder) return QIcon::fromTheme("folder");
    QMimeType t =
        db.mimeTypeForFile(QString::fromStdString(d.url.path()), QMimeDatabase::MatchExtension);
    return QIcon::fromTheme(t.iconName(), QIcon::fromTheme(t.genericIconName()));
}

// Byte order with ASCII letters folded, so "b" sorts between "A" and "C".
bool textLess(const std::string& a, const std::string& b) {
    // Only A to Z are folded, by adding 32; other bytes compare as unsigned, so multi-byte UTF-8
    // text sorts after all ASCII. "b" (98) sorts before "C" (folded to 99).
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
            return (x >= 'A' && x <= 'Z' ? x + 32 : x) < (y >= 'A' && y <= 'Z' ? y + 32 : y);
        });
}

// Sorts positions 0..n-1 by key (a comparison of two positions), descending when asked;
// equal keys keep their stored order.
template <typename Less>
std::vector<int> sortedPositions(size_t n, Qt::SortOrder order, Less less) {
    // Descending order swaps the arguments rather than reversing the result, so stable_sort keeps
    // tied keys in stored order both ways; reversing would flip the ties.
    std::vector<int> p(n);
    std::iota(p.begin(), p.end(), 0);
    if (order == Qt::DescendingOrder)
        std::stable_sort(p.begin(), p.end(), [&](int a, int b) { return less(b, a); });
    else
        std::stable_sort(p.begin(), p.end(), less);
    return p;
}

// Turns a row-to-position table into position-to-row: the order {2, 0, 1} gives {1, 2, 0}.
std::vector<int> inverse(const std::vector<int>& order) {
    std::vector<int> rows(order.size());
    for (size_t r = 0; r < order.size(); ++r)
        rows[static_cast<size_t>(order[r])] = static_cast<int>(r);
    return rows;
}

// The cast to uint32_t keeps a detail's bits from sign-extending into the category half.
uint64_t childKey(int category, int detail) {
    return (static_cast<uint64_t>(category) << 32) | static_cast<uint32_t>(detail);
}

// The numeric order decides first, so dates sort by time and not by their text; only equal orders
// fall back to a case-insensitive text compare.
bool cellLess(const ColumnCell& a, const ColumnCell& b) {
    if (a.order != b.order) return a.order < b.order;
    return a.text.compare(b.text, Qt::CaseInsensitive) < 0;
}

// What the Location column shows of a record: its path, or nothing for a record that is no
// file (a browser's row).
QString pathOf(const DetailInfo& d) { return QString::fromStdString(d.url.path()); }
// Dates in the style of the program's language, as the sizes beside them are.
QString shortDate(const QDateTime& when) {
    // The locale is built at each call, so a change of language shows in the next repaint.
    QLocale locale(QString::fromStdString(app::LocalizationServices::shared().currentLanguage()));
    return locale.toString(when, QLocale::ShortFormat);
}
}  // namespace

// An unset date gives an empty cell; otherwise the text carries its milliseconds since the epoch
// as the order, which cellLess sorts by.
ColumnCell dateCell(const Date& date) {
    if (date == Date{}) return {};
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return {shortDate(QDateTime::fromMSecsSinceEpoch(ms)), static_cast<double>(ms)};
}

QString widestDate() {
    // Late in the year, the day and the afternoon: the most digits and the longest names.
    return shortDate(QDateTime(QDate(2028, 12, 28), QTime(23, 58)));
}

ResultTreeModel::ResultTreeModel(QObject* parent) : QAbstractItemModel(parent) {
    // Each thumbnail is inserted with the default cost of one, so the cache holds at most 4000
    // icons and drops the least recently used beyond that.
    thumbnails_.setMaxCost(4000);
}

// Queued thumbnail callbacks hold this shared flag and return without touching the model once it
// is false.
ResultTreeModel::~ResultTreeModel() { *alive_ = false; }

void ResultTreeModel::setFeature(FeatureInfoPtr feature) {
    // order() runs inside the reset so the views never see tables that disagree with the new
    // feature; selectionChanged follows so listeners recount the ticks.
    beginResetModel();
    feature_ = std::move(feature);
    order();
    endResetModel();
    emit selectionChanged();
}

void ResultTreeModel::retranslate() {
    // Only the headers and the Name column change with the language: titles come through
    // localizedText, the other columns do not.
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    const int rows = rowCount();
    if (rows > 0) emit dataChanged(index(0, Name), index(rows - 1, Name), {Qt::DisplayRole});
}

// Rebuilds the tables that map rows to stored positions. With no sort column the detail tables
// stay empty and the lookups below use rows as positions; hidden categories are dropped last,
// after sorting.
void ResultTreeModel::order() {
    categories_.clear();
    categoryRow_.clear();
    details_.clear();
    detailRows_.clear();
    children_.clear();
    if (!feature_) return;
    const auto& cats = feature_->categoryInfo;
    const size_t n = cats.size();
    details_.resize(n);
    detailRows_.resize(n);
    const int column = sortColumn_;
    const ResultColumn* extra = extraAt(column);
    // Size compares bytes; Location compares the record place text only when both records have no
    // path, else the paths; every other non-extra column compares titles.
    auto detailLess = [&](const DetailInfo& a, const DetailInfo& b) {
        if (column == Size) return a.size < b.size;
        if (column == pathColumn()) {
            if (recordPlace_ && a.url.empty() && b.url.empty())
                return recordPlace_(a).compare(recordPlace_(b), Qt::CaseInsensitive) < 0;
            return textLess(a.url.path(), b.url.path());
        }
        return textLess(a.title, b.title);
    };
    // Sorts records; a tool's column computes each cell once, not at every comparison.
    std::vector<ColumnCell> cells;
    // A tool's column fills cells once per record before sorting, so n calls to cell() instead of
    // one per comparison; the vector is reused between categories.
    auto sortRecords = [&](const CategoryInfo& c, const std::vector<DetailInfoPtr>& records) {
        if (!extra)
            return sortedPositions(records.size(), sortOrder_, [&](int a, int b) {
                return detailLess(*records[static_cast<size_t>(a)],
                                  *records[static_cast<size_t>(b)]);
            });
        cells.clear();
        for (const auto& r : records) cells.push_back(extra->cell(c, r.get()));
        return sortedPositions(records.size(), sortOrder_, [&](int a, int b) {
            return cellLess(cells[static_cast<size_t>(a)], cells[static_cast<size_t>(b)]);
        });
    };
    // Categories sort by size, by the tool's cell with no record, or by their on-screen title.
    if (column >= 0) {
        auto all = sortedPositions(n, sortOrder_, [&](int a, int b) {
            const auto& x = *cats[static_cast<size_t>(a)];
            const auto& y = *cats[static_cast<size_t>(b)];
            if (column == Size) return x.size < y.size;
            if (extra) return cellLess(extra->cell(x, nullptr), extra->cell(y, nullptr));
            return titleOf(x).compare(titleOf(y), Qt::CaseInsensitive) < 0;
        });
        for (int c : all) categories_.push_back(c);
        for (size_t c = 0; c < n; ++c) {
            const auto& ds = cats[c]->details;
            details_[c] = sortRecords(*cats[c], ds);
            detailRows_[c] = inverse(details_[c]);
            for (size_t d = 0; d < ds.size(); ++d) {
                const auto& kids = ds[d]->children;
                // Zero or one child needs no table; childPosition() then treats the row as the
                // position.
                if (kids.size() < 2) continue;
                children_[childKey(static_cast<int>(c), static_cast<int>(d))] =
                    sortRecords(*cats[c], kids);
            }
        }
    } else {
        for (size_t c = 0; c < n; ++c) categories_.push_back(static_cast<int>(c));
    }
    // Hidden categories are matched by their catalog title, not the title shown on screen.
    std::erase_if(categories_, [&](int c) {
        return hidden_.contains(QString::fromStdString(cats[static_cast<size_t>(c)]->title));
    });
    // Hidden categories keep -1, which indexOf() turns into an invalid index.
    categoryRow_.assign(n, -1);
    for (size_t r = 0; r < categories_.size(); ++r)
        categoryRow_[static_cast<size_t>(categories_[r])] = static_cast<int>(r);
}

// Row to stored position; an empty table means unsorted, where the two are equal.
int ResultTreeModel::detailPosition(int category, int row) const {
    const auto& o = details_[static_cast<size_t>(category)];
    return o.empty() ? row : o[static_cast<size_t>(row)];
}

int ResultTreeModel::detailRow(int category, int position) const {
    const auto& r = detailRows_[static_cast<size_t>(category)];
    return r.empty() ? position : r[static_cast<size_t>(position)];
}

int ResultTreeModel::childPosition(int category, int detail, int row) const {
    auto it = children_.find(childKey(category, detail));
    return it == children_.end() ? row : it->second[static_cast<size_t>(row)];
}

// Decodes an index to stored positions. Level 0 rows index the visible categories, level 1 ids
// carry the category, level 2 ids carry the category and the detail's stored position; any row out
// of range returns the default Where, which callers treat as no node.
ResultTreeModel::Where ResultTreeModel::where(const QModelIndex& index) const {
    Where w;
    if (!index.isValid() || !feature_) return w;
    quintptr id = index.internalId();
    int level = static_cast<int>(id >> kLevelShift) - 1;
    int row = index.row();
    if (level == 0) {
        if (row >= static_cast<int>(categories_.size())) return w;
        w.category = categories_[static_cast<size_t>(row)];
    } else if (level == 1) {
        w.category = static_cast<int>(id & kMask24);
        if (!detailAt(w.category, row)) return w;
        w.detail = detailPosition(w.category, row);
    } else if (level == 2) {
        w.category = static_cast<int>((id >> kCatShift) & kMask24);
        w.detail = static_cast<int>(id & kMask36);
        DetailInfo* d = detailAt(w.category, w.detail);
        if (!d || row >= static_cast<int>(d->children.size())) return w;
        w.child = childPosition(w.category, w.detail, row);
    } else {
        return w;
    }
    w.level = level;
    return w;
}

// The inverse of where(): hidden categories give an invalid index, and a sorted child's row is
// found by searching its table for the stored position.
QModelIndex ResultTreeModel::indexOf(const Where& w, int column) const {
    if (w.level == 0) {
        int row = categoryRow_[static_cast<size_t>(w.category)];
        return row < 0 ? QModelIndex() : createIndex(row, column, quintptr{1} << kLevelShift);
    }
    if (w.level == 1)
        return createIndex(detailRow(w.category, w.detail), column,
                           (quintptr{2} << kLevelShift) | static_cast<quintptr>(w.category));
    if (w.level == 2) {
        int row = w.child;
        if (auto it = children_.find(childKey(w.category, w.detail)); it != children_.end())
            row = static_cast<int>(std::find(it->second.begin(), it->second.end(), w.child) -
                                   it->second.begin());
        return createIndex(row, column,
                           (quintptr{3} << kLevelShift) |
                               (static_cast<quintptr>(w.category) << kCatShift) |
                               static_cast<quintptr>(w.detail));
    }
    return {};
}

// Takes a stored position, not a row, and gives null outside the feature's categories.
CategoryInfo* ResultTreeModel::categoryAt(int position) const {
    if (!feature_ || position < 0 || position >= static_cast<int>(feature_->categoryInfo.size()))
        return nullptr;
    return feature_->categoryInfo[static_cast<size_t>(position)].get();
}

DetailInfo* ResultTreeModel::detailAt(int category, int position) const {
    CategoryInfo* c = categoryAt(category);
    if (!c || position < 0 || position >= static_cast<int>(c->details.size())) return nullptr;
    return c->details[static_cast<size_t>(position)].get();
}

// Level-2 records need no range check here: where() already checked the child row against the
// detail's children.
const DetailInfo* ResultTreeModel::recordAt(const QModelIndex& index) const {
    Where w = where(index);
    if (w.level < 1) return nullptr;
    DetailInfo* d = detailAt(w.category, w.detail);
    if (!d || w.level == 1) return d;
    return d->children[static_cast<size_t>(w.child)].get();
}

// The child's id is built from the parent's decoded positions: root children are categories,
// category children carry the category, record children carry category and detail.
QModelIndex ResultTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= columnCount() || row >= rowCount(parent)) return {};
    Where p = where(parent);
    if (p.level < 0) return createIndex(row, column, quintptr{1} << kLevelShift);
    if (p.level == 0)
        return createIndex(row, column,
                           (quintptr{2} << kLevelShift) | static_cast<quintptr>(p.category));
    if (p.level == 1)
        return createIndex(row, column,
                           (quintptr{3} << kLevelShift) |
                               (static_cast<quintptr>(p.category) << kCatShift) |
                               static_cast<quintptr>(p.detail));
    return {};
}

// Parents are always in column 0, as rowCount() only gives children there.
QModelIndex ResultTreeModel::parent(const QModelIndex& child) const {
    Where w = where(child);
    if (w.level == 1) return indexOf({0, w.category, -1, -1}, 0);
    if (w.level == 2) return indexOf({1, w.category, w.detail, -1}, 0);
    return {};
}

// Only column 0 has children, so views expand a node once rather than once per column.
int ResultTreeModel::rowCount(const QModelIndex& parent) const {
    if (!feature_) return 0;
    if (parent.isValid() && parent.column() != 0) return 0;
    if (!parent.isValid()) return static_cast<int>(categories_.size());
    Where p = where(parent);
    if (p.level == 0) {
        CategoryInfo* c = categoryAt(p.category);
        return c ? static_cast<int>(c->details.size()) : 0;
    }
    if (p.level == 1) {
        DetailInfo* d = detailAt(p.category, p.detail);
        return d ? static_cast<int>(d->children.size()) : 0;
    }
    return 0;
}

// Location is the last column, so the count is its index plus one.
int ResultTreeModel::columnCount(const QModelIndex&) const { return pathColumn() + 1; }

// The tool's own columns start at FirstExtra; any other column gives null.
const ResultColumn* ResultTreeModel::extraAt(int column) const {
    int k = column - FirstExtra;
    return k >= 0 && k < static_cast<int>(extra_.size()) ? &extra_[static_cast<size_t>(k)]
                                                         : nullptr;
}

// A tool's title wins unless it is empty.
QString ResultTreeModel::titleOf(const CategoryInfo& c) const {
    if (categoryTitle_) {
        QString t = categoryTitle_(c);
        if (!t.isEmpty()) return t;
    }
    return localizedText(c.title);  // a catalog title: a key of the string tables
}

// Categories keep their own state; records and children theirs; a missing node reads as unticked.
TickState ResultTreeModel::stateAt(const QModelIndex& index) const {
    Where w = where(index);
    if (w.level == 0) {
        CategoryInfo* c = categoryAt(w.category);
        return c ? c->state : TickState::unticked;
    }
    const DetailInfo* d = recordAt(index);
    return d ? d->state : TickState::unticked;
}

// A cached null icon marks a failed decode, so the type icon is shown and the file is not read
// again. pending_ keeps a path from being queued twice while its decode runs.
QVariant ResultTreeModel::thumbnail(const QModelIndex& index, const DetailInfo& d) const {
    QString path = QString::fromStdString(d.url.path());
    if (QIcon* icon = thumbnails_.object(path)) return icon->isNull() ? iconFor(d) : *icon;
    if (!pending_.contains(path)) {
        pending_.insert(path);
        auto alive = alive_;
        auto* self = const_cast<ResultTreeModel*>(this);
        // A persistent index follows the record through re-sorts, so the repaint reaches its
        // current row.
        QPersistentModelIndex at(index.siblingAtColumn(Name));
        int pixels = thumbnail_;
        // Decoded on the pool; the icon is made and stored on the interface thread.
        QThreadPool::globalInstance()->start([=] {
            QImageReader reader(path);
            reader.setAutoTransform(true);
            QSize full = reader.size();
            // The decoder scales while reading, keeping the aspect: a 4000 x 3000 picture at 128
            // pixels reads as 128 x 96. With no known size the full picture is read.
            if (full.isValid())
                reader.setScaledSize(full.scaled(pixels, pixels, Qt::KeepAspectRatio));
            QImage image = reader.read();
            // The icon is made and stored on the application's thread, queued there, never from
            // the pool thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [=] {
                    if (!*alive) return;
                    self->pending_.remove(path);
                    self->thumbnails_.insert(
                        path, new QIcon(image.isNull() ? QIcon() : QPixmap::fromImage(image)));
                    if (at.isValid()) emit self->dataChanged(at, at, {Qt::DecorationRole});
                },
                Qt::QueuedConnection);
        });
    }
    // The type icon stands in until the thumbnail arrives and dataChanged repaints it.
    return iconFor(d);
}

// Categories have no node, so a tool's cell is asked with a null record and no icon is drawn for
// them.
QVariant ResultTreeModel::data(const QModelIndex& index, int role) const {
    Where w = where(index);
    if (w.level < 0) return {};
    QString title, path;
    int64_t size = 0;
    bool sized = true;
    const DetailInfo* node = nullptr;
    CategoryInfo* category = categoryAt(w.category);
    if (!category) return {};
    if (w.level == 0) {
        title = titleOf(*category);
        if (categoryPath_) path = categoryPath_(*category);
        size = category->size;
    } else {
        node = recordAt(index);
        if (!node) return {};
        title = QString::fromStdString(node->title);
        path = pathOf(*node);
        if (path.isEmpty() && recordPlace_) path = recordPlace_(*node);
        size = node->size;
        // Records the tool calls unsized show an empty Size cell, but still sort by their size.
        sized = !unsized_ || !unsized_(*node);
    }
    switch (role) {
        case Qt::DisplayRole:
            if (index.column() == Name) return title;
            if (index.column() == Size) return sized ? humanBytes(size) : QString();
            if (index.column() == pathColumn()) return path;
            if (const ResultColumn* extra = extraAt(index.column()))
                return extra->cell(*category, node).text;
            return {};
        case Qt::CheckStateRole:
            return index.column() == Name ? QVariant(checkState(stateAt(index))) : QVariant();
        case Qt::DecorationRole:
            if (index.column() != Name || !node) return {};
            // Thumbnails are only for records directly under a category; their children get type
            // icons.
            if (thumbnail_ > 0 && w.level == 1) return thumbnail(index, *node);
            return iconFor(*node);
        case Qt::TextAlignmentRole:
            if (index.column() == Size) return int(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        case Qt::ToolTipRole:
            // The whole path: the Location column cuts long ones in their middle.
            return path.isEmpty() ? title : path;
        default:
            return {};
    }
}

// Persistent indexes are saved as positions before order() and rebuilt from them after, so
// expanded and selected nodes keep their records and columns.
void ResultTreeModel::sort(int column, Qt::SortOrder order) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Expanded and selected nodes keep their records, wherever those now sort.
    const QModelIndexList before = persistentIndexList();
    std::vector<Where> at;
    at.reserve(static_cast<size_t>(before.size()));
    for (const auto& i : before) at.push_back(where(i));
    sortColumn_ = column;
    sortOrder_ = order;
    this->order();
    QModelIndexList after;
    for (qsizetype k = 0; k < before.size(); ++k)
        after << indexOf(at[static_cast<size_t>(k)], before[k].column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// The next state comes from the current one, and updateSelection() gets -1 for the levels the
// click did not reach.
void ResultTreeModel::click(const QModelIndex& index) {
    Where w = where(index);
    if (w.level < 0 || !feature_) return;
    TickState next = stateAfterClick(stateAt(index));
    updateSelection(*feature_, next, w.category, w.level >= 1 ? w.detail : -1,
                    w.level == 2 ? w.child : -1, false, false);
    // After a category is ticked, details whose titles are in namedOnly_ are unticked again one by
    // one.
    if (w.level == 0 && next == TickState::ticked && !namedOnly_.isEmpty()) {
        const auto& details = feature_->categoryInfo[static_cast<size_t>(w.category)]->details;
        for (size_t d = 0; d < details.size(); ++d)
            if (namedOnly_.contains(QString::fromStdString(details[d]->title)))
                updateSelection(*feature_, TickState::unticked, w.category, static_cast<int64_t>(d),
                                -1, false, false);
    }
    std::vector<int> changed{w.category};
    if (shared_) {
        // The records clicked may sit in other categories too: their boxes follow.
        refreshCategoryStates(*feature_);
        changed.clear();
        for (size_t c = 0; c < feature_->categoryInfo.size(); ++c)
            changed.push_back(static_cast<int>(c));
    }
    // The rule may change the category, its details and their children: repaint them all.
    for (int position : changed) {
        QModelIndex cat = indexOf({0, position, -1, -1}, 0);
        if (!cat.isValid()) continue;
        emit dataChanged(cat, cat, {Qt::CheckStateRole});
        int rows = rowCount(cat);
        if (rows > 0)
            emit dataChanged(this->index(0, 0, cat), this->index(rows - 1, 0, cat),
                             {Qt::CheckStateRole});
    }
    // A clicked record or child also repaints the children of its record, which the category loop
    // above does not reach.
    if (w.level >= 1) {
        QModelIndex det = indexOf({1, w.category, w.detail, -1}, 0);
        int kids = rowCount(det);
        if (kids > 0)
            emit dataChanged(this->index(0, 0, det), this->index(kids - 1, 0, det),
                             {Qt::CheckStateRole});
    }
    emit selectionChanged();
}

// The value the view sends is ignored: any check change is a click, and the tick rules decide the
// new state.
bool ResultTreeModel::setData(const QModelIndex& index, const QVariant&, int role) {
    if (role != Qt::CheckStateRole || index.column() != Name) return false;
    click(index);
    return true;
}

// Only the Name column is checkable; every valid cell can be selected.
Qt::ItemFlags ResultTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == Name) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant ResultTreeModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section == Name) return tr("Name");
    if (section == Size) return tr("Size");
    if (section == pathColumn()) return tr("Location");
    // A tool's header is translated at each call, so it follows a change of language too.
    if (const ResultColumn* extra = extraAt(section)) return tr(extra->header);
    return {};
}

}  // namespace clarimond::desktop
