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
    QLabel* _tooltip_label = nullptr;
    QTimer* _tooltip_timer = nullptr;
    QPointer<QLabel> _floating_tip;
    QLabel* _status_label = nullptr;

    // ---- batch controller: its button and bar, in the left column ----
    QPushButton* btn_batch_rename = nullptr;
    QProgressBar* progress_bar = nullptr;
    QPushButton* btn_review = nullptr;
    QPushButton* btn_undo = nullptr;
    QVBoxLayout* left_layout = nullptr;

    // ---- panels ----
    FileListPanel* fileListPanel() const { return m_fileListPanel; }
    NamingPanel* namingPanel() const { return m_namingPanel; }
    PagePanel* pagePanel() const { return m_pagePanel; }
    RegionPanel* regionPanel() const { return m_regionPanel; }
    TemplateBar* templateBar() const { return m_templateBar; }
    // The page panel's viewer, which the window's handlers drive.
    PdfViewer* pdf_viewer = nullptr;

    // ---- update notice (update check), at the page toolbar's end ----
    QPushButton* update_label = nullptr;

    // ---- start-up and frame (ui/main_window.cpp, ui/main_window/left_panel.cpp) ----
    void init_ui();
    QWidget* create_left_panel();
    QWidget* create_page_panel();
    void _set_window_icon();

    // ---- settings (ui/main_window/settings_actions.cpp) ----
    Json load_config();
    void save_config();
    QString get_templates_dir() const;
    bool select_templates_dir();

    // ---- shared dialogs, menus, tips (ui/widgets/common_ui.cpp) ----
    QPushButton* _create_help_btn(const QString& tooltip_text, std::function<void()> clicked_slot = {});
    void _show_persistent_tooltip(QWidget* btn, const QString& text);
    void _hide_tooltip();
    void _show_floating_tip(const QString& text, bool success = false, bool error = false);
    bool eventFilter(QObject* obj, QEvent* event) override;

    // ---- update check (ui/main_window/update_actions.cpp) ----
    void check_for_updates();
    void connect_updates();
    void on_update_clicked();

    // ---- documents and pages (ui/main_window/document_loading.cpp) ----
    void open_listed_file(const QString& path);
    void load_pdf(const QString& path);
    void load_page(int n);
    // No document open any more (failed to open, removed from the list or from the disk):
    // empty view, region list and preview, as in a fresh window.
    void close_document();
    void save_current_page_selections();
    void restore_page_selections(int n);
    void prev_page();
    void next_page();
    void zoom_in();
    void zoom_out();
    void fit_width();

    // ---- region list (ui/main_window/selection_list.cpp) ----
    void update_selection_list();
    void on_selection_list_changed();
    void rename_selection();
    void move_selection_up();
    void move_selection_down();
    void delete_selection();
    void clear_all_selections();
    void on_selection_added(SelectionRectItem* item);
    void on_selection_removed(int color_index);
    void on_selection_modified();
    // The one refresh after any change of a page's regions: viewer, list and preview.
    void on_regions_changed(int page);

    // ---- rotation (ui/main_window/rotation.cpp) ----
    void rotate_left();
    void rotate_right();
    void save_rotated();
    void connect_rotation();

    // ---- region text (ui/main_window/extraction.cpp) ----
    void extract_and_preview();
    QStringList extract_texts_from_pdf(const QString& file_path, const QList<SelectionRegion>& regions, int page_num = 0);

    // ---- screen capture (ui/main_window/screenshot_ocr.cpp) ----
    void connect_capture();

    // ---- naming (ui/main_window/naming_actions.cpp, ui/main_window/rule_editor.cpp, ui/main_window/preview.cpp) ----
    // The naming panel's options (batch controller).
    NamingOptions current_naming_options() const;
    void update_preview_from_cache();

    // ---- batch rename and failed files (rename/*.cpp) ----
    void batch_rename();
    std::optional<BatchSnapshot> batch_snapshot();
    void start_batch(BatchController::Mode mode);
    void end_batch_look();
    void on_batch_progress(int done, int total, const QString& current, qint64 ms_left);
    void on_batch_finished(const BatchSummary& summary);
    // Reads every file as a run would and shows the planned names for review.
    void start_review();
    void on_review_read(const QList<BatchReading>& readings, bool stopped);
    // Puts back every name the last run (window or velmora-cli) changed.
    void undo_last_run();
    void _on_fail_link_clicked(const QString& link);
    void _do_rename_failed_files(QDialog* dialog);
    void _on_copy_link_clicked(const QString& url);

    // ---- templates (ui/main_window/template_actions.cpp) ----
    void save_template();
    void load_template_dialog();
    void load_template_file(const QString& path);

    // ---- file list and PDF tools (pdftools/*.cpp) ----
    void add_files();
    void add_folder();
    // The common tail of the add paths, and adding given paths (drop, tests).
    void add_paths(const QStringList& paths);
    // Paths given on the command line: files, and the supported files of folders.
    void add_start_paths(const QStringList& paths);
    void delete_selected_files();
    void clear_files();
    void open_selected_file_folder();
    void update_batch_button(bool enabled);
    // The list follows the workspace's files by itself; these show them once more now
    // (batch controller, failed files).
    void update_file_count();
    void refill_file_list();
    // After a split or merge: hide the bar, and open the first entry
    // when the open document has left the list.
    void finish_list_tool();
    void split_pdfs();
    void _open_blank_split_help();
    void merge_pdfs();
    // True (after telling the user) while a batch run owns the file list.
    bool refuse_while_running();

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
