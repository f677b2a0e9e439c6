#pragma once
// The naming options: 图号特征 and 选区显逐行, the feature rules, the separator, and the
// clean-up mode in its own "重命名设置" box, which the window places further down.
// Changes are stored in the settings object through the naming settings; the window
// writes the file on settingsEdited().
#include "naming/naming.h"

#include <QPointer>
#include <QWidget>
#include <nlohmann/json.hpp>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class RuleEditor;

class NamingPanel : public QWidget {
    Q_OBJECT
public:
    // Shows the stored options; `helpWatcher` shows the texts of the "?" buttons.
    NamingPanel(nlohmann::ordered_json& config, QObject* helpWatcher, QWidget* parent = nullptr);

    // The stored rule rows; their handlers run as for an edit, so connect first.
    void loadRules();

    NamingOptions options() const;
    QString separator() const;
    // As if typed: stored, and optionsChanged() follows.
    void setSeparator(const QString& separator);

    RuleEditor* ruleEditor() const { return m_ruleEditor; }
    QGroupBox* cleanupBox() const;

    // The clean-up mode's drop-down, which the window puts in the Tab order.
    QComboBox* cleanupCombo() const;
    // Fresh lines to read (a screen capture): raw text, one line each.
    void showRawLines();

signals:
    // Compose the preview again from the texts at hand.
    void optionsChanged();
    // The clean-up mode changed: texts may have to be read first.
    void cleanupModeChanged();
    void settingsEdited();

private:
    void onPostprocessChanged();
    void onPerLineChanged();

    nlohmann::ordered_json& m_config;
    QCheckBox* m_postprocess = nullptr;
    QCheckBox* m_perLine = nullptr;
    RuleEditor* m_ruleEditor = nullptr;
    QLineEdit* m_separator = nullptr;
    QPointer<QGroupBox> m_cleanupBox;
    QPointer<QComboBox> m_cleanup;
};
