#pragma once
// The settings file: one JSON object, keys in a fixed order, written whole at every change.
#include <QString>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace settings {

// Defaults in their fixed key order (without feature_rules).
Json defaults();
// Defaults overlaid with the file's members; the defaults alone when the file is missing,
// unreadable, not a JSON object, or starts with a byte-order mark.
Json load(const QString& path);
// The same from the file's bytes.
Json from_bytes(const QByteArray& bytes);
// Two-space indent, ": ", non-ASCII as is, no line end after the closing brace.
QByteArray dump(const Json& config);
// Replaces the file atomically; on failure returns false and sets `error`.
bool save(const QString& path, const Json& config, QString* error);

// Typed reads: a missing key or a value of another JSON type gives `fallback`.
QString get_string(const Json& config, const char* key, const QString& fallback = {});
bool get_bool(const Json& config, const char* key, bool fallback);
int get_int(const Json& config, const char* key, int fallback);
double get_double(const Json& config, const char* key, double fallback);

// The window's own keys, read and written here only (the naming keys are in
// naming/naming_settings.h). Reads fall back to the defaults above.
QString last_folder(const Json& config);
void store_last_folder(Json& config, const QString& folder);
QString custom_templates_dir(const Json& config);
void store_custom_templates_dir(Json& config, const QString& folder);
QString last_template(const Json& config);
void store_last_template(Json& config, const QString& path);
// The page shown is drawn at this many pixels per point (kept between 0.25 and 8).
double render_scale(const Json& config);
bool hold_flagged(const Json& config);
void store_hold_flagged(Json& config, bool on);
// Doubtful pages are turned upright before reading (on unless switched off).
bool auto_orient(const Json& config);
void store_auto_orient(Json& config, bool on);

}  // namespace settings
