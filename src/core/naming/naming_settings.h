#pragma once
// The naming keys of the settings object ("separator", "cleanup_mode",
// "postprocess_enabled", "show_per_line", "feature_rules"): read and written here only,
// so that the window and velmora-cli name the same files the same way.
#include "naming/naming.h"

#include <nlohmann/json.hpp>

// The naming options as the window holds them right after start, read from the
// settings object. Missing keys and values of the wrong JSON type give the defaults.
// All stored rule records are read ("enabled" from the first only); include is kept
// only for a rule with text and without "*". A switched-on rule turns 图号特征 and
// 选区显逐行 off; both of those on reads as 图号特征 only.
NamingOptions naming_options_from_settings(const nlohmann::ordered_json& config);

// The same for the window's start, which also stores a switch turned off that way
// (in the object only; the next save writes it).
NamingOptions restore_naming_options(nlohmann::ordered_json& config);

// One key each, as the window's inputs change.
void store_separator(nlohmann::ordered_json& config, const QString& separator);
void store_cleanup_mode(nlohmann::ordered_json& config, int mode);
void store_postprocess(nlohmann::ordered_json& config, bool on);
void store_per_line(nlohmann::ordered_json& config, bool on);
// The rule rows in order; the feature-rule switch goes into the first record as "enabled".
void store_feature_rules(nlohmann::ordered_json& config, const QList<FeatureRule>& rules, bool feature_on);
