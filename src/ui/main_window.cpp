#include "main_window.h"
#include "controllers/batch_controller.h"
#include "controllers/capture_controller.h"
#include "controllers/rotation_controller.h"
#include "controllers/update_controller.h"
#include "controllers/list_tools_controller.h"
#include "dialogs/tool_dialogs.h"

#include "base/app_paths.h"
#include "ocr/ocr_setup.h"
#include "panels/page_panel.h"
#include "widgets/pdf_viewer.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>

MainWindow::MainWindow()
{
    workspace = new Workspace(this);
    batch = new BatchController(this);
    rotation = new RotationController(workspace, this);
    updates = new UpdateController(this);
    listTools = new ListToolsController(workspace, this);
    connect(listTools, &ListToolsController::progressChanged, this, [this](int done, int total) {
        if (done == 0)
            show_tool_progress(*this, total);
        else if (progress_bar)
            progress_bar->setValue(done);
    });
    capture = new CaptureController(this);
    setGeometry(100, 100, 1400, 900);

    _tooltip_label = new QLabel(this, Qt::ToolTip);
    _tooltip_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    _tooltip_label->setStyleSheet(QStringLiteral(
        "QLabel { color: #2e7d32; background-color: #e8f5e9; border: 1px solid #81c784;"
        " padding: 6px 10px; font-size: 13px; border-radius: 4px; }"));
    _tooltip_label->hide();
    _tooltip_timer = new QTimer(this);
    _tooltip_timer->setSingleShot(true);
    connect(_tooltip_timer, &QTimer::timeout, this, &MainWindow::_hide_tooltip);
    installEventFilter(this);

    _set_window_icon();
    setAcceptDrops(true);

    config = load_config();
    QDir().mkpath(get_templates_dir());

    setWindowTitle(QStringLiteral("Velmora V%1").arg(QString::fromLatin1(APP_VERSION)));
    init_ui();

    connect(pdf_viewer, &PdfViewer::selectionAdded, this, &MainWindow::on_selection_added);
    connect(pdf_viewer, &PdfViewer::selectionRemoved, this, &MainWindow::on_selection_removed);
    connect(pdf_viewer, &PdfViewer::selectionModified, this, &MainWindow::on_selection_modified);
    connect_rotation();
    connect_updates();
    connect_capture();
    connect(batch, &BatchController::progressChanged, this, &MainWindow::on_batch_progress);
    connect(batch, &BatchController::finished, this, &MainWindow::on_batch_finished);
    connect(batch, &BatchController::readingFinished, this, &MainWindow::on_review_read);
    connect(workspace, &Workspace::filesChanged, this,
            [this] { btn_review->setEnabled(!workspace->files().isEmpty() && !batch->isRunning()); });
    connect(batch, &BatchController::fileRenamed, workspace, &Workspace::renameFile);
    connect(workspace, &Workspace::regionsChanged, this, &MainWindow::on_regions_changed);
    connect(workspace, &Workspace::regionsReset, this, [this] { on_regions_changed(workspace->page()); });

    QTimer::singleShot(1000, this, &MainWindow::check_for_updates);
}

MainWindow::~MainWindow() = default;

void MainWindow::_set_window_icon()
{
    // An icon.ico placed in "_internal" wins; otherwise the built-in artwork.
    const QString icon_path = QDir(internal_dir()).filePath(QStringLiteral("icon.ico"));
    QIcon icon;
    if (QFile::exists(icon_path))
        icon = QIcon(icon_path);
    if (icon.isNull()) {
        for (int size : {16, 32, 48, 64, 256})
            icon.addFile(QStringLiteral(":/icons/velmora-%1.png").arg(size), QSize(size, size));
    }
    if (!icon.isNull())
        setWindowIcon(icon);
}

QWidget* MainWindow::create_page_panel()
{
    m_pagePanel = new PagePanel(this);
    pdf_viewer = m_pagePanel->viewer();
    connect(m_pagePanel, &PagePanel::previousPageRequested, this, &MainWindow::prev_page);
    connect(m_pagePanel, &PagePanel::nextPageRequested, this, &MainWindow::next_page);
    connect(m_pagePanel, &PagePanel::zoomInRequested, this, &MainWindow::zoom_in);
    connect(m_pagePanel, &PagePanel::zoomOutRequested, this, &MainWindow::zoom_out);
    connect(m_pagePanel, &PagePanel::fitWidthRequested, this, &MainWindow::fit_width);
    connect(m_pagePanel, &PagePanel::rotateLeftRequested, this, &MainWindow::rotate_left);
    connect(m_pagePanel, &PagePanel::rotateRightRequested, this, &MainWindow::rotate_right);
    connect(m_pagePanel, &PagePanel::saveRotatedRequested, this, &MainWindow::save_rotated);
    connect(m_pagePanel, &PagePanel::screenshotRequested, capture, &CaptureController::start);

    update_label = new QPushButton(QStringLiteral("新版本可用..."), m_pagePanel);
    update_label->setFlat(true);
    update_label->setCursor(Qt::PointingHandCursor);
    update_label->setStyleSheet(QStringLiteral(
        "QPushButton { color: #FF5722; text-decoration: underline; background: transparent; border: none;"
        " font-size: 13px; padding: 4px 8px; }"
        "QPushButton:hover { color: #E64A19; }"));
    update_label->hide();
    connect(update_label, &QPushButton::clicked, this, &MainWindow::on_update_clicked);
    m_pagePanel->addTrailingWidget(update_label);
    return m_pagePanel;
}

void MainWindow::init_ui()
{
    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    layout->addWidget(create_left_panel(), 1);
    layout->addWidget(create_page_panel(), 3);
    setCentralWidget(central);

    _status_label = new QLabel(QStringLiteral("状态: ") + (OCR_AVAILABLE ? QStringLiteral("就绪") : QStringLiteral("引擎不可用")));
    statusBar()->addWidget(_status_label);
    workspace->clearFailures();
}
