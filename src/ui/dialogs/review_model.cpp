/*
 * Presents a review table as a Qt table model and passes the user's changes on to it. Each row is
 * one file: fixed columns come first, then two columns per region, one for the text and one for
 * how it was read. Changes run through changeTable(), which compares the rows before and after and
 * announces those that moved. Applying goes beginApply, applyNext until it returns false or the
 * caller stops, then finishApply; from then on cells are filled from the results, matched to the
 * table by row number. The filter model at the end can narrow the view to rows that need checking.
 */
#include "dialogs/review_model.h"

#include "naming/region_check.h"

#include <QColor>
#include <QFileInfo>
#include <algorithm>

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
// The box a region's picture is fitted into in the table.
constexpr QSize kCropBox(180, 36);

// Works on a copy, since replace() changes the string it is called on. "A\nB" becomes "A ⏎ B",
// which keeps the table's rows to one line while the break stays visible.
QString oneLine(const QString& text)
{
    return QString(text).replace(QLatin1Char('\n'), QStringLiteral(" ⏎ "));
}

QString sourceWords(TextSource source)
{
    return source == TextSource::Ocr ? QStringLiteral("OCR") : QStringLiteral("文字层");
}

// A region read by OCR below the threshold, or whose text does not fit its pattern.
bool doubtful(const RegionResult& region)
{
    // A confidence equal to the threshold still passes. Text that was not read by OCR is judged by
    // its pattern alone.
    return (region.source == TextSource::Ocr && region.confidence < LOW_CONFIDENCE_THRESHOLD)
        || region.pattern == PatternOutcome::Failed;
}

// A row without a wanted name cannot be ticked and shows an empty new name; the checks for that go
// through here.
bool hasName(const ReviewRow& row)
{
    return !row.wanted_name.isEmpty();
}

// What a later change compares to tell which rows it touched.
struct RowState {
    // These four fields are all that counts as a change. Whether a name was edited by hand is not
    // among them, so setData() and resetName() announce their own row separately.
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

// Replaces everything that belongs to the former table. The picture cache has to go as well: its
// keys are row numbers, which would now bring up another file's pictures.
void ReviewModel::setTable(const review::ReviewTable& table)
{
    beginResetModel();
    m_table = table;
    m_results.clear();
    m_cropCache.clear();
    // The widest row decides the number of region columns. With two names and one file that has
    // three texts there are three regions, and shorter rows leave the rest empty.
    m_regionCount = int(m_regionNames.size());
    for (const ReviewRow& r : m_table.rows())
        m_regionCount = std::max({m_regionCount, int(r.reading.texts.size()), int(r.reading.regions.size())});
    endResetModel();
    emit planChanged();
}

// The count can grow here but not shrink: with three regions read and two names given, the third
// keeps its columns under a numbered title. A reset is used because the number of columns may
// change.
void ReviewModel::setRegionNames(const QStringList& names)
{
    beginResetModel();
    m_regionNames = names;
    m_regionCount = std::max(m_regionCount, int(names.size()));
    endResetModel();
}

int ReviewModel::rowCount(const QModelIndex& parent) const
{
    // Cells have no children in a table, so a valid parent gives 0 here and in columnCount().
    return parent.isValid() ? 0 : static_cast<int>(m_table.size());
}

int ReviewModel::columnCount(const QModelIndex& parent) const
{
    // Each region takes two columns, so two regions add four after the fixed ones.
    return parent.isValid() ? 0 : FirstRegionColumn + 2 * m_regionCount;
}

QString ReviewModel::statusText(int row) const
{
    const ReviewRow& r = m_table.row(row);
    if (isApplied()) {
        // Relies on the results having one entry per table row in the same order; at() would fail
        // on a shorter list.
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
            // A skipped file gives the reason found while applying if there is one, then the
            // reason its plan had failed, and otherwise only that it was not renamed.
            if (!result.reason.isEmpty())
                return QStringLiteral("未改名: %1").arg(result.reason);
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
    // An edited name takes precedence over low confidence: once a person has typed the name, the
    // reminder to check the reading is dropped.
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

// Answers the roles that hold for the whole row first, then hands region columns to regionData(),
// then goes by fixed column. A cell and role without an answer falls through to the empty QVariant
// at the end.
QVariant ReviewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ReviewRow& r = m_table.row(index.row());
    const int column = index.column();

    // These two roles give the same answer in each column, so the filter can ask column 0.
    if (role == LowConfidenceRole)
        return r.low_confidence;
    if (role == NeedsCheckRole)
        return r.needs_check();
    if (role == Qt::BackgroundRole)
        return r.low_confidence ? QVariant(kLowConfidenceBackground) : QVariant();
    if (column >= FirstRegionColumn) {
        // An even offset is a region's text, an odd one its reading. Offset 3 gives region 1,
        // counted from 0, and its reading column.
        const int region = (column - FirstRegionColumn) / 2;
        return regionData(index.row(), region, (column - FirstRegionColumn) % 2 == 1, role);
    }

    switch (column) {
    case TickColumn:
        // A row can be ticked in the table and still have no name to take; it is shown unticked,
        // as it would not be renamed.
        if (role == Qt::CheckStateRole)
            return r.ticked && hasName(r) ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::AccessibleTextRole)
            return QStringLiteral("改名 %1").arg(r.current_name());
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
            // Skipped and failed files have no new name to show, so the cell stays empty. An
            // unchanged file does show its name.
            const bool moved = result.status != ApplyStatus::Skipped && result.status != ApplyStatus::Failed;
            if (role == Qt::DisplayRole || role == SortRole)
                return moved ? QFileInfo(result.new_path).fileName() : QString();
            if (role == Qt::ToolTipRole && moved)
                return result.new_path;
            break;
        }
        if (role == Qt::DisplayRole || role == SortRole) {
            // An unticked row shows the wanted name, in grey, so the user still sees what ticking
            // it would aim for; other rows show the name the plan settled on.
            if (r.status == PlanStatus::Unticked)
                return r.wanted_name;
            return hasName(r) ? r.new_name() : QString();
        }
        // Gives the same text as the display does. setData() compares what was typed with this
        // value, so the two have to agree or closing the editor would count as an edit.
        if (role == Qt::EditRole)
            return r.status == PlanStatus::Unticked || !hasName(r) ? r.wanted_name : r.new_name();
        if (role == Qt::ToolTipRole && hasName(r))
            return r.status == PlanStatus::Numbered ? QStringLiteral("“%1”已被占用").arg(r.wanted_name) : r.new_path;
        // The first match wins: grey for unticked, then orange for numbered, then blue for edited.
        // An edited name that had to be numbered is therefore orange.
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
            // A row whose plan had already failed stays red after the renames, although its result
            // may say only that it was skipped.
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
    case FlagsColumn:
        if (role == Qt::DisplayRole || role == SortRole || role == Qt::ToolTipRole) {
            // The turn is no flag (nothing to check), but a person comparing the picture wants it.
            QStringList words;
            if (!r.flags().isEmpty())
                words.append(flags_in_words(r.flags()));
            if (r.reading.turned != 0)
                words.append(QStringLiteral("已转正 %1°").arg(r.reading.turned));
            return words.join(QStringLiteral("；"));
        }
        if (role == Qt::ForegroundRole && !r.flags().isEmpty())
            return kNumberedColor;
        break;
    case ConfidenceColumn:
        // Three decimals are shown, so 0.8734 reads 0.873, while sorting uses the full value. A
        // failed read shows a dash, as it has no confidence worth reading.
        if (role == Qt::DisplayRole)
            return r.reading.read_failed ? QStringLiteral("—") : QString::number(r.reading.confidence, 'f', 3);
        // -1 puts failed reads together in front of confidences of 0 and above when sorting
        // upwards.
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

// Works in three steps: roles of the text column, roles that both columns of a region answer, then
// roles of the reading column. Moving the shared step below the others would cut the text column
// off from it.
QVariant ReviewModel::regionData(int rowIndex, int region, bool reading, int role) const
{
    const ReviewRow& row = m_table.row(rowIndex);
    const QList<RegionResult>& regions = row.reading.regions;
    const bool checked = region < regions.size();
    // Readings without checked regions (a failed read) still have their texts.
    const QString text = checked ? regions.at(region).text : row.reading.texts.value(region);
    if (!reading) {
        switch (role) {
        case Qt::DisplayRole:
        case SortRole:
            return oneLine(text);
        case Qt::DecorationRole: {
            const QPixmap pixmap = cropPixmap(rowIndex, region);
            return pixmap.isNull() ? QVariant() : QVariant(pixmap);
        }
        case Qt::ToolTipRole:
            // Where the text in use differs from what was read, the tooltip shows both, so the
            // change can be checked against the picture.
            if (checked && regions.at(region).read != text)
                return QStringLiteral("%1\n读出: %2").arg(text, regions.at(region).read);
            return text;
        default:
            break;
        }
    }
    // Everything below needs the region's result; a row without one for this region has no source,
    // confidence or pattern to give.
    if (!checked)
        return {};
    const RegionResult& result = regions.at(region);
    switch (role) {
    case SourceRole:
        return sourceWords(result.source);
    case RegionConfidenceRole:
        return result.confidence;
    case PatternRole:
        return pattern_outcome_words(result.pattern);
    default:
        break;
    }
    if (!reading)
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        // The confidence is added for OCR and the pattern if it has an outcome. OCR at 0.912
        // without a pattern gives "OCR · 0.912"; text from the text layer without one gives just
        // its source.
        QStringList parts{sourceWords(result.source)};
        if (result.source == TextSource::Ocr)
            parts.append(QString::number(result.confidence, 'f', 3));
        if (result.pattern != PatternOutcome::None)
            parts.append(pattern_outcome_words(result.pattern));
        return parts.join(QStringLiteral(" · "));
    }
    case SortRole:
        return result.confidence;
    case Qt::ForegroundRole:
        return doubtful(result) ? QVariant(kNumberedColor) : QVariant();
    default:
        return {};
    }
}

// Scales a picture when its cell is first painted and keeps the result, as views ask for the
// decoration on every repaint. Rows that are not shown cost nothing.
QPixmap ReviewModel::cropPixmap(int row, int region) const
{
    const QList<QImage>& crops = m_table.row(row).reading.crops;
    if (region >= crops.size() || crops.at(region).isNull())
        return {};
    // The row goes above the lowest 16 bits and the region into them: row 3, region 2 gives
    // 196610. Keys stay distinct as long as regions number fewer than 65536.
    const quint64 key = (quint64(row) << 16) | quint64(region);
    auto it = m_cropCache.constFind(key);
    if (it == m_cropCache.constEnd()) {
        QImage image = crops.at(region);
        // Pictures are only made smaller, with their proportions kept: 200x100 becomes 72x36,
        // limited by the height, while one that already fits stays as it is.
        if (image.width() > kCropBox.width() || image.height() > kCropBox.height())
            image = image.scaled(kCropBox, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        it = m_cropCache.insert(key, QPixmap::fromImage(image));
    }
    return *it;
}

// Runs a change on the table and reports its effect, which may reach beyond the row the user
// touched. The change must keep the number and order of the rows, because before and after are
// compared by position.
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
    // Neighbouring changed rows are announced as one range. The loop goes one step past the last
    // row so that a range reaching the end is closed too: with six rows and changes in 2, 3 and 5
    // it emits 2 to 3, then 5 at step 6.
    for (int i = 0; i <= n; ++i) {
        const bool changed = i < n && !(stateOf(m_table.row(i)) == before.at(i));
        if (changed && first < 0)
            first = i;
        if (!changed && first >= 0) {
            emit dataChanged(index(first, 0), index(i - 1, columnCount() - 1));
            first = -1;
        }
    }
    // Sent even if no row moved, and after the row signals, so listeners that count over the whole
    // table see its final state.
    emit planChanged();
}

// Takes ticks and names, and refuses both once the renames have begun. The result tells the view
// whether the value was accepted.
bool ReviewModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || isApplied() || isApplying())
        return false;
    const int row = index.row();
    if (index.column() == TickColumn && role == Qt::CheckStateRole) {
        const bool ticked = value.toInt() == Qt::Checked;
        changeTable([&] { m_table.set_ticked(row, ticked); });
        // The row's own cells change even when its plan does not (a failed row's tick).
        emit dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
        return true;
    }
    if (index.column() == NewNameColumn && role == Qt::EditRole) {
        const QString typed = value.toString();
        // Without this test, opening and closing the editor would hand the shown name to
        // edit_name() as if it had been typed.
        if (typed == data(index, Qt::EditRole).toString())
            return true;  // the editor closed unchanged
        review::NameCheck check;
        changeTable([&] { check = m_table.edit_name(row, typed); });
        // Returns before the signal below: the dialog hides its message when the new name column
        // changes, so that signal would wipe out the refusal just shown.
        if (!check.ok) {
            emit editRefused(row, typed, check.message);
            return false;
        }
        // Needed besides changeTable()'s own signals, because the mark for a manual edit can
        // change while the compared fields stay the same.
        emit dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
        return true;
    }
    return false;
}

// While the renames run and afterwards cells can only be selected, which matches the refusal in
// setData().
Qt::ItemFlags ReviewModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (isApplied() || isApplying())
        return f;
    const ReviewRow& r = m_table.row(index.row());
    // A row without a name has no usable tick box, but its name cell stays editable, so typing a
    // name is the way to bring it into the batch.
    if (index.column() == TickColumn && hasName(r))
        f |= Qt::ItemIsUserCheckable;
    if (index.column() == NewNameColumn)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant ReviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The base class numbers the rows from 1.
    if (orientation == Qt::Vertical)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role != Qt::DisplayRole)
        return {};
    if (section >= FirstRegionColumn) {
        const int region = (section - FirstRegionColumn) / 2;
        // value() gives an empty name for regions beyond the list. Region 1 is then titled 区域2,
        // and with a name "2. " followed by it.
        const QString name = m_regionNames.value(region);
        const QString title = name.isEmpty() ? QStringLiteral("区域%1").arg(region + 1)
                                             : QStringLiteral("%1. %2").arg(region + 1).arg(name);
        return (section - FirstRegionColumn) % 2 == 0 ? title : QStringLiteral("来源 · 置信度 · 模式");
    }
    switch (section) {
    case TickColumn:
        return QStringLiteral("改名");
    case FileColumn:
        return QStringLiteral("原文件名");
    case NewNameColumn:
        return QStringLiteral("新文件名");
    case StatusColumn:
        return QStringLiteral("状态");
    case FlagsColumn:
        return QStringLiteral("需核对");
    case ConfidenceColumn:
        return QStringLiteral("置信度");
    default:
        return {};
    }
}

// Acts on the whole table, so rows hidden by the filter are ticked or unticked too.
void ReviewModel::setAllTicked(bool ticked)
{
    if (isApplied() || isApplying())
        return;
    changeTable([&] { m_table.set_all_ticked(ticked); });
}

// `row` is a source row. It is announced on top of changeTable()'s signals because dropping the
// manual edit changes the row's look even where its plan stays the same.
void ReviewModel::resetName(int row)
{
    if (isApplied() || isApplying())
        return;
    changeTable([&] { m_table.reset_name(row); });
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// No extra signal here: rows whose plan came out the same are left alone, which spares a sorted
// view needless work.
void ReviewModel::refresh()
{
    if (isApplied() || isApplying())
        return;
    changeTable([&] { m_table.refresh(); });
}

// Returns an empty report, with nothing taken, once the renames have begun. The whole import is
// one change, so listeners get one planChanged for it.
rename_plan::ImportReport ReviewModel::importPlan(const rename_plan::Plan& plan)
{
    rename_plan::ImportReport report;
    if (isApplied() || isApplying())
        return report;
    changeTable([&] { report = rename_plan::import_into_review(m_table, plan); });
    return report;
}

void ReviewModel::beginApply()
{
    if (isApplied() || isApplying())
        return;
    m_table.begin_apply();
}

// Sends no signals, so the rows keep their planned look until finishApply(); the caller shows
// progress by other means. False means that nothing is left to do.
bool ReviewModel::applyNext(rename_core::Journal* journal)
{
    return m_table.apply_next(journal);
}

// Also valid before the last file, when the user stops. If no apply is running it returns an empty
// list and leaves the model untouched.
QList<review::ApplyResult> ReviewModel::finishApply()
{
    if (!isApplying())
        return {};
    const QList<review::ApplyResult> results = m_table.end_apply();
    // Every row changes its look (results, nothing editable): one reset is cheaper than signals.
    beginResetModel();
    m_results = results;
    endResetModel();
    // Listeners now find the results in place, which is what turns the dialog's summary from plan
    // to outcome.
    emit planChanged();
    return results;
}

// Setting the same value again does nothing, which spares a new pass of the filter over all rows.
void ReviewFilterModel::setNeedsCheckOnly(bool on)
{
    if (on == m_needsCheckOnly)
        return;
    m_needsCheckOnly = on;
    invalidateFilter();
}

// Also asked again for rows the model announces as changed, so under this filter a corrected row
// can drop out of the view while the user is working.
bool ReviewFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!m_needsCheckOnly)
        return true;
    return sourceModel()->index(sourceRow, 0, sourceParent).data(ReviewModel::NeedsCheckRole).toBool();
}
