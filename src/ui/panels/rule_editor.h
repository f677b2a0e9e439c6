#pragma once
// The feature-rule block: its switch with the column captions, and up to three rule rows
// (prefix, suffix, "含缀"). The rows are kept in the settings object through the naming
// settings; the window writes the file when told.
#include "naming/naming.h"

#include <QList>
#include <QWidget>
#include <nlohmann/json.hpp>

class FeatureLineEdit;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

class RuleEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxRules = 3;

    struct Row {
        QHBoxLayout* layout = nullptr;
        QLabel* label = nullptr;
        FeatureLineEdit* prefixEdit = nullptr;
        FeatureLineEdit* suffixEdit = nullptr;
        QCheckBox* includeBox = nullptr;
        // "−" on rows 2 and 3; row 1 carries the "+" instead.
        QPushButton* removeButton = nullptr;
    };

    // `helpWatcher` shows the texts of the "?" buttons while hovered.
    RuleEditor(nlohmann::ordered_json& config, QObject* helpWatcher, QWidget* parent = nullptr);

    // Rows, texts and switch as stored; the switch's handler runs as for a click.
    void loadFromSettings();

    bool isOn() const;
    void setOn(bool on);
    QList<FeatureRule> rules() const;
    int ruleCount() const { return int(m_rows.size()); }
    // `ruleNumber` counts from 1.
    const Row& row(int ruleNumber) const { return m_rows[ruleNumber - 1]; }
    QCheckBox* switchBox() const { return m_switch; }
    QPushButton* addButton() const { return m_addButton; }

    // A new empty row below the others (not stored until the next change).
    void addRule();
    // Rows behind it move up and are numbered anew; only while the switch is on.
    void removeRule(int ruleNumber);

signals:
    // The switch was turned on; sent before the rows react, so the other modes go off first.
    void switchedOn();
    // The settings object holds new rule records.
    void settingsEdited();
    void rulesChanged();

private:
    Row buildRow(int ruleNumber);
    void numberRow(Row& row, int ruleNumber);
    void connectRemoveButton(QPushButton* button, int ruleNumber);
    void applyEnabledStates();
    void updateAddButton();
    void onSwitchChanged();
    void onRowEdited();
    void store();

    nlohmann::ordered_json& m_config;
    // While stored rows are put back, each box's change stores in memory only; the file is
    // written once at the end.
    bool m_loading = false;
    bool m_storedWhileLoading = false;
    QVBoxLayout* m_layout = nullptr;
    QCheckBox* m_switch = nullptr;
    QPushButton* m_addButton = nullptr;
    QList<Row> m_rows;
};
