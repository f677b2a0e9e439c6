#include "rename/review.h"

#include "document/supported_files.h"
#include "naming/text_cleanup.h"
#include "rename/rename_core.h"

#include <QFileInfo>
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

// Windows keeps these for devices, with any extension: "CON.pdf" cannot be created.
bool is_device_name(const QString& file_name)
{
    const QString stem = file_name.section(u'.', 0, 0).trimmed().toUpper();
    static const QStringList fixed = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("NUL")};
    if (fixed.contains(stem))
        return true;
    return stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))
        && stem.at(3) >= u'1' && stem.at(3) <= u'9';
}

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

QString folder_key(const QString& path)
{
    return QFileInfo(path).absolutePath().toLower();
}

constexpr qsizetype kMaxNameLength = 255;

}  // namespace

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
        const bool visible = bad.at(0).unicode() >= 0x20 && bad.at(0).unicode() != 0x7F;
        check.message = visible ? QStringLiteral("文件名不能包含字符“%1”（不可用: \\ / : * ? \" < > | '）").arg(bad)
                                : QStringLiteral("文件名不能包含换行或控制字符");
        return check;
    }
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

ReviewTable::ReviewTable(const QList<FileReading>& readings, const NamingOptions& options,
                         double low_confidence_threshold)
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
            } catch (const std::exception& e) {
                row.name_failure = rename_core::failure_reason(QString::fromUtf8(e.what()), false);
            }
        } else {
            row.name_failure = rename_core::failure_reason(reading.read_failure_reason, false);
        }
        rows_.append(row);
    }
    plan();
}

void ReviewTable::plan()
{
    rename_core::PlannedFolder folder;
    for (ReviewRow& row : rows_) {
        row.wanted_name = row.edited() ? row.edited_name : row.computed_name;
        row.new_path = row.reading.path;
        row.reason.clear();
        if (row.wanted_name.isEmpty()) {
            row.status = PlanStatus::Failed;
            row.reason = row.name_failure.isEmpty() ? rename_core::failure_reason({}, false) : row.name_failure;
            continue;
        }
        if (!row.ticked) {
            // The file stays where it is, which the disk already tells the plan.
            row.status = PlanStatus::Unticked;
            continue;
        }
        try {
            row.new_path = rename_core::place_file(row.reading.path, row.wanted_name, &folder).new_path;
        } catch (const rename_core::RenameError& e) {
            row.status = PlanStatus::Failed;
            row.reason = rename_core::failure_reason(e.message(), e.permission_error());
            continue;
        }
        if (row.new_path == row.reading.path)
            row.status = PlanStatus::Unchanged;
        else if (row.new_name() != row.wanted_name)
            row.status = PlanStatus::Numbered;
        else
            row.status = PlanStatus::Rename;
    }
}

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
        if (other.new_name().toLower() == wanted && folder_key(other.new_path) == folder) {
            check.ok = false;
            check.message = QStringLiteral("与第 %1 行的新文件名“%2”重复").arg(k + 1).arg(other.new_name());
            check.file_name.clear();
            return check;
        }
    }
    return check;
}

NameCheck ReviewTable::edit_name(qsizetype i, const QString& typed)
{
    const NameCheck check = check_edit(i, typed);
    if (check.ok) {
        rows_[i].edited_name = check.file_name;
        plan();
    }
    return check;
}

void ReviewTable::reset_name(qsizetype i)
{
    if (!rows_.at(i).edited())
        return;
    rows_[i].edited_name.clear();
    plan();
}

void ReviewTable::set_ticked(qsizetype i, bool ticked)
{
    if (rows_.at(i).ticked == ticked)
        return;
    rows_[i].ticked = ticked;
    plan();
}

void ReviewTable::set_all_ticked(bool ticked)
{
    for (ReviewRow& row : rows_)
        row.ticked = ticked;
    plan();
}

qsizetype ReviewTable::count(PlanStatus status) const
{
    return std::count_if(rows_.begin(), rows_.end(), [status](const ReviewRow& r) { return r.status == status; });
}

qsizetype ReviewTable::low_confidence_count() const
{
    return std::count_if(rows_.begin(), rows_.end(), [](const ReviewRow& r) { return r.low_confidence; });
}

QList<ApplyResult> ReviewTable::apply(const ApplyProgress& progress)
{
    QList<ApplyResult> results;
    results.reserve(rows_.size());
    qsizetype total = 0;
    for (const ReviewRow& row : rows_)
        total += row.ticked && row.status != PlanStatus::Failed && row.status != PlanStatus::Unticked;

    qsizetype done = 0;
    bool stopped = false;
    for (ReviewRow& row : rows_) {
        ApplyResult result;
        result.old_path = row.reading.path;
        result.new_path = row.reading.path;
        if (stopped || !row.ticked || row.status == PlanStatus::Failed || row.status == PlanStatus::Unticked) {
            results.append(result);
            continue;
        }
        try {
            result.new_path = rename_core::place_file(row.reading.path, row.wanted_name).new_path;
            if (result.new_path == result.old_path)
                result.status = ApplyStatus::Unchanged;
            else if (QFileInfo(result.new_path).fileName() != row.wanted_name)
                result.status = ApplyStatus::Numbered;
            else
                result.status = ApplyStatus::Renamed;
            result.differs_from_review = result.new_path != row.new_path;
            row.reading.path = result.new_path;
        } catch (const rename_core::RenameError& e) {
            result.status = ApplyStatus::Failed;
            result.reason = rename_core::failure_reason(e.message(), e.permission_error());
        }
        results.append(result);
        ++done;
        if (progress && !progress(done, total))
            stopped = true;
    }
    plan();
    return results;
}

}  // namespace review
