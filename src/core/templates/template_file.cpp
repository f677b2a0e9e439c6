/*
 * Turns a Template into JSON and back, and moves it between memory and disk. Reading is strict:
 * the text is parsed, the keys are checked, then the members are copied, and a failure in these
 * steps leaves as TemplateFileError with text for the user. Region lines travel as plain strings
 * until template_regions parses them. Helpers format the creation time and build the file path
 * from a typed name; template_name_problem has to be asked first, since template_file_path does no
 * checking.
 */
#include "templates/template_file.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <chrono>
#include <optional>
#include <nlohmann/json.hpp>

using OrderedJson = nlohmann::ordered_json;

TemplateFileError::TemplateFileError(const QString& message) : std::runtime_error(message.toStdString()) {}

QByteArray template_to_json(const Template& t)
{
    // The ordered JSON type keeps insertion order, so these assignments fix the order of the keys
    // in the file.
    OrderedJson j = OrderedJson::object();
    j["name"] = t.name.toStdString();
    j["regions"] = OrderedJson::array();
    for (const QString& line : t.regions)
        j["regions"].push_back(line.toStdString());
    j["separator"] = t.separator.toStdString();
    j["created_time"] = t.created_time.toStdString();
    // The false keeps non-ASCII text as it is, and replace puts U+FFFD in place of invalid UTF-8
    // where the default would throw.
    return QByteArray::fromStdString(j.dump(2, ' ', false, OrderedJson::error_handler_t::replace));
}

namespace {

QString string_member(const OrderedJson& j, const char* key)
{
    // The key must be present: at() would otherwise throw the JSON library's own exception instead
    // of TemplateFileError. Callers make sure of it with contains().
    const OrderedJson& v = j.at(key);
    if (!v.is_string())
        throw TemplateFileError(QStringLiteral("\"%1\" 不是文本").arg(QLatin1String(key)));
    return QString::fromStdString(v.get<std::string>());
}

}  // namespace

QList<SelectionRegion> template_regions(const Template& t)
{
    QList<SelectionRegion> regions;
    for (const QString& line : t.regions)
        if (std::optional<SelectionRegion> region = SelectionRegion::from_save_format(line))
            regions.append(*region);
    return regions;
}

Template template_from_json(const QByteArray& bytes)
{
    OrderedJson j;
    try {
        j = OrderedJson::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const OrderedJson::exception& e) {
        // Syntax errors and numbers beyond double's range both land here.
        throw TemplateFileError(QStringLiteral("JSON格式错误: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!j.is_object())
        throw TemplateFileError(QStringLiteral("模板内容不是JSON对象"));
    // A misspelt optional key is refused here; let through, it would silently leave the default in
    // force.
    for (const auto& [key, value] : j.items()) {
        if (key != "name" && key != "regions" && key != "separator" && key != "created_time")
            throw TemplateFileError(QStringLiteral("未知的键 \"%1\"").arg(QString::fromStdString(key)));
    }
    for (const char* key : {"name", "regions"}) {
        if (!j.contains(key))
            throw TemplateFileError(QStringLiteral("缺少 \"%1\"").arg(QLatin1String(key)));
    }

    Template t;
    t.name = string_member(j, "name");
    const OrderedJson& regions = j.at("regions");
    if (!regions.is_array())
        throw TemplateFileError(QStringLiteral("\"regions\" 不是列表"));
    for (const OrderedJson& line : regions) {
        if (!line.is_string())
            throw TemplateFileError(QStringLiteral("\"regions\" 中有不是文本的选区"));
        t.regions.append(QString::fromStdString(line.get<std::string>()));
    }
    // Template's own initialiser supplies "_" when the key is missing; an empty string in the file
    // does replace it.
    if (j.contains("separator"))
        t.separator = string_member(j, "separator");
    if (j.contains("created_time"))
        t.created_time = string_member(j, "created_time");
    return t;
}

void write_template_file(const QString& path, const Template& t)
{
    // QSaveFile writes to a temporary file and commit() puts it in place, so an existing template
    // survives a failure before that.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw TemplateFileError(file.errorString());
    const QByteArray bytes = template_to_json(t);
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        throw TemplateFileError(error);
    }
    if (!file.commit())
        throw TemplateFileError(file.errorString());
}

Template read_template_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TemplateFileError(file.errorString());
    return template_from_json(file.readAll());
}

QString template_time_text(const QDateTime& local, int microsecond)
{
    QString text = local.date().toString(Qt::ISODate) + u'T' + local.time().toString(QStringLiteral("HH:mm:ss"));
    // Padded to six digits: 1234 gives ".001234".
    if (microsecond != 0)
        text += u'.' + QStringLiteral("%1").arg(microsecond, 6, 10, QLatin1Char('0'));
    return text;
}

QString template_time_now()
{
    using namespace std::chrono;
    const qint64 us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(us / 1000, Qt::LocalTime);
    // The remainder is the part within the second: for us = 5123456 the date gets 5123 ms and the
    // fraction is 123456.
    return template_time_text(local, static_cast<int>(us % 1000000));
}

QString template_name_problem(const QString& name)
{
    const QString rule = QStringLiteral("模板名称不能包含 / 或 \\，也不能是 . 或 ..");
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(u'/') || name.contains(u'\\') ||
        name.contains(QChar(0)))
        return rule;
#ifdef Q_OS_WIN
    for (QChar c : name) {
        if (c.unicode() < 0x20 || QStringLiteral("<>:\"|?*").contains(c))
            return QStringLiteral("模板名称不能包含以下字符: < > : \" | ? * \\ /");
    }
#endif
    return {};
}

QString template_file_path(const QString& dir, const QString& name)
{
    return QDir(dir).filePath(name + QStringLiteral(".json"));
}
