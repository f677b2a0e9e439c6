#pragma once
// The confirmation dialogs of split and merge, built without being shown, so that
// their check boxes can be driven directly.
#include "pdftools/merge_groups.h"

#include <QList>

class MainWindow;
class QCheckBox;
class QDialog;

struct SplitDialog {
    QDialog* dialog = nullptr;  // owned by the caller
    QCheckBox* delete_sources = nullptr;
    QCheckBox* blank_split = nullptr;
};

// "确认拆分" for `count` candidates; its "?" button opens the blank-split tutorial.
SplitDialog build_split_dialog(MainWindow& window, int count);

// "合并PDF" for `groups` (the layout without groups when empty). Sets the window's
// chk_class_merge, chk_full_merge and chk_merge_delete and connects both merge-type
// boxes to MainWindow::_on_merge_type_changed. The caller owns the dialog.
QDialog* build_merge_dialog(MainWindow& window, const QList<MergeGroup>& groups);

// Shows the window's progress bar with `maximum` and value 0, putting it back under the
// batch button when a batch run left it without a parent.
void show_tool_progress(MainWindow& window, int maximum);
