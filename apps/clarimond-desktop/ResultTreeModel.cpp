#include "ResultTreeModel.h"

#include <QIcon>
#include <QMimeDatabase>

#include "Format.h"

namespace clarimond::desktop {

namespace {
// internalId: the level in the top bits and the parent's positions below, so an index names
// its node without any copy of the tree.
constexpr quintptr kLevelShift = 60;
constexpr quintptr kCatShift = 36;
constexpr quintptr kMask36 = (quintptr{1} << 36) - 1;
constexpr quintptr kMask24 = (quintptr{1} << 24) - 1;

Qt::CheckState checkState(int64_t state) {
    return state == 1 ? Qt::Checked : state == 0 ? Qt::Unchecked : Qt::PartiallyChecked;
}

QIcon iconFor(const DetailInfo& d) {
    static QMimeDatabase db;
    if (d.kind == DetailKind::Folder) return QIcon::fromTheme("folder");
    QMimeType t =
        db.mimeTypeForFile(QString::fromStdString(d.url.path()), QMimeDatabase::MatchExtension);
    return QIcon::fromTheme(t.iconName(), QIcon::fromTheme(t.genericIconName()));
}
}  // namespace

ResultTreeModel::ResultTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void ResultTreeModel::setFeature(FeatureInfoPtr feature) {
    beginResetModel();
    feature_ = std::move(feature);
    endResetModel();
    emit selectionChanged();
}

ResultTreeModel::Where ResultTreeModel::where(const QModelIndex& index) const {
    Where w;
    if (!index.isValid()) return w;
    quintptr id = index.internalId();
    w.level = static_cast<int>(id >> kLevelShift) - 1;
    if (w.level == 0) {
        w.category = index.row();
    } else if (w.level == 1) {
        w.category = static_cast<int>(id & kMask24);
        w.detail = index.row();
    } else if (w.level == 2) {
        w.category = static_cast<int>((id >> kCatShift) & kMask24);
        w.detail = static_cast<int>(id & kMask36);
        w.child = index.row();
    }
    return w;
}

CategoryInfo* ResultTreeModel::categoryAt(int row) const {
    if (!feature_ || row < 0 || row >= static_cast<int>(feature_->categoryInfo.size()))
        return nullptr;
    return feature_->categoryInfo[static_cast<size_t>(row)].get();
}

DetailInfo* ResultTreeModel::detailAt(int category, int row) const {
    CategoryInfo* c = categoryAt(category);
    if (!c || row < 0 || row >= static_cast<int>(c->details.size())) return nullptr;
    return c->details[static_cast<size_t>(row)].get();
}

QModelIndex ResultTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= ColumnCount || row >= rowCount(parent)) return {};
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

QModelIndex ResultTreeModel::parent(const QModelIndex& child) const {
    Where w = where(child);
    if (w.level == 1) return index(w.category, 0, {});
    if (w.level == 2) return index(w.detail, 0, index(w.category, 0, {}));
    return {};
}

int ResultTreeModel::rowCount(const QModelIndex& parent) const {
    if (!feature_) return 0;
    if (parent.isValid() && parent.column() != 0) return 0;
    Where p = where(parent);
    if (p.level < 0) return static_cast<int>(feature_->categoryInfo.size());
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

int ResultTreeModel::columnCount(const QModelIndex&) const { return ColumnCount; }

int64_t ResultTreeModel::stateAt(const QModelIndex& index) const {
    Where w = where(index);
    if (w.level == 0) {
        CategoryInfo* c = categoryAt(w.category);
        return c ? c->state : 0;
    }
    DetailInfo* d = detailAt(w.category, w.detail);
    if (!d) return 0;
    if (w.level == 1) return d->state;
    if (w.child < 0 || w.child >= static_cast<int>(d->children.size())) return 0;
    return d->children[static_cast<size_t>(w.child)]->state;
}

QVariant ResultTreeModel::data(const QModelIndex& index, int role) const {
    Where w = where(index);
    if (w.level < 0) return {};
    QString title, path;
    int64_t size = 0;
    const DetailInfo* node = nullptr;
    if (w.level == 0) {
        CategoryInfo* c = categoryAt(w.category);
        if (!c) return {};
        title = localizedText(c->title);  // a catalog title: a key of the string tables
        size = c->size;
    } else {
        DetailInfo* d = detailAt(w.category, w.detail);
        if (!d) return {};
        node = d;
        if (w.level == 2) {
            if (w.child >= static_cast<int>(d->children.size())) return {};
            node = d->children[static_cast<size_t>(w.child)].get();
        }
        title = QString::fromStdString(node->title);
        path = QString::fromStdString(node->url.path());
        size = node->size;
    }
    switch (role) {
        case Qt::DisplayRole:
            if (index.column() == Name) return title;
            if (index.column() == Size) return humanBytes(size);
            if (index.column() == Path) return path;
            return {};
        case SortRole:
            if (index.column() == Size) return QVariant::fromValue<qlonglong>(size);
            return index.column() == Name ? title : path;
        case Qt::CheckStateRole:
            return index.column() == Name ? QVariant(checkState(stateAt(index))) : QVariant();
        case Qt::DecorationRole:
            if (index.column() != Name || !node) return {};
            return iconFor(*node);
        case Qt::TextAlignmentRole:
            if (index.column() == Size) return int(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        case Qt::ToolTipRole:
            return path.isEmpty() ? title : path;
        default:
            return {};
    }
}

void ResultTreeModel::click(const QModelIndex& index) {
    Where w = where(index);
    if (w.level < 0 || !feature_) return;
    int64_t next = stateAfterClick(stateAt(index));
    updateSelection(*feature_, next, w.category, w.level >= 1 ? w.detail : -1,
                    w.level == 2 ? w.child : -1, false, false);
    // The rule may change the category, its details and their children: repaint them all.
    QModelIndex cat = this->index(w.category, 0, {});
    emit dataChanged(cat, cat, {Qt::CheckStateRole});
    int rows = rowCount(cat);
    if (rows > 0) {
        emit dataChanged(this->index(0, 0, cat), this->index(rows - 1, 0, cat),
                         {Qt::CheckStateRole});
        if (w.level >= 1) {
            QModelIndex det = this->index(w.detail, 0, cat);
            int kids = rowCount(det);
            if (kids > 0)
                emit dataChanged(this->index(0, 0, det), this->index(kids - 1, 0, det),
                                 {Qt::CheckStateRole});
        }
    }
    emit selectionChanged();
}

bool ResultTreeModel::setData(const QModelIndex& index, const QVariant&, int role) {
    if (role != Qt::CheckStateRole || index.column() != Name) return false;
    click(index);
    return true;
}

Qt::ItemFlags ResultTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == Name) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant ResultTreeModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case Name:
            return tr("Name");
        case Size:
            return tr("Size");
        case Path:
            return tr("Location");
        default:
            return {};
    }
}

}  // namespace clarimond::desktop
