#include "dialogs/review_model.h"

#include <QColor>
#include <QFileInfo>

using review::ApplyStatus;
using review::PlanStatus;
using review::ReviewRow;

namespace {

const QColor kFailedColor(QStringLiteral("#f44336"));
const QColor kNumberedColor(QStringLiteral("#e65100"));
const QColor kDoneColor(QStringLiteral("#2e7d32"));
const QColor kEditedColor(QStringLiteral("#1976D2"));
const QColor kMutedColor(QStringLiteral("#999999"));
const QColor kLowConfidenceBackground(QStringLiteral("#fff3e0"));

QString textsLine(const QStringList& texts)
{
    QStringList parts;
    for (const QString& t : texts)
        parts.append(QString(t).replace(QLatin1Char('\n'), QStringLiteral(" ⏎ ")));
    return parts.join(QStringLiteral(" | "));
}

bool hasName(const ReviewRow& row)
{
    return !row.wanted_name.isEmpty();
}

// What a later change compares to tell which rows it touched.
struct RowState {
    PlanStatus status;
    QString newPath;
    QString wanted;
    bool ticked;
    bool operator==(const RowState&) const = default;
};

RowState stateOf(const ReviewRow& row)
{
    return {row.status, row.new_path, row.wanted_name, row.ticked};
}

}  // namespace

ReviewModel::ReviewModel(QObject* parent) : QAbstractTableModel(parent) {}

void ReviewModel::setTable(const review::ReviewTable& table)
{
    beginResetModel();
    m_table = table;
    m_results.clear();
    endResetModel();
    emit planChanged();
}

int ReviewModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_table.size());
}

int ReviewModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString ReviewModel::statusText(int row) const
{
    const ReviewRow& r = m_table.row(row);
    if (isApplied()) {
        const review::ApplyResult& result = m_results.at(row);
        switch (result.status) {
        case ApplyStatus::Renamed:
            return QStringLiteral("已改名");
        case ApplyStatus::Numbered:
            return result.differs_from_review ? QStringLiteral("核对后名称被占用，已编号") : QStringLiteral("已编号");
        case ApplyStatus::Unchanged:
            return QStringLiteral("名称未变");
        case ApplyStatus::Failed:
            return QStringLiteral("失败: %1").arg(result.reason);
        case ApplyStatus::Skipped:
            return r.status == PlanStatus::Failed ? QStringLiteral("失败: %1").arg(r.reason) : QStringLiteral("未改名");
        }
    }
    QString text;
    switch (r.status) {
    case PlanStatus::Rename:
        text = QStringLiteral("将改名");
        break;
    case PlanStatus::Unchanged:
        text = QStringLiteral("名称不变");
        break;
    case PlanStatus::Numbered:
        text = QStringLiteral("名称已被占用，将编号");
        break;
    case PlanStatus::Failed:
        text = QStringLiteral("失败: %1").arg(r.reason);
        break;
    case PlanStatus::Unticked:
        text = QStringLiteral("未勾选，不改名");
        break;
    }
    if (r.edited())
        text += QStringLiteral("（已手动修改）");
    else if (r.low_confidence)
        text += QStringLiteral("（置信度低，请核对）");
    return text;
}

QString ReviewModel::pathAt(int row) const
{
    return m_table.row(row).reading.path;
}

QVariant ReviewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ReviewRow& r = m_table.row(index.row());
    const int column = index.column();

    if (role == LowConfidenceRole)
        return r.low_confidence;
    if (role == Qt::BackgroundRole)
        return r.low_confidence ? QVariant(kLowConfidenceBackground) : QVariant();

    switch (column) {
    case TickColumn:
        if (role == Qt::CheckStateRole)
            return r.ticked && hasName(r) ? Qt::Checked : Qt::Unchecked;
        if (role == SortRole)
            return r.ticked && hasName(r) ? 1 : 0;
        break;
    case FileColumn:
        if (role == Qt::DisplayRole || role == SortRole)
            return isApplied() ? QFileInfo(m_results.at(index.row()).old_path).fileName() : r.current_name();
        if (role == Qt::ToolTipRole)
            return isApplied() ? m_results.at(index.row()).old_path : r.reading.path;
        break;
    case NewNameColumn:
        if (isApplied()) {
            const review::ApplyResult& result = m_results.at(index.row());
            const bool moved = result.status != ApplyStatus::Skipped && result.status != ApplyStatus::Failed;
            if (role == Qt::DisplayRole || role == SortRole)
                return moved ? QFileInfo(result.new_path).fileName() : QString();
            if (role == Qt::ToolTipRole && moved)
                return result.new_path;
            break;
        }
        if (role == Qt::DisplayRole || role == SortRole) {
            if (r.status == PlanStatus::Unticked)
                return r.wanted_name;
            return hasName(r) ? r.new_name() : QString();
        }
        if (role == Qt::EditRole)
            return r.status == PlanStatus::Unticked || !hasName(r) ? r.wanted_name : r.new_name();
        if (role == Qt::ToolTipRole && hasName(r))
            return r.status == PlanStatus::Numbered ? QStringLiteral("“%1”已被占用").arg(r.wanted_name) : r.new_path;
        if (role == Qt::ForegroundRole) {
            if (r.status == PlanStatus::Unticked)
                return kMutedColor;
            if (r.status == PlanStatus::Numbered)
                return kNumberedColor;
            if (r.edited())
                return kEditedColor;
        }
        break;
    case StatusColumn:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return statusText(index.row());
        if (role == SortRole)
            return isApplied() ? static_cast<int>(m_results.at(index.row()).status) : static_cast<int>(r.status);
        if (role == Qt::ForegroundRole) {
            const bool failed = isApplied()
                ? m_results.at(index.row()).status == ApplyStatus::Failed || r.status == PlanStatus::Failed
                : r.status == PlanStatus::Failed;
            if (failed)
                return kFailedColor;
            if (isApplied() ? m_results.at(index.row()).status == ApplyStatus::Numbered
                            : r.status == PlanStatus::Numbered)
                return kNumberedColor;
            if (isApplied() && m_results.at(index.row()).status == ApplyStatus::Renamed)
                return kDoneColor;
            if (r.status == PlanStatus::Unticked)
                return kMutedColor;
        }
        break;
    case TextsColumn:
        if (role == Qt::DisplayRole || role == SortRole)
            return textsLine(r.reading.texts);
        if (role == Qt::ToolTipRole)
            return r.reading.texts.join(QStringLiteral("\n"));
        break;
    case ConfidenceColumn:
        if (role == Qt::DisplayRole)
            return r.reading.read_failed ? QStringLiteral("—") : QString::number(r.reading.confidence, 'f', 3);
        if (role == SortRole)
            return r.reading.read_failed ? -1.0 : r.reading.confidence;
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        if (role == Qt::ForegroundRole && r.low_confidence)
            return kNumberedColor;
        if (role == Qt::ToolTipRole && r.low_confidence)
            return QStringLiteral("识别置信度低，文字可能有误");
        break;
    default:
        break;
    }
    return {};
}

template <typename Change>
void ReviewModel::changeTable(Change change)
{
    QList<RowState> before;
    before.reserve(m_table.size());
    for (const ReviewRow& r : m_table.rows())
        before.append(stateOf(r));
    change();
    // Only the rows whose plan moved are announced: a sorted proxy re-sorts what it is told.
    int first = -1;
    const int n = rowCount();
    for (int i = 0; i <= n; ++i) {
        const bool changed = i < n && !(stateOf(m_table.row(i)) == before.at(i));
        if (changed && first < 0)
            first = i;
        if (!changed && first >= 0) {
            emit dataChanged(index(first, 0), index(i - 1, ColumnCount - 1));
            first = -1;
        }
    }
    emit planChanged();
}

bool ReviewModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || isApplied() || m_applying)
        return false;
    const int row = index.row();
    if (index.column() == TickColumn && role == Qt::CheckStateRole) {
        const bool ticked = value.toInt() == Qt::Checked;
        changeTable([&] { m_table.set_ticked(row, ticked); });
        // The row's own cells change even when its plan does not (a failed row's tick).
        emit dataChanged(this->index(row, 0), this->index(row, ColumnCount - 1));
        return true;
    }
    if (index.column() == NewNameColumn && role == Qt::EditRole) {
        const QString typed = value.toString();
        if (typed == data(index, Qt::EditRole).toString())
            return true;  // the editor closed unchanged
        review::NameCheck check;
        changeTable([&] { check = m_table.edit_name(row, typed); });
        if (!check.ok) {
            emit editRefused(row, typed, check.message);
            return false;
        }
        emit dataChanged(this->index(row, 0), this->index(row, ColumnCount - 1));
        return true;
    }
    return false;
}

Qt::ItemFlags ReviewModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (isApplied() || m_applying)
        return f;
    const ReviewRow& r = m_table.row(index.row());
    if (index.column() == TickColumn && hasName(r))
        f |= Qt::ItemIsUserCheckable;
    if (index.column() == NewNameColumn)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant ReviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TickColumn:
        return QStringLiteral("改名");
    case FileColumn:
        return QStringLiteral("原文件名");
    case NewNameColumn:
        return QStringLiteral("新文件名");
    case StatusColumn:
        return QStringLiteral("状态");
    case TextsColumn:
        return QStringLiteral("识别文字");
    case ConfidenceColumn:
        return QStringLiteral("置信度");
    default:
        return {};
    }
}

void ReviewModel::setAllTicked(bool ticked)
{
    if (isApplied() || m_applying)
        return;
    changeTable([&] { m_table.set_all_ticked(ticked); });
}

void ReviewModel::resetName(int row)
{
    if (isApplied() || m_applying)
        return;
    changeTable([&] { m_table.reset_name(row); });
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

QList<review::ApplyResult> ReviewModel::apply(const review::ApplyProgress& progress, rename_core::Journal* journal)
{
    if (isApplied() || m_applying)
        return {};
    m_applying = true;
    const QList<review::ApplyResult> results = m_table.apply(progress, journal);
    m_applying = false;
    // Every row changes its look (results, nothing editable): one reset is cheaper than signals.
    beginResetModel();
    m_results = results;
    endResetModel();
    emit planChanged();
    return results;
}
