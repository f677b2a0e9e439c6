#pragma once
// A MainWindow living in a fresh temporary application folder, for widget tests.
#include "base/app_context.h"
#include "main_window.h"
#include "ocr/ocr_service.h"
// Window tests drive the window through its controllers and panels.
#include "base/settings_store.h"
#include "controllers/batch_controller.h"
#include "controllers/capture_controller.h"
#include "controllers/document_controller.h"
#include "controllers/failed_files_controller.h"
#include "controllers/file_list_controller.h"
#include "controllers/list_tools_controller.h"
#include "controllers/preview_controller.h"
#include "controllers/rename_controller.h"
#include "controllers/rotation_controller.h"
#include "controllers/template_controller.h"
#include "controllers/update_controller.h"
#include "panels/batch_panel.h"
#include "panels/file_list_panel.h"
#include "widgets/help_tips.h"
#include "widgets/pdf_viewer.h"
#include "workspace.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <memory>

// Runs the window's batch as the button does and waits until it has ended (false on timeout).
bool run_batch(MainWindow& w, int timeout_ms = 180000);
// Waits until a started batch has ended (false on timeout).
bool wait_for_batch(MainWindow& w, int timeout_ms = 180000);
// Waits until a split's or merge's reading and writing have ended and its report was
// answered (false on timeout): both happen off the UI thread.
bool wait_for_list_tools(MainWindow& w, int timeout_ms = 120000);
// Waits until the page shown is drawn and its regions' texts are in the preview (false on
// timeout): both happen off the UI thread.
bool settle_page(MainWindow& w, int timeout_ms = 120000);

struct WindowHarness {
    // `config_json`: content of the settings file before the window starts (none when empty).
    // `ocr`: the window's OCR engine; none set up when null.
    explicit WindowHarness(const QByteArray& config_json = {}, std::shared_ptr<OcrService> ocr = {});
    ~WindowHarness();

    QString app_path(const QString& relative) const { return dir.filePath(relative); }
    // A scratch folder for the test's own documents.
    QString docs(const QString& relative = {}) const;

    QTemporaryDir dir;
    AppContext context;  // the window's: paths in `dir`, its settings, no update sources
    std::unique_ptr<MainWindow> window;
    MainWindow& w() { return *window; }
};
