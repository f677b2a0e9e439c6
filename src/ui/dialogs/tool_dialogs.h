#pragma once
// The confirmation dialogs of split and merge, built without being shown, so that
// their check boxes can be driven directly.
#include "pdftools/merge_groups.h"

#include <QDialog>
#include <QList>

class QCheckBox;

// "确认拆分" for `count` candidates, with its choices; its "?" button opens the blank-split
// tutorial, and `helpWatcher` shows its help text.
class SplitDialog : public QDialog {
    Q_OBJECT
public:
    SplitDialog(int count, QObject* helpWatcher, QWidget* parent = nullptr);
    bool deleteSources() const;
    bool blankSplit() const;
    // Cutting where the first region's text changes; offered only when there are regions.
    bool textSplit() const;
    void setTextSplitAvailable(bool available);

private:
    QCheckBox* m_deleteSources = nullptr;
    QCheckBox* m_blankSplit = nullptr;
    QCheckBox* m_textSplit = nullptr;
};

// "合并PDF" for `groups` (the layout without groups when empty), with its choices.
class MergeDialog : public QDialog {
    Q_OBJECT
public:
    explicit MergeDialog(const QList<MergeGroup>& groups, QWidget* parent = nullptr);
    bool classMerge() const;
    bool fullMerge() const;
    bool deleteSources() const;

private:
    void onTypeChanged(QCheckBox* sending, int state);

    QCheckBox* m_classMerge = nullptr;
    QCheckBox* m_fullMerge = nullptr;
    QCheckBox* m_deleteSources = nullptr;
};
