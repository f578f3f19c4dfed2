// A Qt item model over a feature's result tree itself (categories, details, children): it
// reads the shared records on every call and changes them only through the selection rule,
// so the window and the services never hold two copies.
#pragma once

#include <QAbstractItemModel>

#include "model/ResultTree.h"

namespace clarimond::desktop {

class ResultTreeModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    enum Column { Name, Size, Path, ColumnCount };
    static constexpr int SortRole = Qt::UserRole + 1;

    explicit ResultTreeModel(QObject* parent = nullptr);
    // Shows feature (null: nothing). Call after the records changed wholesale (a scan ended,
    // a clean compacted the tree).
    void setFeature(FeatureInfoPtr feature);
    const FeatureInfoPtr& feature() const { return feature_; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    // The state of the node at index: 1 ticked, 0 unticked, -1 partly ticked.
    int64_t stateAt(const QModelIndex& index) const;
    // A click on the node's box, by the tree's selection rule.
    void click(const QModelIndex& index);

  signals:
    void selectionChanged();

  private:
    struct Where {
        int level = -1;  // 0 category, 1 detail, 2 child
        int category = -1, detail = -1, child = -1;
    };
    Where where(const QModelIndex& index) const;
    CategoryInfo* categoryAt(int row) const;
    DetailInfo* detailAt(int category, int row) const;

    FeatureInfoPtr feature_;
};

}  // namespace clarimond::desktop
