/*
 * Builds the main window and connects its parts. The constructor makes the shared Workspace first,
 * then the panels, the status label and last the controllers, because each step uses objects from
 * the ones before. Requests from the panels go by signals to controllers that were given the same
 * Workspace, and its own signals bring the page number and the template box up to date. Most of
 * the code is this wiring and runs once; later the window itself handles file drops, message boxes
 * and being hidden and shown for a capture.
 */
#include "main_window.h"

#include "base/app_context.h"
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
#include "ocr/ocr_service.h"
#include "panels/batch_panel.h"
#include "panels/file_list_panel.h"
#include "panels/naming_panel.h"
#include "panels/page_panel.h"
#include "panels/region_panel.h"
#include "panels/template_bar.h"
#include "widgets/help_tips.h"
#include "widgets/pdf_viewer.h"
#include "workspace.h"

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

MainWindow::MainWindow(const AppContext& context) : m_context(context), m_settings(context.settings.get())
{
    m_workspace = new Workspace(this);
    m_tips = new HelpTips(this);
    // 1400×900 where the screen has room; a laptop's 1366×768 gets what it has.
    QRect frame(100, 100, 1400, 900);
    // There may be no primary screen; the fixed frame then stays as it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect room = screen->availableGeometry();
        // setGeometry places the area inside the window frame, so 40 by 80 pixels are kept back
        // for the borders and title bar. A free area of 1366×768 gives 1326×688.
        frame.setSize(frame.size().boundedTo(room.size() - QSize(40, 80)));
        // The free area need not start at 0,0, for instance with a taskbar on the left, so the
        // offset is added to its corner. The offset is half the spare room but at most 100:
        // 1920×1080 gives 100 and 90, 1366×768 gives 20 and 40.
        frame.moveTopLeft(room.topLeft()
            + QPoint(std::min(100, (room.width() - frame.width()) / 2),
                std::min(100, (room.height() - frame.height()) / 2)));
    }
    setGeometry(frame);
    applyWindowIcon();
    setAcceptDrops(true);
    setWindowTitle(QStringLiteral("Velmora V%1").arg(QString::fromLatin1(APP_VERSION)));

    // Panels in the order of the tab chain: the left column, then the page side.
    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    // The left column scrolls when the screen is lower than its controls.
    auto* leftScroll = new QScrollArea(central);
    leftScroll->setWidget(createLeftColumn());
    leftScroll->setWidgetResizable(true);
    leftScroll->setFrameShape(QFrame::NoFrame);
    leftScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // There is no horizontal scroll bar, so anything wider than the view would be out of reach.
    // The minimum is therefore the column's own plus the vertical bar's width, and can only be
    // measured once the column is filled.
    leftScroll->setMinimumWidth(
        leftScroll->widget()->minimumSizeHint().width() + leftScroll->verticalScrollBar()->sizeHint().width());
    layout->addWidget(leftScroll, 1);
    // Sets m_pagePanel, which the next line and createControllers use.
    createPageSide();
    layout->addWidget(m_pagePanel, 3);
    setCentralWidget(central);
    // Must exist before createControllers, which connects several status signals to it. Whether
    // the engine is available is asked once, here.
    m_statusLabel = new QLabel(
        QStringLiteral("状态: ") + (context.ocr->available() ? QStringLiteral("就绪") : QStringLiteral("引擎不可用")));
    // Lets a link in the status text be clicked; linkActivated then opens the list of failed
    // files.
    m_statusLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    statusBar()->addWidget(m_statusLabel);

    createControllers();
    // Asks the template controller for its folder, so it has to follow createControllers. mkpath
    // also makes missing parent folders and accepts one that exists.
    QDir().mkpath(m_templates->folder());
    // The stored rule rows run their handlers as an edit does: the preview is wired by now.
    m_namingPanel->loadRules();
    m_workspace->clearFailures();

    // Runs once the event loop has been going for a second, so the check does not hold up the
    // window's start. With m_updates as context, the call is dropped if that object is gone by
    // then.
    QTimer::singleShot(1000, m_updates, &UpdateController::startCheck);
}

MainWindow::~MainWindow() = default;

PdfViewer* MainWindow::viewer() const
{
    return m_pagePanel->viewer();
}

void MainWindow::applyWindowIcon()
{
    // An icon.ico placed in "_internal" wins; otherwise the built-in artwork.
    const QString icon_path = QDir(m_context.paths.internal_dir()).filePath(QStringLiteral("icon.ico"));
    QIcon icon;
    if (QFile::exists(icon_path))
        icon = QIcon(icon_path);
    // Covers both a missing icon.ico and one that yields no icon. The built-in pictures come in
    // five sizes so that Qt can choose a fitting one for each place.
    if (icon.isNull()) {
        for (int size : {16, 32, 48, 64, 256})
            icon.addFile(QStringLiteral(":/icons/velmora-%1.png").arg(size), QSize(size, size));
    }
    if (!icon.isNull())
        setWindowIcon(icon);
}

QWidget* MainWindow::createLeftColumn()
{
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(5);

    m_fileListPanel = new FileListPanel(m_workspace, column);
    layout->addWidget(m_fileListPanel);

    // Regions, preview and naming options
    m_regionPanel = new RegionPanel(column);
    // The region panel is handed to the naming panel and then takes it in as its options, so it
    // must be made first.
    m_namingPanel = new NamingPanel(m_settings->values(), m_tips, m_regionPanel);
    m_regionPanel->addOptions(m_namingPanel);
    layout->addWidget(m_regionPanel);

    m_templateBar = new TemplateBar(column);
    layout->addWidget(m_templateBar);

    // The naming panel's clean-up box, below the templates; Tab reaches it there too.
    layout->addWidget(m_namingPanel->cleanupBox());
    QWidget* last_template_input = m_templateBar;
    // Follows the focus chain from the template bar for as long as the next widget lies inside it,
    // which ends at the bar's last widget; a bar without children gives the bar itself. It counts
    // on those widgets standing next to each other in the chain.
    for (QWidget* next = m_templateBar->nextInFocusChain(); m_templateBar->isAncestorOf(next);
         next = next->nextInFocusChain())
        last_template_input = next;
    // Moves the combo box directly behind the templates. Being placed lower in the layout does not
    // change the tab order, so Tab would otherwise reach it among the naming panel's controls.
    setTabOrder(last_template_input, m_namingPanel->cleanupCombo());

    layout->addStretch();
    m_batchPanel = new BatchPanel(column);
    layout->addWidget(m_batchPanel);
    return column;
}

void MainWindow::createPageSide()
{
    m_pagePanel = new PagePanel(this);
    // The tips were created before any panel, so they get their anchor only now that the save
    // button exists.
    m_tips->setAnchor(m_pagePanel->saveButton());

    m_updateNotice = new QPushButton(QStringLiteral("新版本可用..."), m_pagePanel);
    m_updateNotice->setFlat(true);
    m_updateNotice->setCursor(Qt::PointingHandCursor);
    m_updateNotice->setStyleSheet(QStringLiteral(
        "QPushButton { color: #FF5722; text-decoration: underline; background: transparent; border: none;"
        " font-size: 13px; padding: 4px 8px; }"
        "QPushButton:hover { color: #E64A19; }"));
    // Stays hidden until the update controller reports a new version.
    m_updateNotice->hide();
    m_pagePanel->addTrailingWidget(m_updateNotice);
}

void MainWindow::createControllers()
{
    // The page number and the template box show the workspace.
    const auto showPageNumber = [this] { m_pagePanel->showPage(m_workspace->page(), m_workspace->pageCount()); };
    connect(m_workspace, &Workspace::pageChanged, m_pagePanel, showPageNumber);
    connect(m_workspace, &Workspace::documentOpened, m_pagePanel, showPageNumber);
    connect(m_workspace, &Workspace::documentClosed, m_pagePanel, showPageNumber);
    const auto enableSave = [this] { m_templateBar->setSaveEnabled(m_workspace->hasDocument()); };
    connect(m_workspace, &Workspace::documentOpened, m_templateBar, enableSave);
    connect(m_workspace, &Workspace::documentClosed, m_templateBar, enableSave);
    // Without a current template the name box keeps what it shows.
    connect(m_workspace, &Workspace::templateChanged, m_templateBar, [this] {
        if (m_workspace->currentTemplate())
            m_templateBar->showTemplateName(m_workspace->currentTemplate()->name);
    });

    // The document on screen and its preview.
    m_documents = new DocumentController(m_workspace, {m_pagePanel, m_regionPanel}, m_settings, this);
    m_preview = new PreviewController(m_workspace, m_regionPanel, m_namingPanel, *m_context.ocr, this);
    connect(m_documents, &DocumentController::shownRegionsChanged, m_preview, &PreviewController::refresh);
    connect(m_namingPanel, &NamingPanel::settingsEdited, this, [this] { m_settings->save(); });
    connect(m_namingPanel, &NamingPanel::optionsChanged, m_preview, &PreviewController::showFromCache);
    connect(m_namingPanel, &NamingPanel::cleanupModeChanged, m_preview, &PreviewController::onCleanupModeChanged);

    // Renaming runs, their review and undo, and the failed files.
    m_batch = new BatchController(m_context.paths.log_dir, *m_context.ocr, this);
    // Passes the state of a run to the workspace, where the controllers that share it can ask for
    // it.
    connect(m_batch, &BatchController::runningChanged, m_workspace, &Workspace::setRunActive);
    m_renames = new RenameController(m_workspace,
        {m_batch, m_batchPanel, m_namingPanel, m_documents, m_settings, m_pagePanel->viewer(), m_context.paths.log_dir},
        this);
    connect(m_renames, &RenameController::statusShown, m_statusLabel, &QLabel::setText);
    // A temporary message covers the status label, which was added as a normal widget;
    // clearMessage brings the label and its last text back.
    connect(m_renames, &RenameController::progressShown, statusBar(),
        [this](const QString& text) { statusBar()->showMessage(text); });
    connect(m_renames, &RenameController::progressHidden, statusBar(), &QStatusBar::clearMessage);
    m_failedFiles = new FailedFilesController(m_workspace, m_context.paths.log_dir, this);
    connect(m_statusLabel, &QLabel::linkActivated, m_failedFiles, &FailedFilesController::showDialog);

    // The file list and its tools.
    m_fileList = new FileListController(m_workspace, {m_fileListPanel, m_batchPanel, m_documents, m_settings}, this);
    m_listTools = new ListToolsController(m_workspace, *m_context.ocr, m_tips, this);
    // The inputs are passed as functions, so a split can use the page, naming options and
    // orientation setting of the moment it asks, not those at startup.
    m_listTools->setTextSplitInputs([this] { return m_workspace->regionsOf(m_workspace->page()); },
        [this] { return m_namingPanel->options(); }, [this] { return m_batchPanel->autoOrient(); });
    connect(m_fileListPanel, &FileListPanel::splitRequested, m_listTools, &ListToolsController::splitListed);
    connect(m_fileListPanel, &FileListPanel::mergeRequested, m_listTools, &ListToolsController::mergeListed);
    // A report with 0 done opens the progress display with the total, later ones pass only the
    // count: for 12 files, (0, 12) sets it up and (1, 12) moves it. A tool therefore has to begin
    // with 0.
    connect(m_listTools, &ListToolsController::progressChanged, m_batchPanel, [this](int done, int total) {
        if (done == 0)
            m_batchPanel->showToolProgress(total);
        else
            m_batchPanel->showProgress(done);
    });
    connect(m_listTools, &ListToolsController::statusShown, m_statusLabel, &QLabel::setText);
    connect(m_fileList, &FileListController::statusShown, m_statusLabel, &QLabel::setText);
    connect(m_documents, &DocumentController::statusShown, m_statusLabel, &QLabel::setText);
    // Runs after a tool may have changed the list: the progress goes first, then the document on
    // screen is brought in line with the list.
    connect(m_listTools, &ListToolsController::finished, this, [this] {
        m_batchPanel->hideProgress();
        m_documents->followList();
    });

    m_templates = new TemplateController(
        m_workspace, {m_templateBar, m_namingPanel, m_documents, m_settings, m_context.paths.templates_dir}, this);

    // Turning pages and saving the turns.
    m_rotation = new RotationController(m_workspace, this);
    connect(m_pagePanel, &PagePanel::rotateLeftRequested, m_rotation, [this] { m_rotation->turn(-90); });
    connect(m_pagePanel, &PagePanel::rotateRightRequested, m_rotation, [this] { m_rotation->turn(90); });
    connect(m_pagePanel, &PagePanel::saveRotatedRequested, m_rotation, &RotationController::save);
    connect(m_rotation, &RotationController::notice, m_tips,
        [this](const QString& text, bool success) { m_tips->showFloatingTip(text, success); });
    // These static boxes block until they are closed, unlike the floating tip used for ordinary
    // notices.
    connect(m_rotation, &RotationController::fileLocked, this,
        [this](const QString& text) { QMessageBox::warning(this, QStringLiteral("文件被占用"), text); });
    connect(m_rotation, &RotationController::saveFailed, this, [this](const QString& message) {
        QMessageBox::critical(this, QStringLiteral("错误"), QStringLiteral("保存失败: %1").arg(message));
    });

    // The screen capture: the window steps aside while the screen is grabbed.
    m_capture = new CaptureController(*m_context.ocr, this);
    connect(m_pagePanel, &PagePanel::screenshotRequested, m_capture, &CaptureController::start);
    connect(m_capture, &CaptureController::started, m_documents, &DocumentController::clearForCapture);
    connect(m_capture, &CaptureController::windowHideRequested, this, &QWidget::hide);
    // Two slots answer the restore signal, and Qt calls them in the order of connection: the
    // regions are dealt with first, then the window is shown.
    connect(m_capture, &CaptureController::windowRestoreRequested, m_documents,
        &DocumentController::showRegionsAfterCapture);
    connect(m_capture, &CaptureController::windowRestoreRequested, this, [this] {
        // show() alone can leave the window behind others, so it is also raised and given the
        // focus.
        show();
        raise();
        activateWindow();
    });
    connect(m_capture, &CaptureController::failed, this, [this](const QString& message) {
        // open() returns at once, so the capture controller is not held inside its own signal as
        // it would be by a blocking box. The box therefore lives on the heap and deletes itself
        // when closed.
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("警告"), message, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    connect(m_capture, &CaptureController::captureSaved, m_documents, &DocumentController::showCapture);
    // Sends an empty result through the slot that also takes the texts of a successful read.
    connect(m_capture, &CaptureController::nothingRead, m_preview, [this] { m_preview->showCaptureTexts({}); });
    connect(m_capture, &CaptureController::textsRead, m_preview, &PreviewController::showCaptureTexts);

    // The update notice at the toolbar's end.
    m_updates = new UpdateController(m_context, this);
    connect(m_updates, &UpdateController::updateFound, m_updateNotice, [this] {
        m_updateNotice->setText(QStringLiteral("新版本可用..."));
        // The size follows from the text, so it is measured after setText.
        m_updateNotice->setFixedSize(m_updateNotice->sizeHint());
        m_updateNotice->show();
    });
    connect(m_updateNotice, &QPushButton::clicked, m_updates, &UpdateController::openDownloadPage);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Without accepting here Qt would deliver no drop. Web addresses count as URLs too and are
    // sorted out in dropEvent.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    // Only local paths are passed on, folders among them if dropped; with none the list is empty
    // and is still handed over.
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    m_fileList->addDropped(paths);
}
