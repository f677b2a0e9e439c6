#pragma once
// The table of a review: one row per file with its tick, old and new name, plan status,
// region texts and read confidence; the new name is edited in place.
#include "rename/review.h"

#include <QAbstractTableModel>
#include <QList>

class ReviewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TickColumn, FileColumn, NewNameColumn, StatusColumn, TextsColumn, ConfidenceColumn, ColumnCount };
    // A value per cell that sorts as the column means it (numbers as numbers).
    static constexpr int SortRole = Qt::UserRole + 1;
    // True for a row whose read is below the confidence threshold.
    static constexpr int LowConfidenceRole = Qt::UserRole + 2;

    explicit ReviewModel(QObject* parent = nullptr);

    void setTable(const review::ReviewTable& table);
    const review::ReviewTable& table() const { return m_table; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // A new name that the table refuses leaves the row as it was and emits editRefused.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setAllTicked(bool ticked);
    void resetName(int row);

    // Renames the ticked files; afterwards the rows show their results and nothing is editable.
    QList<review::ApplyResult> apply(
        const review::ApplyProgress& progress = {}, rename_core::Journal* journal = nullptr);
    bool isApplied() const { return !m_results.isEmpty(); }
    const QList<review::ApplyResult>& results() const { return m_results; }

    // The status column's text of a row.
    QString statusText(int row) const;
    // The file a row stands for now (its new path once applied).
    QString pathAt(int row) const;

signals:
    // `typed` was not taken as the new name of `row` (source row) for `message`.
    void editRefused(int row, const QString& typed, const QString& message);
    // The plan of one or more rows changed (ticks, names, numbering, results).
    void planChanged();

private:
    // Runs `change` on the table and reports the rows whose plan it changed.
    template <typename Change>
    void changeTable(Change change);

    review::ReviewTable m_table;
    QList<review::ApplyResult> m_results;
    bool m_applying = false;  // the table is being applied: no change until it is done
};
