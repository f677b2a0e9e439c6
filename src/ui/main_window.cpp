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
            showToolProgress(*this, total);
        else if (progressBar)
            progressBar->setValue(done);
    });
    capture = new CaptureController(this);
    setGeometry(100, 100, 1400, 900);

    tooltipLabel = new QLabel(this, Qt::ToolTip);
    tooltipLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    tooltipLabel->setStyleSheet(QStringLiteral(
        "QLabel { color: #2e7d32; background-color: #e8f5e9; border: 1px solid #81c784;"
        " padding: 6px 10px; font-size: 13px; border-radius: 4px; }"));
    tooltipLabel->hide();
    tooltipTimer = new QTimer(this);
    tooltipTimer->setSingleShot(true);
    connect(tooltipTimer, &QTimer::timeout, this, &MainWindow::hideTooltip);
    installEventFilter(this);

    applyWindowIcon();
    setAcceptDrops(true);

    config = loadConfig();
    QDir().mkpath(templatesDir());

    setWindowTitle(QStringLiteral("Velmora V%1").arg(QString::fromLatin1(APP_VERSION)));
    initUi();

    connect(viewer, &PdfViewer::selectionAdded, this, &MainWindow::onSelectionAdded);
    connect(viewer, &PdfViewer::selectionRemoved, this, &MainWindow::onSelectionRemoved);
    connect(viewer, &PdfViewer::selectionModified, this, &MainWindow::onSelectionModified);
    connectRotation();
    connectUpdates();
    connectCapture();
    connect(batch, &BatchController::progressChanged, this, &MainWindow::onBatchProgress);
    connect(batch, &BatchController::finished, this, &MainWindow::onBatchFinished);
    connect(batch, &BatchController::readingFinished, this, &MainWindow::onReviewRead);
    connect(workspace, &Workspace::filesChanged, this,
            [this] { reviewButton->setEnabled(!workspace->files().isEmpty() && !batch->isRunning()); });
    connect(batch, &BatchController::fileRenamed, workspace, &Workspace::renameFile);
    connect(workspace, &Workspace::regionsChanged, this, &MainWindow::onRegionsChanged);
    connect(workspace, &Workspace::regionsReset, this, [this] { onRegionsChanged(workspace->page()); });

    QTimer::singleShot(1000, this, &MainWindow::checkForUpdates);
}

MainWindow::~MainWindow() = default;

void MainWindow::applyWindowIcon()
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

QWidget* MainWindow::createPagePanel()
{
    m_pagePanel = new PagePanel(this);
    viewer = m_pagePanel->viewer();
    connect(m_pagePanel, &PagePanel::previousPageRequested, this, &MainWindow::prevPage);
    connect(m_pagePanel, &PagePanel::nextPageRequested, this, &MainWindow::nextPage);
    connect(m_pagePanel, &PagePanel::zoomInRequested, this, &MainWindow::zoomIn);
    connect(m_pagePanel, &PagePanel::zoomOutRequested, this, &MainWindow::zoomOut);
    connect(m_pagePanel, &PagePanel::fitWidthRequested, this, &MainWindow::fitWidth);
    connect(m_pagePanel, &PagePanel::rotateLeftRequested, this, &MainWindow::rotateLeft);
    connect(m_pagePanel, &PagePanel::rotateRightRequested, this, &MainWindow::rotateRight);
    connect(m_pagePanel, &PagePanel::saveRotatedRequested, this, &MainWindow::saveRotated);
    connect(m_pagePanel, &PagePanel::screenshotRequested, capture, &CaptureController::start);

    updateNotice = new QPushButton(QStringLiteral("新版本可用..."), m_pagePanel);
    updateNotice->setFlat(true);
    updateNotice->setCursor(Qt::PointingHandCursor);
    updateNotice->setStyleSheet(QStringLiteral(
        "QPushButton { color: #FF5722; text-decoration: underline; background: transparent; border: none;"
        " font-size: 13px; padding: 4px 8px; }"
        "QPushButton:hover { color: #E64A19; }"));
    updateNotice->hide();
    connect(updateNotice, &QPushButton::clicked, this, &MainWindow::onUpdateClicked);
    m_pagePanel->addTrailingWidget(updateNotice);
    return m_pagePanel;
}

void MainWindow::initUi()
{
    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    layout->addWidget(createLeftPanel(), 1);
    layout->addWidget(createPagePanel(), 3);
    setCentralWidget(central);

    statusLabel = new QLabel(QStringLiteral("状态: ") + (OCR_AVAILABLE ? QStringLiteral("就绪") : QStringLiteral("引擎不可用")));
    statusBar()->addWidget(statusLabel);
    workspace->clearFailures();
}
