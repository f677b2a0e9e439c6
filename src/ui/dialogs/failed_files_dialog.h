#pragma once
// "失败文件处理": the failures counted by reason, two pieces of advice, and the first
// new names of the numbered series the failed files can be renamed to.
#include "base/ordered_map.h"

#include <QDialog>
#include <QStringList>

class FailedFilesDialog : public QDialog {
    Q_OBJECT
public:
    FailedFilesDialog(const QStringList& failed, const OrderedStringMap& reasons, QWidget* parent = nullptr);

signals:
    // "确认重命名": rename the failed files to their series names.
    void renameRequested();
    // "复制原失败文件列表": copy the failed files' paths.
    void copyRequested();
};
