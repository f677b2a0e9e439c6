#pragma once
// The "选区管理" box: the regions of the page in order, the buttons that reorder, name and
// remove them, the pattern of the selected region with a test on its text, and the preview
// of their text. Options placed below the preview (the naming options) are given by the window.
#include "document/selection_region.h"

#include <QGroupBox>
#include <QList>
#include <QStringList>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTextEdit;
class QVBoxLayout;

// The pattern combo's entry that shows `pattern`: 0 for none, the preset with that
// pattern, else the free pattern (the last entry).
int patternComboIndex(const QString& pattern);

// The pattern row's test line for a region's text as read: "测试: GS-01（符合）", the
// pattern's problem when it cannot be used, and a hint without a pattern or a text.
QString patternTestText(const std::optional<QString>& text, const QString& pattern);

class RegionPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit RegionPanel(QWidget* parent = nullptr);

    // One row per region, "n. name"; the current row stays where it was, and the pattern
    // row shows the current region's pattern.
    void showRegions(const QList<SelectionRegion>& regions);
    // The regions' texts as read (before their patterns), for the pattern row's test.
    void showRegionTexts(const QStringList& texts);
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
    QComboBox* patternCombo() const { return m_patternCombo; }
    QLineEdit* patternEdit() const { return m_patternEdit; }
    QLabel* patternTest() const { return m_patternTest; }
    QComboBox* anchorCombo() const { return m_anchorCombo; }

signals:
    void currentRowChanged(int row);
    void renameRequested();
    void moveUpRequested();
    void moveDownRequested();
    void deleteRequested();
    void clearRequested();
    // The user chose a usable pattern (empty: none) for the region in `row`.
    void patternChosen(int row, const QString& pattern);
    // The user anchored the region in `row` to a page corner (None: back to fractions).
    void anchorChosen(int row, AnchorCorner corner);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showListMenu(const QPoint& position);
    void showPreviewMenu(const QPoint& position);
    void buildPatternRow();
    // The current region's stored pattern into the row, unless the row shows an unusable
    // draft of the same region (it stays to be corrected).
    void refreshPatternRow();
    void onPatternComboChanged(int index);
    void onPatternEdited(const QString& text);
    void updatePatternTest();
    void buildAnchorRow();
    void refreshAnchorRow();

    QVBoxLayout* m_layout = nullptr;
    QListWidget* m_list = nullptr;
    QTextEdit* m_preview = nullptr;
    QComboBox* m_patternCombo = nullptr;
    QLineEdit* m_patternEdit = nullptr;
    QLabel* m_patternTest = nullptr;
    QComboBox* m_anchorCombo = nullptr;
    QList<AnchorCorner> m_anchors;  // of the regions shown
    QStringList m_patterns;  // of the regions shown
    QStringList m_texts;  // as read, one per region; shorter while not read
    int m_patternRow = -1;  // the region the pattern row shows
    // The preview's selection when its menu opened: a click on the menu would lose it.
    bool m_menuShowing = false;
    int m_savedSelectionStart = -1;
    int m_savedSelectionEnd = -1;
};
