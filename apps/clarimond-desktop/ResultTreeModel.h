// A Qt item model over a feature's result tree itself (categories, details, children): it
// reads the shared records on every call and changes them only through the selection rule,
// so the window and the services never hold two copies.
//
// Sorting and the hidden categories live here, as row orders over the records' positions: a
// proxy model would map every one of a large tree's rows on each change, which takes seconds
// for a few hundred thousand entries.
#pragma once

#include <QAbstractItemModel>
#include <QCache>
#include <QIcon>
#include <QSet>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "model/ResultTree.h"

namespace clarimond::desktop {

// One cell of a column a tool adds: its text and the value the column sorts by.
struct ColumnCell {
    QString text;
    double order = 0;  // equal orders sort by text
};

// A column a tool adds between Size and Location (dates, picture dimensions, versions).
struct ResultColumn {
    const char* header = "";  // a key of the string tables
    // The cell of a category (record null) or of one of its records.
    std::function<ColumnCell(const CategoryInfo&, const DetailInfo*)> cell = {};
    // A text as wide as the column's widest (unset: none): the column is made that wide, also
    // for rows not yet opened.
    std::function<QString()> widest = {};
};

// A record's modification date, for a date column (empty when unknown).
ColumnCell dateCell(const Date& date);
// A date as wide as dates get in the current language, for ResultColumn::widest.
QString widestDate();

class ResultTreeModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    // The tool's own columns follow Size; Location (pathColumn()) is the last.
    enum Column { Name, Size, FirstExtra };

    explicit ResultTreeModel(QObject* parent = nullptr);
    ~ResultTreeModel() override;

    // Top-level categories with these titles (catalog keys) are not shown: they repeat others.
    void setHiddenTitles(QSet<QString> titles) { hidden_ = std::move(titles); }
    // Set when one record may sit in several categories: a click then re-derives them all.
    void setSharedRecords(bool shared) { shared_ = shared; }
    // Details with these titles are ticked only by their own box (or their records'): ticking
    // their category leaves them unticked.
    void setTickedOnlyByName(QSet<QString> titles) { namedOnly_ = std::move(titles); }
    // Set to show pictures as thumbnails of this many pixels, decoded off the interface thread.
    void setThumbnailSize(int pixels) { thumbnail_ = pixels; }
    // The tool's columns (set before any feature is shown).
    void setExtraColumns(std::vector<ResultColumn> columns) { extra_ = std::move(columns); }
    // What a category is called on screen, when not its catalog title, and the Location it
    // shows (nothing when unset).
    void setCategoryTitle(std::function<QString(const CategoryInfo&)> title,
                          std::function<QString(const CategoryInfo&)> path = {}) {
        categoryTitle_ = std::move(title);
        categoryPath_ = std::move(path);
    }
    // What the Location column shows of a record that is no file (a browser's row): unset or
    // empty, nothing.
    void setRecordPlace(std::function<QString(const DetailInfo&)> place) {
        recordPlace_ = std::move(place);
    }
    // Records whose size is no file's but an estimate of a row: their Size cell stays empty.
    void setUnsized(std::function<bool(const DetailInfo&)> unsized) {
        unsized_ = std::move(unsized);
    }
    int pathColumn() const { return FirstExtra + static_cast<int>(extra_.size()); }
    const ResultColumn* extraAt(int column) const;

    // Shows feature (null: nothing). Call after the records changed wholesale (a scan ended,
    // a clean compacted the tree).
    void setFeature(FeatureInfoPtr feature);
    const FeatureInfoPtr& feature() const { return feature_; }
    // The headers and the categories' titles again, in the language now in force.
    void retranslate();

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    // The tick state of the node at index.
    TickState stateAt(const QModelIndex& index) const;
    // A click on the node's box, by the tree's selection rule.
    void click(const QModelIndex& index);
    // The row of the category at this position of the records (invalid when hidden).
    QModelIndex categoryIndex(int position) const { return indexOf({0, position, -1, -1}, 0); }
    // The record at index (null for a category).
    const DetailInfo* recordAt(const QModelIndex& index) const;
    // Thumbnails decoded so far (for tests).
    int thumbnailsReady() const { return thumbnails_.size(); }

  signals:
    void selectionChanged();

  private:
    // A node by its positions in the records (not its rows on screen).
    struct Where {
        int level = -1;  // 0 category, 1 detail, 2 child
        int category = -1, detail = -1, child = -1;
    };
    Where where(const QModelIndex& index) const;
    QModelIndex indexOf(const Where& w, int column) const;
    CategoryInfo* categoryAt(int position) const;
    DetailInfo* detailAt(int category, int position) const;
    int detailPosition(int category, int row) const;
    int detailRow(int category, int position) const;
    int childPosition(int category, int detail, int row) const;
    void order();  // computes the row orders for sortColumn_ and sortOrder_
    QVariant thumbnail(const QModelIndex& index, const DetailInfo& d) const;
    QString titleOf(const CategoryInfo& c) const;

    FeatureInfoPtr feature_;
    QSet<QString> hidden_;
    QSet<QString> namedOnly_;
    bool shared_ = false;
    int thumbnail_ = 0;
    std::vector<ResultColumn> extra_;
    std::function<QString(const CategoryInfo&)> categoryTitle_;
    std::function<QString(const CategoryInfo&)> categoryPath_;
    std::function<bool(const DetailInfo&)> unsized_;
    std::function<QString(const DetailInfo&)> recordPlace_;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    std::vector<int> categories_;               // row -> category position
    std::vector<int> categoryRow_;              // category position -> row, -1 when hidden
    std::vector<std::vector<int>> details_;     // per category: row -> position (empty: as stored)
    std::vector<std::vector<int>> detailRows_;  // per category: position -> row
    std::unordered_map<uint64_t, std::vector<int>> children_;  // (category, detail) -> order

    mutable QCache<QString, QIcon> thumbnails_;
    mutable QSet<QString> pending_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace clarimond::desktop
