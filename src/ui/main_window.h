#pragma once
// The one top-level window. It owns the working state; its methods are defined in one
// .cpp per subsystem (ui/main_window/document_loading.cpp, ui/main_window/batch_rename.cpp, ...) and
// delegate the logic that needs no widget to plain functions.
#include "base/ordered_map.h"
#include "base/settings.h"
#include "pdftools/merge_groups.h"
#include "templates/template.h"
#include "document/image_io.h"
#include "document/selection_region.h"
#include "workspace.h"
#include "controllers/batch_controller.h"

class CaptureController;
class RotationController;
class UpdateController;
class ListToolsController;

#include <QMainWindow>
#include <QMap>
#include <QPair>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <tuple>

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;
class QVBoxLayout;
class PdfDocument;
class FileListPanel;
class NamingPanel;
class PagePanel;
class RegionPanel;
class TemplateBar;
class PdfViewer;

class SelectionRectItem;
struct NamingOptions;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    // ---- shared working state ----
    Json config;
    // The working state: listed files, open document, regions, rotations, template, texts.
    Workspace* workspace = nullptr;
    // The batch run: snapshot, reading threads, renames in list order.
    BatchController* batch = nullptr;
    // Turning pages and saving the turns.
    RotationController* rotation = nullptr;
    // The update check and its notice.
    UpdateController* updates = nullptr;
    // Split and merge of the listed PDFs.
    ListToolsController* listTools = nullptr;
    // The screen capture and the OCR of it.
    CaptureController* capture = nullptr;

    // ---- furniture ----
    QLabel* tooltipLabel = nullptr;
    QTimer* tooltipTimer = nullptr;
    QPointer<QLabel> floatingTip;
    QLabel* statusLabel = nullptr;

    // ---- batch controller: its button and bar, in the left column ----
    QPushButton* batchButton = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* reviewButton = nullptr;
    QPushButton* undoButton = nullptr;
    QVBoxLayout* leftLayout = nullptr;

    // ---- panels ----
    FileListPanel* fileListPanel() const { return m_fileListPanel; }
    NamingPanel* namingPanel() const { return m_namingPanel; }
    PagePanel* pagePanel() const { return m_pagePanel; }
    RegionPanel* regionPanel() const { return m_regionPanel; }
    TemplateBar* templateBar() const { return m_templateBar; }
    // The page panel's viewer, which the window's handlers drive.
    PdfViewer* viewer = nullptr;

    // ---- update notice (update check), at the page toolbar's end ----
    QPushButton* updateNotice = nullptr;

    // ---- start-up and frame (ui/main_window.cpp, ui/main_window/left_panel.cpp) ----
    void initUi();
    QWidget* createLeftPanel();
    QWidget* createPagePanel();
    void applyWindowIcon();

    // ---- settings (ui/main_window/settings_actions.cpp) ----
    Json loadConfig();
    void saveConfig();
    QString templatesDir() const;
    bool selectTemplatesDir();

    // ---- shared dialogs, menus, tips (ui/widgets/common_ui.cpp) ----
    QPushButton* createHelpButton(const QString& tooltip_text, std::function<void()> clicked_slot = {});
    void showPersistentTooltip(QWidget* btn, const QString& text);
    void hideTooltip();
    void showFloatingTip(const QString& text, bool success = false, bool error = false);
    bool eventFilter(QObject* obj, QEvent* event) override;

    // ---- update check (ui/main_window/update_actions.cpp) ----
    void checkForUpdates();
    void connectUpdates();
    void onUpdateClicked();

    // ---- documents and pages (ui/main_window/document_loading.cpp) ----
    void openListedFile(const QString& path);
    void loadDocument(const QString& path);
    void loadPage(int n);
    // No document open any more (failed to open, removed from the list or from the disk):
    // empty view, region list and preview, as in a fresh window.
    void closeDocument();
    void saveCurrentPageSelections();
    void restorePageSelections(int n);
    void prevPage();
    void nextPage();
    void zoomIn();
    void zoomOut();
    void fitWidth();

    // ---- region list (ui/main_window/selection_list.cpp) ----
    void updateSelectionList();
    void onSelectionListChanged();
    void renameSelection();
    void moveSelectionUp();
    void moveSelectionDown();
    void deleteSelection();
    void clearAllSelections();
    void onSelectionAdded(SelectionRectItem* item);
    void onSelectionRemoved(int color_index);
    void onSelectionModified();
    // The one refresh after any change of a page's regions: viewer, list and preview.
    void onRegionsChanged(int page);

    // ---- rotation (ui/main_window/rotation.cpp) ----
    void rotateLeft();
    void rotateRight();
    void saveRotated();
    void connectRotation();

    // ---- region text (ui/main_window/extraction.cpp) ----
    void extractAndPreview();
    QStringList extractTexts(const QString& file_path, const QList<SelectionRegion>& regions, int page_num = 0);

    // ---- screen capture (ui/main_window/screenshot_ocr.cpp) ----
    void connectCapture();

    // ---- naming (ui/main_window/naming_actions.cpp, ui/main_window/rule_editor.cpp, ui/main_window/preview.cpp) ----
    // The naming panel's options (batch controller).
    NamingOptions currentNamingOptions() const;
    void updatePreviewFromCache();

    // ---- batch rename and failed files (rename/*.cpp) ----
    void batchRename();
    std::optional<BatchSnapshot> batchSnapshot();
    void startBatch(BatchController::Mode mode);
    void endBatchLook();
    void onBatchProgress(int done, int total, const QString& current, qint64 ms_left);
    void onBatchFinished(const BatchSummary& summary);
    // Reads every file as a run would and shows the planned names for review.
    void startReview();
    void onReviewRead(const QList<review::FileReading>& readings, bool stopped);
    // Puts back every name the last run (window or velmora-cli) changed.
    void undoLastRun();
    void onFailLinkClicked(const QString& link);
    void renameFailedFiles(QDialog* dialog);
    void onCopyLinkClicked(const QString& url);

    // ---- templates (ui/main_window/template_actions.cpp) ----
    void saveTemplate();
    void loadTemplateDialog();
    void loadTemplateFile(const QString& path);

    // ---- file list and PDF tools (pdftools/*.cpp) ----
    void addFiles();
    void addFolder();
    // The common tail of the add paths, and adding given paths (drop, tests).
    void addPaths(const QStringList& paths);
    // Paths given on the command line: files, and the supported files of folders.
    void addStartPaths(const QStringList& paths);
    void deleteSelectedFiles();
    void clearFiles();
    void openSelectedFileFolder();
    void updateBatchButton(bool enabled);
    // The list follows the workspace's files by itself; these show them once more now
    // (batch controller, failed files).
    void updateFileCount();
    void refillFileList();
    // After a split or merge: hide the bar, and open the first entry
    // when the open document has left the list.
    void finishListTool();
    void splitPdfs();
    void openBlankSplitHelp();
    void mergePdfs();
    // True (after telling the user) while a batch run owns the file list.
    bool refuseWhileRunning();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    FileListPanel* m_fileListPanel = nullptr;
    NamingPanel* m_namingPanel = nullptr;
    PagePanel* m_pagePanel = nullptr;
    RegionPanel* m_regionPanel = nullptr;
    TemplateBar* m_templateBar = nullptr;
};
