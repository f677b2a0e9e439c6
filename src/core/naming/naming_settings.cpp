/*
 * Converts the naming options to and from the JSON settings object. naming_options_from_settings
 * starts from the defaults, overrides them key by key and then settles switches that exclude each
 * other, without touching the object. restore_naming_options does the same and writes back only
 * the switches that this settling changed. The store functions each replace one key in the object
 * they are given.
 */
#include "naming/naming_settings.h"

#include "base/settings.h"
#include "naming/text_cleanup.h"

namespace {

int stored_cleanup_mode(const Json& config)
{
    auto it = config.find("cleanup_mode");
    if (it == config.end())
        return CLEANUP_KEEP;
    // Tested first because is_number_integer is also true for unsigned values. Anything above 4
    // selects no entry, so the cast to signed only sees 0 to 4.
    if (it->is_number_unsigned()) {
        const auto value = it->get<unsigned long long>();
        return value > 4 ? CLEANUP_NONE : cleanup_mode_from_stored(static_cast<long long>(value));
    }
    // Takes negative numbers, and also a mode set by store_cleanup_mode, which is held as a signed
    // integer until the settings are parsed again.
    if (it->is_number_integer())
        return cleanup_mode_from_stored(it->get<long long>());
    return CLEANUP_KEEP;
}

}  // namespace

NamingOptions naming_options_from_settings(const Json& config)
{
    NamingOptions options;
    if (!config.is_object())
        return options;

    options.separator = settings::get_string(config, "separator", QStringLiteral("_"));
    options.cleanup_mode = stored_cleanup_mode(config);
    options.postprocess = settings::get_bool(config, "postprocess_enabled", true);
    options.per_line = settings::get_bool(config, "show_per_line", false);
    // postprocess defaults to true, so an object holding only "show_per_line": true still reads as
    // per_line off.
    if (options.postprocess && options.per_line)
        options.per_line = false;

    auto rules_it = config.find("feature_rules");
    // An empty array leaves the default blank row in place, and the non-empty test is what makes
    // front() below valid.
    if (rules_it != config.end() && rules_it->is_array() && !rules_it->empty()) {
        options.rules.clear();
        for (const Json& record : *rules_it) {
            // A record that is not an object still becomes a blank rule, so later rows keep their
            // positions.
            FeatureRule rule;
            if (record.is_object()) {
                rule.prefix = settings::get_string(record, "prefix");
                rule.suffix = settings::get_string(record, "suffix");
                rule.include = settings::get_bool(record, "include", false);
            }
            // The editor unticks 含缀 for an empty row and for one holding a wildcard.
            const FeatureRule trimmed = trimmed_rule(rule);
            // The trimmed copy serves this test only; the row itself is appended with its spaces
            // as typed.
            if (!is_active_rule(trimmed) || trimmed.prefix.contains(QLatin1Char('*'))
                || trimmed.suffix.contains(QLatin1Char('*')))
                rule.include = false;
            options.rules.append(rule);
        }
        const Json& first = rules_it->front();
        options.feature_on = first.is_object() && settings::get_bool(first, "enabled", false);
    }
    // Comes last so that the rule switch wins: with all three stored on, only feature_on remains.
    if (options.feature_on) {
        options.postprocess = false;
        options.per_line = false;
    }
    return options;
}

NamingOptions restore_naming_options(Json& config)
{
    // The comparisons below use the same defaults as the reader, so a missing key is not written
    // unless its value was changed. With only "show_per_line": true stored, just that key is
    // rewritten, to false.
    const NamingOptions options = naming_options_from_settings(config);
    // A switch that another one turned off is stored off, as if its handler had run.
    if (options.postprocess != settings::get_bool(config, "postprocess_enabled", true))
        store_postprocess(config, options.postprocess);
    if (options.per_line != settings::get_bool(config, "show_per_line", false))
        store_per_line(config, options.per_line);
    return options;
}

void store_separator(Json& config, const QString& separator)
{
    config["separator"] = separator.toStdString();
}

void store_cleanup_mode(Json& config, int mode)
{
    config["cleanup_mode"] = mode;
}

void store_postprocess(Json& config, bool on)
{
    config["postprocess_enabled"] = on;
}

void store_per_line(Json& config, bool on)
{
    config["show_per_line"] = on;
}

void store_feature_rules(Json& config, const QList<FeatureRule>& rules, bool feature_on)
{
    // With no rules there is no first record to carry the switch, so it reads back as off. The new
    // array replaces the old one whole.
    Json records = Json::array();
    for (qsizetype k = 0; k < rules.size(); ++k) {
        Json record = Json::object();
        record["prefix"] = rules[k].prefix.toStdString();
        record["suffix"] = rules[k].suffix.toStdString();
        record["include"] = rules[k].include;
        // The switch is stored with the first rule.
        if (k == 0)
            record["enabled"] = feature_on;
        records.push_back(record);
    }
    config["feature_rules"] = records;
}
