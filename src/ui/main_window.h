/*
 * Declares the application's main window as a hub: it keeps pointers to the shared workspace, the
 * settings store, the panels and the controllers, and hands them out through small accessors. Code
 * that is given a window can therefore reach the other parts through it instead of being passed
 * each one. The pointers to widgets, workspace and controllers start as null, so an accessor gives
 * a usable object only once that object has been made.
 */
#pragma once
// The one top-level window. It assembles: it makes the workspace, the panels and the
// controllers and wires their signals; the work is done by the controllers.
#include <QMainWindow>

#include <memory>

// Forward declarations are enough here because the class holds only pointers and references to
// these types. A source file that calls into a panel or controller must include that type's own
// header.
class BatchController;
class BatchPanel;
class CaptureController;
class DocumentController;
class FailedFilesController;
class FileListController;
class FileListPanel;
class HelpTips;
class ListToolsController;
class NamingPanel;
class PagePanel;
class PdfViewer;
class PreviewController;
class QLabel;
class QPushButton;
class RegionPanel;
class RenameController;
class RotationController;
class TemplateBar;
class TemplateController;
class UpdateController;
class Workspace;
namespace settings {
class Store;
}
struct AppContext;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `context` (paths, settings, update sources) outlives the window.
    explicit MainWindow(const AppContext& context);
    ~MainWindow() override;

    // Hands back the caller's own object, not a copy, so the reference is good only as long as
    // that object lives.
    const AppContext& context() const { return m_context; }

    // The working state: listed files, open document, regions, rotations, template, texts.
    Workspace* workspace() const { return m_workspace; }
    // The settings file's contents.
    settings::Store* settings() const { return m_settings; }
    HelpTips* tips() const { return m_tips; }

    FileListPanel* fileListPanel() const { return m_fileListPanel; }
    RegionPanel* regionPanel() const { return m_regionPanel; }
    NamingPanel* namingPanel() const { return m_namingPanel; }
    TemplateBar* templateBar() const { return m_templateBar; }
    BatchPanel* batchPanel() const { return m_batchPanel; }
    PagePanel* pagePanel() const { return m_pagePanel; }
    // Unlike its neighbours this has no inline body, and the class has no viewer member of its own
    // to return.
    PdfViewer* viewer() const;
    QLabel* statusLabel() const { return m_statusLabel; }
    QPushButton* updateNotice() const { return m_updateNotice; }

    // The accessors are const but return non-const pointers, so a caller holding a const window
    // can still change what they point to.
    FileListController* fileList() const { return m_fileList; }
    DocumentController* documents() const { return m_documents; }
    PreviewController* preview() const { return m_preview; }
    TemplateController* templates() const { return m_templates; }
    BatchController* batch() const { return m_batch; }
    RenameController* renames() const { return m_renames; }
    FailedFilesController* failedFiles() const { return m_failedFiles; }
    RotationController* rotation() const { return m_rotation; }
    ListToolsController* listTools() const { return m_listTools; }
    CaptureController* capture() const { return m_capture; }
    UpdateController* updates() const { return m_updates; }

protected:
    // Qt delivers a drop only after the drag was accepted on entering, so the two handlers have to
    // agree on what they take.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* createLeftColumn();
    void createPageSide();
    void createControllers();
    void applyWindowIcon();

    // A reference member has to be bound in the constructor's initialiser list and cannot be
    // pointed at another context later.
    const AppContext& m_context;
    // This pointer has no default value, unlike the ones below, so the constructor must set it
    // before anything reads it.
    settings::Store* m_settings;
    Workspace* m_workspace = nullptr;
    HelpTips* m_tips = nullptr;

    FileListPanel* m_fileListPanel = nullptr;
    RegionPanel* m_regionPanel = nullptr;
    NamingPanel* m_namingPanel = nullptr;
    TemplateBar* m_templateBar = nullptr;
    BatchPanel* m_batchPanel = nullptr;
    PagePanel* m_pagePanel = nullptr;
    QLabel* m_statusLabel = nullptr;
    QPushButton* m_updateNotice = nullptr;

    FileListController* m_fileList = nullptr;
    DocumentController* m_documents = nullptr;
    PreviewController* m_preview = nullptr;
    TemplateController* m_templates = nullptr;
    BatchController* m_batch = nullptr;
    RenameController* m_renames = nullptr;
    FailedFilesController* m_failedFiles = nullptr;
    RotationController* m_rotation = nullptr;
    ListToolsController* m_listTools = nullptr;
    CaptureController* m_capture = nullptr;
    UpdateController* m_updates = nullptr;
};
