/*
 * Turns the settings file into a JSON object and back. Reading starts from defaults() and lays the
 * file's members over it, so a damaged file costs the stored values but never stops the program.
 * Value types are not checked at that point; the typed getters do it at each read. The store
 * functions change only the object in memory, and save() must follow for a change to reach the
 * disk.
 */
#include "base/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <climits>

namespace settings {

Json defaults()
{
    Json d = Json::object();
    d["last_folder"] = "";
    d["last_template"] = "";
    d["separator"] = "_";
    d["cleanup_mode"] = 0;
    d["render_scale"] = 2.0;
    d["postprocess_enabled"] = true;
    d["show_per_line"] = false;
    d["feature_loc_enabled"] = false;
    d["feature_prefix"] = "";
    d["feature_suffix"] = "";
    d["feature_include_suffix"] = false;
    d["custom_templates_dir"] = "";
    d["hold_flagged"] = false;
    return d;
}

Json load(const QString& path)
{
    Json config = defaults();
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return config;
    return from_bytes(file.readAll());
}

Json from_bytes(const QByteArray& bytes)
{
    Json config = defaults();
    // The parser itself would skip the mark and accept the file, so it is turned away here.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return config;
    // The last argument switches exceptions off: a syntax error gives a discarded value instead.
    Json parsed = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return config;
    // A known key keeps its place and takes the file's value; an unknown one is appended, so it
    // survives the next save. With {"x": 1, "separator": "-"}, separator stays third and x comes
    // last.
    for (auto it = parsed.begin(); it != parsed.end(); ++it)
        config[it.key()] = it.value();
    return config;
}

QByteArray dump(const Json& config)
{
    // Invalid UTF-8 in a string becomes the replacement character; the default handler would
    // throw.
    const std::string text = config.dump(2, ' ', false, Json::error_handler_t::replace);
    return QByteArray::fromStdString(text);
}

bool save(const QString& path, const Json& config, QString* error)
{
    // An installed program's settings folder is made at the first save.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = dump(config);
    // The bytes go to a temporary file that commit() renames over the old one, so a short write
    // leaves the old settings whole.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

QString get_string(const Json& config, const char* key, const QString& fallback)
{
    // find() adds no key, so reading never changes what is saved.
    auto it = config.find(key);
    if (it == config.end() || !it->is_string())
        return fallback;
    return QString::fromStdString(it->get<std::string>());
}

bool get_bool(const Json& config, const char* key, bool fallback)
{
    auto it = config.find(key);
    if (it == config.end() || !it->is_boolean())
        return fallback;
    return it->get<bool>();
}

int get_int(const Json& config, const char* key, int fallback)
{
    auto it = config.find(key);
    // A number written with a fraction, even 2.0, counts as another type and gives the fallback.
    if (it == config.end() || !it->is_number_integer())
        return fallback;
    const long long v = it->get<long long>();
    // Pinned before narrowing: 3000000000 becomes 2147483647 instead of wrapping to a negative
    // number.
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

double get_double(const Json& config, const char* key, double fallback)
{
    auto it = config.find(key);
    // Integers pass too, so a hand-written 2 reads as 2.0.
    if (it == config.end() || !it->is_number())
        return fallback;
    return it->get<double>();
}

QString last_folder(const Json& config)
{
    return get_string(config, "last_folder");
}

void store_last_folder(Json& config, const QString& folder)
{
    config["last_folder"] = folder.toStdString();
}

QString custom_templates_dir(const Json& config)
{
    return get_string(config, "custom_templates_dir");
}

void store_custom_templates_dir(Json& config, const QString& folder)
{
    config["custom_templates_dir"] = folder.toStdString();
}

QString last_template(const Json& config)
{
    return get_string(config, "last_template");
}

void store_last_template(Json& config, const QString& path)
{
    config["last_template"] = path.toStdString();
}

double render_scale(const Json& config)
{
    // A hand-edited 0 or 1000 would give an empty or a gigabyte page.
    return std::clamp(get_double(config, "render_scale", 2.0), 0.25, 8.0);
}

bool hold_flagged(const Json& config)
{
    return get_bool(config, "hold_flagged", false);
}

void store_hold_flagged(Json& config, bool on)
{
    config["hold_flagged"] = on;
}

bool auto_orient(const Json& config)
{
    // This key is absent from defaults(), so the true given here is its only default.
    return get_bool(config, "auto_orient", true);
}

void store_auto_orient(Json& config, bool on)
{
    config["auto_orient"] = on;
}

}  // namespace settings
