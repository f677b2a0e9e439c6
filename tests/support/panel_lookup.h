/*
 * Finds the naming panel's inputs by widget type and Chinese name, starting from the window's
 * panel at each call, so the names the tests rely on are kept in one place.
 */
#pragma once
// The window's naming inputs, reached through its naming panel.
#include "main_window.h"
#include "panels/naming_panel.h"
#include "panels/rule_editor.h"
#include "support/widget_lookup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>

inline RuleEditor* rule_editor(MainWindow& w)
{
    return w.namingPanel()->ruleEditor();
}

inline QCheckBox* postprocess_box(MainWindow& w)
{
    return button_named<QCheckBox>(w.namingPanel(), QStringLiteral("图号特征"));
}

inline QCheckBox* per_line_box(MainWindow& w)
{
    return button_named<QCheckBox>(w.namingPanel(), QStringLiteral("选区显逐行"));
}

inline QLineEdit* separator_box(MainWindow& w)
{
    return widget_named<QLineEdit>(w.namingPanel(), QStringLiteral("分隔符"));
}

inline QComboBox* cleanup_box(MainWindow& w)
{
    // Searched below the panel's cleanupBox, while the other named inputs are searched below the
    // panel itself.
    return widget_named<QComboBox>(w.namingPanel()->cleanupBox(), QStringLiteral("文本清理"));
}
