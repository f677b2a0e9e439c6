#pragma once
// The "选区管理" box: the regions of the page in order, the buttons that reorder, name and
// remove them, and the preview of their text. Options placed below the preview (the
// naming options) are given by the window.
#include "document/selection_region.h"

#include <QGroupBox>
#include <QList>

class QListWidget;
class QTextEdit;
class QVBoxLayout;

class RegionPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit RegionPanel(QWidget* parent = nullptr);

    // One row per region, "n. name"; the current row stays where it was.
    void showRegions(const QList<SelectionRegion>& regions);
    int currentRow() const;
    void setCurrentRow(int row);

    // Shows the composed name of the regions' texts, selected for copying unless told.
    void showPreview(const QString& text, bool selected = true);
    // Empty: the placeholder asks for a region again.
    void clearPreview();

    // Below the preview, inside the box.
    void addOptions(QWidget* options);

    // The list and preview themselves, for tests that read what is shown.
    QListWidget* regionList() const { return m_list; }
    QTextEdit* preview() const { return m_preview; }

signals:
    void currentRowChanged(int row);
    void renameRequested();
    void moveUpRequested();
    void moveDownRequested();
    void deleteRequested();
    void clearRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showListMenu(const QPoint& position);
    void showPreviewMenu(const QPoint& position);

    QVBoxLayout* m_layout = nullptr;
    QListWidget* m_list = nullptr;
    QTextEdit* m_preview = nullptr;
    // The preview's selection when its menu opened: a click on the menu would lose it.
    bool m_menuShowing = false;
    int m_savedSelectionStart = -1;
    int m_savedSelectionEnd = -1;
};
