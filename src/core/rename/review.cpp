/*
 * Holds the table behind a batch rename: each reading becomes a row with a composed or typed name,
 * and a plan shows where its file would go before anything moves. The constructor composes the
 * names and hashes them into keys; a later name change refreshes that row's keys first, then
 * plan() runs place_file against a planned folder for the rows the change can reach. Applying
 * walks the rows in the same order through place_file without that folder, writes the new paths
 * back and plans everything again. Stepwise callers go begin_apply, apply_next while it returns
 * true, then end_apply.
 */
#include "rename/review.h"

#include "document/output_names.h"

#include "document/supported_files.h"
#include "naming/text_cleanup.h"
#include "rename/rename_core.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

namespace review {

QString ReviewRow::current_name() const
{
    return QFileInfo(reading.path).fileName();
}

QString ReviewRow::new_name() const
{
    return QFileInfo(new_path).fileName();
}

namespace {

// The first character of `name` that clean_filename would replace or drop; it is asked
// rather than copied so that an edit can never hold what a composed name cannot.
QString first_forbidden(const QString& name)
{
    for (QChar c : name) {
        // Between two letters, so that trimming plays no part.
        const QString probe = QLatin1Char('a') + QString(c) + QLatin1Char('a');
        if (clean_filename(probe) != probe)
            return QString(c);
    }
    return {};
}

// Lower-cased so that folders differing only in letter case compare equal, as file names do in
// check_edit.
QString folder_key(const QString& path)
{
    return QFileInfo(path).absolutePath().toLower();
}

constexpr qsizetype kMaxNameLength = 255;

}  // namespace

// An empty result means unchanged. Size and time must match exactly, to the millisecond, so a file
// rewritten at the same length is still reported, and a folder now standing at the path counts as
// modified.
QString changed_since(const QString& path, qint64 size, qint64 mtime_ms)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("文件不存在");
    if (!info.isFile() || info.size() != size
        || info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch() != mtime_ms)
        return QStringLiteral("文件在写出计划后已被修改");
    return {};
}

NameCheck check_file_name(const QString& typed, const QString& source_path)
{
    NameCheck check;
    // Surrounding blanks would be dropped by the naming and by Windows alike.
    const QString name = typed.trimmed();
    if (name.isEmpty()) {
        check.message = QStringLiteral("文件名不能为空");
        return check;
    }
    const QString bad = first_forbidden(name);
    if (!bad.isEmpty()) {
        // A control character would be invisible in the message or break its line, so only
        // printable characters are quoted back.
        const bool visible = bad.at(0).unicode() >= 0x20 && bad.at(0).unicode() != 0x7F;
        check.message = visible ? QStringLiteral("文件名不能包含字符“%1”（不可用: \\ / : * ? \" < > | '）").arg(bad)
                                : QStringLiteral("文件名不能包含换行或控制字符");
        return check;
    }
    // The remaining checks look at the name with its extension, since that is what reaches the
    // disk: with a ".pdf" source, 252 typed characters become 256 and are refused as too long.
    const QString file_name = final_file_name(name, lower_extension(source_path));
    if (file_name.endsWith(u'.')) {
        check.message = QStringLiteral("文件名不能以“.”结尾");
        return check;
    }
    if (is_device_name(file_name)) {
        check.message = QStringLiteral("“%1”是系统保留的名称").arg(file_name.section(u'.', 0, 0).trimmed());
        return check;
    }
    bool too_long = file_name.size() > kMaxNameLength;
#ifndef Q_OS_WIN
    // Most other file systems count bytes: a Chinese character takes three.
    too_long = too_long || file_name.toUtf8().size() > kMaxNameLength;
#endif
    if (too_long) {
        check.message = QStringLiteral("文件名过长（最多 %1 个字符）").arg(kMaxNameLength);
        return check;
    }
    check.ok = true;
    check.file_name = file_name;
    return check;
}

// "numbered" is added on request and not stored in the reading, so it disappears as soon as a new
// plan no longer numbers the row.
QStringList ReviewRow::flags() const
{
    return status == PlanStatus::Numbered ? with_numbered_flag(reading.flags) : reading.flags;
}

ReviewTable::ReviewTable(
    const QList<FileReading>& readings, const NamingOptions& options, double low_confidence_threshold)
{
    rows_.reserve(readings.size());
    for (const FileReading& reading : readings) {
        ReviewRow row;
        row.reading = reading;
        // NaN never passes: an unknown score is a doubtful one.
        row.low_confidence = !reading.read_failed && !(reading.confidence >= low_confidence_threshold);
        if (!reading.read_failed) {
            // The texts and options do not change during a review: the name is composed once.
            try {
                row.computed_name = rename_core::target_file_name(reading.path, reading.texts, options);
            } catch (const NamingError& e) {
                // A failed name does not drop the row: the reason is kept in name_failure,
                // computed_name stays empty, and the user can still type a name.
                const auto kind = e.kind() == NamingError::Kind::RuleCount ? rename_core::FailureKind::Other
                                                                           : rename_core::FailureKind::EmptyName;
                row.name_failure = rename_core::failure_reason(kind, e.message());
            } catch (const std::exception& e) {
                row.name_failure
                    = rename_core::failure_reason(rename_core::FailureKind::Other, QString::fromUtf8(e.what()));
            }
        } else {
            row.name_failure = reading.read_failure_reason.isEmpty()
                ? rename_core::failure_reason(rename_core::FailureKind::Other, {})
                : reading.read_failure_reason;
        }
        rows_.append(row);
    }
    // Keys need their final size before update_keys writes into them, and all must be filled
    // before the first plan, which compares every row with the others.
    keys_.resize(rows_.size());
    for (qsizetype i = 0; i < rows_.size(); ++i)
        update_keys(i);
    plan(-1);
}

namespace {

// `folder` is shared by the rows of one planning pass and carries what earlier rows were given, so
// rows have to be planned in table order, the order in which apply moves them.
void plan_row(ReviewRow& row, rename_core::PlannedFolder& folder)
{
    row.wanted_name = row.edited() ? row.edited_name : row.computed_name;
    // Reset before the early returns, so that a failed or unticked row shows its present path and
    // not the target of an earlier plan.
    row.new_path = row.reading.path;
    row.reason.clear();
    // Tested before the tick: a row without a name is Failed even when it is unticked.
    if (row.wanted_name.isEmpty()) {
        row.status = PlanStatus::Failed;
        row.reason = row.name_failure.isEmpty() ? rename_core::failure_reason(rename_core::FailureKind::Other, {})
                                                : row.name_failure;
        return;
    }
    if (!row.ticked) {
        // The file stays where it is, which the disk already tells the plan.
        row.status = PlanStatus::Unticked;
        return;
    }
    try {
        row.new_path = rename_core::place_file(row.reading.path, row.wanted_name, &folder).new_path;
    } catch (const rename_core::RenameError& e) {
        row.status = PlanStatus::Failed;
        row.reason = rename_core::failed_outcome(e).reason;
        return;
    }
    // The path is compared first. If "a_1.pdf" asks for "a.pdf", which is taken, and place_file
    // hands back its own path, the row is Unchanged although the name differs from the wanted one.
    if (row.new_path == row.reading.path)
        row.status = PlanStatus::Unchanged;
    else if (row.new_name() != row.wanted_name)
        row.status = PlanStatus::Numbered;
    else
        row.status = PlanStatus::Rename;
}

// `name` without one "_N" before its extension (the name it is a numbered form of), or "".
QString unnumbered(const QString& name)
{
    // "a_12.pdf": the dot is at 4, the digits reach back to 2 and "_" stands at 1, which gives "a"
    // + ".pdf". Only one number comes off, so "a_1_2.pdf" gives "a_1.pdf".
    const qsizetype dot = name.lastIndexOf(u'.');
    const qsizetype end = dot < 0 ? name.size() : dot;
    qsizetype i = end;
    while (i > 0 && name.at(i - 1) >= u'0' && name.at(i - 1) <= u'9')
        --i;
    // No digits, nothing but digits, or no "_" before them: not a numbered form. The test for 0
    // also keeps at(i - 1) inside the name.
    if (i == end || i == 0 || name.at(i - 1) != u'_')
        return {};
    return name.left(i - 1) + name.mid(end);
}

}  // namespace

// Has to run after a change of the row's path or name and before plan(), which reads only the keys
// to decide who can meet whom. Ticking needs no call, as it changes neither.
void ReviewTable::update_keys(qsizetype i)
{
    const ReviewRow& row = rows_.at(i);
    RowKeys& k = keys_[i];
    const QString want = row.edited() ? row.edited_name : row.computed_name;
    const QString ext = lower_extension(row.reading.path);
    // Without an extension the numbered forms are not "{stem}_N.ext".
    k.usable = !ext.isEmpty() && (want.isEmpty() || want.toLower().endsWith(ext));
    const QString folder = QDir::cleanPath(QFileInfo(row.reading.path).absolutePath()).toLower() + u'/';
    auto key = [&folder](const QString& name) { return qHash(folder + name.toLower()); };
    k.touched.clear();
    // The present name counts as well as the wanted one, because another row may ask for a name
    // this file still occupies. "b_2.pdf" asking for "a.pdf" touches "b_2.pdf", "b.pdf" and
    // "a.pdf".
    for (const QString& name : {row.current_name(), want}) {
        if (name.isEmpty())
            continue;
        k.touched.append(key(name));
        const QString base = unnumbered(name);
        if (!base.isEmpty())
            k.touched.append(key(base));
    }
    // Each key may count once per row: a file that already carries its wanted name would otherwise
    // touch it twice, and rows_alone would take the row for two.
    std::sort(k.touched.begin(), k.touched.end());
    k.touched.erase(std::unique(k.touched.begin(), k.touched.end()), k.touched.end());
    k.wants = !want.isEmpty();
    k.wanted = k.wants ? key(want) : 0;
}

// Two rows meet in a plan only when one asks for a name that the other carries, asks for,
// or is a numbered form of (place_file tries the name, then "{stem}_N{ext}" in the file's
// folder). Letter case is ignored, which can only join more rows than needed.
QList<bool> ReviewTable::rows_alone() const
{
    const qsizetype n = rows_.size();
    QHash<size_t, int> wanted_count;
    QHash<size_t, int> touch_count;
    wanted_count.reserve(n);
    touch_count.reserve(2 * n);
    for (const RowKeys& k : keys_) {
        // A single unusable row makes the whole table count as connected, so every change then
        // plans all rows.
        if (!k.usable)
            return QList<bool>(n, false);
        for (const size_t key : k.touched)
            ++touch_count[key];
        if (k.wants)
            ++wanted_count[k.wanted];
    }
    QList<bool> alone(n, false);
    for (qsizetype i = 0; i < n; ++i) {
        const RowKeys& k = keys_.at(i);
        // The row touches its own wanted name, so a count of 1 means nobody else does. If "x.pdf"
        // wants "y.pdf" and "y_1.pdf" wants "z.pdf", the key of "y.pdf" is touched twice and the
        // first row is not alone.
        bool alone_here = !k.wants || touch_count.value(k.wanted) == 1;
        // The other direction: nobody else may want a name this row touches, its own wish being
        // subtracted. In the same example "y_1.pdf" touches "y.pdf", which the first row wants, so
        // it is not alone either.
        for (const size_t key : k.touched)
            alone_here = alone_here && wanted_count.value(key) - (k.wants && key == k.wanted ? 1 : 0) == 0;
        alone[i] = alone_here;
    }
    return alone;
}

// A row is skipped only if it is alone now and was alone in the last plan. One that has just
// become alone must be planned again, because its old result may still reflect the row it used to
// meet, such as a number it no longer needs.
void ReviewTable::plan(qsizetype changed)
{
    const QList<bool> alone = rows_alone();
    const bool all = changed < 0 || alone_.size() != rows_.size();
    rename_core::PlannedFolder folder;
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        // Rows left out are never asked about by the others: the folder needs no record of them.
        if (!all && i != changed && alone.at(i) && alone_.at(i))
            continue;
        plan_row(rows_[i], folder);
    }
    // Stored only after the loop, which still compares with the previous plan's answer.
    alone_ = alone;
}

// Compares with the planned targets of the other rows, so it relies on the plan being current. A
// ticked row that keeps its name blocks that name too; names held by unticked or failed rows are
// not refused here but left to place_file.
NameCheck ReviewTable::check_edit(qsizetype i, const QString& typed) const
{
    NameCheck check = check_file_name(typed, rows_.at(i).reading.path);
    if (!check.ok)
        return check;
    const QString folder = folder_key(rows_.at(i).reading.path);
    const QString wanted = check.file_name.toLower();
    for (qsizetype k = 0; k < rows_.size(); ++k) {
        const ReviewRow& other = rows_.at(k);
        if (k == i || other.status == PlanStatus::Failed || other.status == PlanStatus::Unticked)
            continue;
        // The cheap test first: most paths do not even end with the name.
        if (!other.new_path.endsWith(check.file_name, Qt::CaseInsensitive))
            continue;
        // The suffix test lets "xa.pdf" through for "a.pdf", so the whole name and the folder are
        // compared as well.
        if (other.new_name().toLower() == wanted && folder_key(other.new_path) == folder) {
            check.ok = false;
            check.message = QStringLiteral("与第 %1 行的新文件名“%2”重复").arg(k + 1).arg(other.new_name());
            check.file_name.clear();
            return check;
        }
    }
    return check;
}

// A refused name leaves the table untouched. An accepted one is stored even if it equals the
// computed name, so the row then counts as edited.
NameCheck ReviewTable::edit_name(qsizetype i, const QString& typed)
{
    const NameCheck check = check_edit(i, typed);
    if (check.ok) {
        rows_[i].edited_name = check.file_name;
        update_keys(i);
        plan(i);
    }
    return check;
}

void ReviewTable::reset_name(qsizetype i)
{
    if (!rows_.at(i).edited())
        return;
    rows_[i].edited_name.clear();
    update_keys(i);
    plan(i);
}

void ReviewTable::set_ticked(qsizetype i, bool ticked)
{
    if (rows_.at(i).ticked == ticked)
        return;
    rows_[i].ticked = ticked;
    plan(i);
}

void ReviewTable::set_all_ticked(bool ticked)
{
    for (ReviewRow& row : rows_)
        row.ticked = ticked;
    plan(-1);
}

// Row indexes must be valid; if a row is listed twice, the later entry wins. Planning waits until
// all names are in, since ticks may have changed anywhere in the table.
void ReviewTable::take_names(const QList<TakenName>& names)
{
    for (ReviewRow& row : rows_)
        row.ticked = false;
    for (const TakenName& n : names) {
        ReviewRow& row = rows_[n.row];
        row.ticked = true;
        row.edited_name = n.file_name == row.computed_name ? QString() : n.file_name;
        row.check_state = true;
        row.expected_size = n.size;
        row.expected_mtime_ms = n.mtime_ms;
        update_keys(n.row);
    }
    plan(-1);
}

qsizetype ReviewTable::count(PlanStatus status) const
{
    return std::count_if(rows_.begin(), rows_.end(), [status](const ReviewRow& r) { return r.status == status; });
}

qsizetype ReviewTable::low_confidence_count() const
{
    return std::count_if(rows_.begin(), rows_.end(), [](const ReviewRow& r) { return r.low_confidence; });
}

// When `progress` stops the loop, end_apply still runs, so the caller gets a result for every row
// and the table matches the files already moved.
QList<ApplyResult> ReviewTable::apply(const ApplyProgress& progress, rename_core::Journal* journal)
{
    begin_apply();
    while (apply_next(journal))
        if (progress && !progress(applying_->done, applying_->total))
            break;
    return end_apply();
}

// Starting again discards the state of an unfinished apply. The total uses the same test as
// apply_next and is counted once, so ticks and names should stay as they are until end_apply.
void ReviewTable::begin_apply()
{
    applying_.emplace();
    applying_->results.reserve(rows_.size());
    for (const ReviewRow& row : rows_)
        applying_->total += row.ticked && row.status != PlanStatus::Failed && row.status != PlanStatus::Unticked;
}

// One call handles one ticked row. Rows passed over on the way get their Skipped result without
// ending the call, so results stay in table order.
bool ReviewTable::apply_next(rename_core::Journal* journal)
{
    if (!applying_)
        return false;
    while (applying_->next < rows_.size()) {
        // Advanced before the work, and each path below appends one result, so the number of
        // results equals `next`; end_apply fills up from there.
        ReviewRow& row = rows_[applying_->next++];
        ApplyResult result;
        result.old_path = row.reading.path;
        result.new_path = row.reading.path;
        if (!row.ticked || row.status == PlanStatus::Failed || row.status == PlanStatus::Unticked) {
            applying_->results.append(result);
            continue;
        }
        ++applying_->done;
        if (row.check_state) {
            if (const QString changed = changed_since(row.reading.path, row.expected_size, row.expected_mtime_ms);
                !changed.isEmpty()) {
                // The status stays at its default, Skipped. The row still counts as done, so
                // progress can reach the total.
                result.reason = changed;
                applying_->results.append(result);
                return true;
            }
        }
        try {
            // Asks for the wanted name, not the planned path, so numbering follows the disk as it
            // is now. If the review showed "a_1.pdf" but "a.pdf" has been freed since, the file
            // gets "a.pdf": Renamed, with differs_from_review set.
            result.new_path = rename_core::place_file(row.reading.path, row.wanted_name, nullptr, journal).new_path;
            if (result.new_path == result.old_path)
                result.status = ApplyStatus::Unchanged;
            else if (QFileInfo(result.new_path).fileName() != row.wanted_name)
                result.status = ApplyStatus::Numbered;
            else
                result.status = ApplyStatus::Renamed;
            result.differs_from_review = result.new_path != row.new_path;
            // The row follows its file at once; its keys and plan catch up in end_apply.
            row.reading.path = result.new_path;
        } catch (const rename_core::RenameError& e) {
            result.status = ApplyStatus::Failed;
            result.reason = rename_core::failed_outcome(e).reason;
        }
        applying_->results.append(result);
        return true;
    }
    return false;
}

QList<ApplyResult> ReviewTable::end_apply()
{
    if (!applying_)
        return {};
    // Taken out before applying_ is reset, which would destroy them.
    QList<ApplyResult> results = std::move(applying_->results);
    // Rows after a stop are not attempted.
    for (qsizetype i = applying_->next; i < rows_.size(); ++i) {
        ApplyResult result;
        result.old_path = rows_[i].reading.path;
        result.new_path = rows_[i].reading.path;
        results.append(result);
    }
    applying_.reset();
    // Moved files carry new names, so the keys are rebuilt before the full plan reads them.
    for (qsizetype i = 0; i < rows_.size(); ++i)
        update_keys(i);
    plan(-1);
    return results;
}

}  // namespace review
