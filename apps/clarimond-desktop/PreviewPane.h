// What a clean would remove, entry by entry: every file and record with its size, the total,
// sortable by any column and filtered by what is typed. A flat table model under a sorting and
// filtering proxy; the rows are plain values, so a list of a few hundred thousand entries is
// replaced in one reset.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QWidget>
#include <vector>

class QLabel;
class QLineEdit;
class QTableView;

namespace clarimond::desktop {

struct PreviewRow {
    QString name;      // the file's or record's name
    QString location;  // its full path, or where the record lives
    int64_t size = 0;
    QString group;  // its category (already in the reader's language)
};

class PreviewModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { Name, Size, Group, Location, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;
    // Replaces the rows; they keep the order last asked for.
    void setRows(std::vector<PreviewRow> rows);
    const std::vector<PreviewRow>& rows() const { return rows_; }
    // Sorts the rows themselves, comparing their fields directly: at 200,000 rows a proxy's
    // sort through model indexes and variants takes seconds, this a few tens of milliseconds.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    // The headers follow the language.
    void retranslate() { emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1); }

  private:
    void order();
    std::vector<PreviewRow> rows_;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

// The filter looks at the name, the location and the category. Sorting is handed to the
// rows below, which the filter then keeps in their order.
class PreviewFilter : public QSortFilterProxyModel {
    Q_OBJECT
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setNeedle(const QString& text);
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

  private:
    QString needle_;
};

class PreviewPane : public QWidget {
    Q_OBJECT
  public:
    explicit PreviewPane(QWidget* parent = nullptr);
    void setRows(std::vector<PreviewRow> rows);

    PreviewModel* model() const { return model_; }
    PreviewFilter* proxy() const { return proxy_; }
    QTableView* view() const { return view_; }
    QLineEdit* filterField() const { return filter_; }
    // "N items, SIZE" of what the filter shows (and of all when it hides some).
    QString totalText() const;

  protected:
    void changeEvent(QEvent* e) override;

  private:
    void retranslate();
    void updateTotal();

    PreviewModel* model_;
    PreviewFilter* proxy_;
    QTableView* view_;
    QLineEdit* filter_;
    QLabel* title_;
    QLabel* total_;
    int64_t bytes_ = 0;
};

}  // namespace clarimond::desktop
