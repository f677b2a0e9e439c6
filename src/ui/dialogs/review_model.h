#pragma once
// The table of a review: one row per file with its tick, old and new name, plan status,
// the flags that ask for a check, the file's read confidence, then per region a picture of
// it as read with its text, and how it was read (source, confidence, pattern outcome); the
// new name is edited in place.
#include "rename/rename_plan.h"
#include "rename/review.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QSortFilterProxyModel>
#include <QStringList>

class ReviewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Two columns per region follow the fixed ones: regionColumn and readingColumn.
    enum Column {
        TickColumn,
        FileColumn,
        NewNameColumn,
        StatusColumn,
        FlagsColumn,
        ConfidenceColumn,
        FirstRegionColumn
    };
    // A value per cell that sorts as the column means it (numbers as numbers).
    static constexpr int SortRole = Qt::UserRole + 1;
    // True for a row whose read is below the confidence threshold.
    static constexpr int LowConfidenceRole = Qt::UserRole + 2;
    // True for a row a person should look at (ReviewRow::needs_check), on every cell.
    static constexpr int NeedsCheckRole = Qt::UserRole + 3;
    // A region's cells: "文字层" or "OCR", its lowest line score, its pattern outcome in words.
    static constexpr int SourceRole = Qt::UserRole + 4;
    static constexpr int RegionConfidenceRole = Qt::UserRole + 5;
    static constexpr int PatternRole = Qt::UserRole + 6;

    // The picture and text of region `region`, and the column that tells how it was read.
    static int regionColumn(int region) { return FirstRegionColumn + 2 * region; }
    static int readingColumn(int region) { return FirstRegionColumn + 2 * region + 1; }

    explicit ReviewModel(QObject* parent = nullptr);

    void setTable(const review::ReviewTable& table);
    const review::ReviewTable& table() const { return m_table; }
    // The names of the regions read, for the region columns' headers.
    void setRegionNames(const QStringList& names);
    int regionCount() const { return m_regionCount; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // A new name that the table refuses leaves the row as it was and emits editRefused.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setAllTicked(bool ticked);
    void resetName(int row);
    // Plans every row again against the disk as it is now; typed names stay.
    void refresh();
    // Takes the names of a plan file: its rows with a name are ticked with it, the others unticked.
    rename_plan::ImportReport importPlan(const rename_plan::Plan& plan);
    const QStringList& regionNames() const { return m_regionNames; }

    // Renames the ticked files one by one (beginApply, applyNext until false, finishApply);
    // meanwhile nothing can be edited, afterwards the rows show their results.
    void beginApply();
    bool applyNext(rename_core::Journal* journal);
    QList<review::ApplyResult> finishApply();
    bool isApplying() const { return m_table.is_applying(); }
    qsizetype appliedCount() const { return m_table.applied_count(); }
    qsizetype toApplyCount() const { return m_table.to_apply_count(); }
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

    QVariant regionData(int rowIndex, int region, bool reading, int role) const;
    QPixmap cropPixmap(int row, int region) const;

    review::ReviewTable m_table;
    QList<review::ApplyResult> m_results;
    int m_regionCount = 0;
    QStringList m_regionNames;
    // Crops scaled for the table, made when first shown.
    mutable QHash<quint64, QPixmap> m_cropCache;
};

// The review's rows as shown: sorted by the column clicked, and with "只看需核对" only the
// rows a person should look at.
class ReviewFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setNeedsCheckOnly(bool on);
    bool needsCheckOnly() const { return m_needsCheckOnly; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool m_needsCheckOnly = false;
};
