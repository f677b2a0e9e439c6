/*
 * Turns the naming controls into a NamingOptions value and reacts when they change. Each handler
 * stores its setting in the config, saves it and refreshes the preview. Plain post-processing,
 * per-line display and the feature rules exclude one another: ticking one unticks the others,
 * whose own handlers then run. The controls are created step by step, so current_naming_options
 * has to cope with missing ones.
 */
#include "main_window.h"
#include "naming/drawing_number.h"
#include "widgets/feature_line_edit.h"
#include "naming/feature_rules.h"
#include "naming/naming.h"
#include "naming/naming_settings.h"
#include "naming/text_cleanup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

NamingOptions MainWindow::current_naming_options() const
{
    // The rule block is built (and its handlers may run) before the separator box and the
    // clean-up drop-down exist; until then the stored values stand in for them.
    const NamingOptions stored = separator_edit && cleanup_combo ? NamingOptions{} : naming_options_from_settings(config);
    NamingOptions options;
    options.separator = separator_edit ? separator_edit->text() : stored.separator;
    options.cleanup_mode = cleanup_combo ? cleanup_combo->currentIndex() : stored.cleanup_mode;
    // A box that does not exist yet counts as unticked.
    options.postprocess = postprocess_checkbox && postprocess_checkbox->isChecked();
    options.per_line = show_per_line_checkbox && show_per_line_checkbox->isChecked();
    options.feature_on = feature_loc_checkbox && feature_loc_checkbox->isChecked();
    // Entry 0 is the caption row and has no inputs, so the rules start at 1: three entries give
    // two rules. Without any rule row the default rules of NamingOptions stay as they are.
    if (feature_rules.size() > 1) {
        options.rules.clear();
        for (qsizetype k = 1; k < feature_rules.size(); ++k) {
            const FeatureRuleRow& row = feature_rules[k];
            options.rules.append(FeatureRule{row.prefix_edit->text(), row.suffix_edit->text(),
                                             row.include_checkbox->isChecked()});
        }
    }
    return options;
}

void MainWindow::on_separator_changed()
{
    store_separator(config, separator_edit->text());
    save_config();
    update_preview_from_cache();
}

void MainWindow::on_cleanup_changed()
{
    store_cleanup_mode(config, cleanup_combo->currentIndex());
    save_config();
    // Cached texts can be cleaned again in the new mode; with none there is nothing to redraw, so
    // the page text is extracted first.
    if (!workspace->previewTexts().isEmpty())
        update_preview_from_cache();
    else
        extract_and_preview();
}

void MainWindow::on_postprocess_changed()
{
    const bool on = postprocess_checkbox->isChecked();
    store_postprocess(config, on);
    if (on) {
        // Each untick runs that box's own handler, which stores and saves its state.
        if (show_per_line_checkbox->isChecked())
            show_per_line_checkbox->setChecked(false);
        if (feature_loc_checkbox && feature_loc_checkbox->isChecked())
            feature_loc_checkbox->setChecked(false);
    }
    save_config();
    update_preview_from_cache();
}

void MainWindow::on_show_per_line_changed()
{
    const bool on = show_per_line_checkbox->isChecked();
    store_per_line(config, on);
    // Only ticking clears the others. The handlers started by these unticks see their own box off
    // and skip this block, so the boxes cannot chase each other in a loop.
    if (on) {
        if (postprocess_checkbox->isChecked())
            postprocess_checkbox->setChecked(false);
        if (feature_loc_checkbox && feature_loc_checkbox->isChecked())
            feature_loc_checkbox->setChecked(false);
    }
    save_config();
    update_preview_from_cache();
}
