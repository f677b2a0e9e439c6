// The working window: frame, file list, documents and pages, the region list with its
// patterns, and the option that leaves doubtful files under their names.
#include "base/app_paths.h"
#include "base/qt_translations.h"
#include "naming/region_check.h"
#include "ocr/ocr_service.h"
#include "widgets/feature_line_edit.h"
#include "support/fixtures.h"
#include "support/modal_answerer.h"
#include "support/window_harness.h"
#include "support/panel_lookup.h"
#include "panels/region_panel.h"
#include "panels/file_list_panel.h"
#include "support/widget_lookup.h"
#include "panels/page_panel.h"
#include "panels/template_bar.h"
#include "widgets/pdf_viewer.h"
#include "widgets/selection_rect_item.h"

#include <QFile>
#include <QFileDialog>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsView>
#include <QGroupBox>
#include <QLineEdit>
#include <QLibraryInfo>
#include <QTranslator>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTextEdit>
#include <QtTest>
#include <condition_variable>
#include <mutex>

namespace {
SelectionRegion region(const QString& name, double x, double y, double x2, double y2)
{
    return SelectionRegion{name, 0, 0, 0, 0, x, y, x2, y2, {}};
}

QStringList names_in_list(QListWidget* list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names.append(list->item(i)->text());
    return names;
}

const QString kDrawingNumber = QStringLiteral(R"([A-Z]+-?\d+(?:-\d+)*)");

// The top fifth of the page: the first line of a text PDF.
SelectionRegion top_band()
{
    SelectionRegion r;
    r.name = QStringLiteral("图号");
    r.px_w = 100;
    r.px_h = 20;
    r.x2_ratio = 1;
    r.y2_ratio = 0.2;
    return r;
}

// An engine that reads nothing until the test lets it: the n-th reading gives "READ-n".
class GateEngine : public OcrEngine {
public:
    OcrResult run(const QImage&) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const int n = ++m_calls;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        OcrResult r;
        r.boxes.append(OcrBox{{QPointF(0, 0), QPointF(40, 0), QPointF(40, 10), QPointF(0, 10)},
                              QStringLiteral("READ-%1").arg(n), 0.99});
        return r;
    }
    OcrResult run(const QString&) override { return run(QImage()); }
    void open()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    int calls()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_calls = 0;
};

// An OCR service whose engine is a GateEngine, for a window.
std::shared_ptr<OcrService> gate_engine_service(GateEngine*& engine)
{
    auto gate = std::make_unique<GateEngine>();
    engine = gate.get();
    auto ocr = std::make_shared<OcrService>();
    ocr->install(std::move(gate));
    return ocr;
}

// A one-page picture shown in the window, its texts as read (no naming rules); "" when it
// could not be written.
QString show_plain_scan(WindowHarness& h)
{
    MainWindow& w = h.w();
    postprocess_box(w)->setChecked(false);
    const QString path = h.docs("scan.png");
    if (!fixtures::make_test_frames(1, QSize(200, 100)).first().save(path))
        return {};
    w.workspace()->setFiles({path});
    w.documents()->load(path);
    return path;
}

Json settings_json(const WindowHarness& h)
{
    QFile f(h.context.paths.config_file);
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
}

QCheckBox* hold_box(MainWindow& w)
{
    return button_named<QCheckBox>(w.batchPanel(), QStringLiteral("需核对的文件不改名"));
}

}  // namespace

class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void frame_and_initial_state()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        QCOMPARE(w.windowTitle(), QStringLiteral("Velmora V9.4.2"));
        // 1400×900 at (100, 100) where the screen has room; within the screen where it has not
        // (the test platform's screen is small).
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        if (room.width() >= 1440 && room.height() >= 980) {
            if (!fixtures::under_wine())  // no window manager there: Wine places the frame itself
                QCOMPARE(w.geometry().topLeft(), QPoint(100, 100));
            QCOMPARE(w.size(), QSize(1400, 900));
        } else {
            QVERIFY(room.contains(w.geometry()));
            QVERIFY(w.width() <= 1400 && w.height() <= 900);
        }
        QVERIFY(w.statusLabel()->text().startsWith(QStringLiteral("状态: ")));
        QCOMPARE(w.pagePanel()->pageText(), QStringLiteral("第 1 / 1 页"));
        QVERIFY(!w.batchPanel()->startButton()->isEnabled());
        QVERIFY(!button_named(w.templateBar(), QStringLiteral("保存为模板"))->isEnabled());
        QVERIFY(w.updateNotice()->isHidden());
        QVERIFY(QFileInfo(h.app_path("templates")).isDir());
        QVERIFY(!QFile::exists(h.app_path("velmora_config.json")));  // nothing saved at start
    }

    // A laptop's 1366×768 (less the panel and the title bar): the window fits, and every
    // control of the left column can be scrolled into view.
    void window_fits_a_laptop_screen()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        const QSize hint = w.minimumSizeHint();
        QVERIFY2(hint.width() <= 1366 && hint.height() <= 768 - 80,
                 qPrintable(QStringLiteral("%1×%2").arg(hint.width()).arg(hint.height())));
        w.resize(1366, 768 - 80);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.size(), QSize(1366, 768 - 80));
        auto* scroll = w.findChild<QScrollArea*>();
        QVERIFY(scroll);
        for (const QString& text : {QStringLiteral("开始批量重命名"), QStringLiteral("预览并核对新名称"),
                                    QStringLiteral("撤销上次重命名"), QStringLiteral("加文件")}) {
            QPushButton* button = nullptr;
            for (QPushButton* b : w.findChildren<QPushButton*>())
                if (b->text() == text)
                    button = b;
            QVERIFY2(button, qPrintable(text));
            scroll->ensureWidgetVisible(button);
            QCoreApplication::processEvents();
            const QRect shown = button->visibleRegion().boundingRect();
            QVERIFY2(shown.size() == button->size(), qPrintable(text));
        }
        QVERIFY(w.statusLabel()->isVisible());
    }

    // Regions drawn without a template stay with their document; opening another file says so.
    void opening_another_file_tells_that_regions_stay_behind()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        fixtures::make_text_pdf(h.docs("a.pdf"), {{"A"}});
        fixtures::make_text_pdf(h.docs("b.pdf"), {{"B"}});
        w.fileList()->addStartPaths({h.docs("a.pdf"), h.docs("b.pdf")});
        QCOMPARE(w.workspace()->documentPath(), h.docs("a.pdf"));
        const QString before = w.statusLabel()->text();
        w.documents()->open(h.docs("b.pdf"));
        QCOMPARE(w.statusLabel()->text(), before);  // nothing drawn, nothing to tell

        w.viewer()->addSelectionFromRegion(SelectionRegion{QStringLiteral("图号"), 0, 0, 0, 0, 0.1, 0.1, 0.5, 0.2, {}});
        w.documents()->storeRegions();
        w.documents()->open(h.docs("a.pdf"));
        QVERIFY2(w.statusLabel()->text().contains(QStringLiteral("刚才框选的区域没有带过来")),
                 qPrintable(w.statusLabel()->text()));
        QVERIFY(w.viewer()->selectionItems().isEmpty());
    }

    void custom_templates_dir_missing_falls_back()
    {
        WindowHarness h(R"({"custom_templates_dir": "/nonexistent/velmora/tpl"})");
        QCOMPARE(h.w().templates()->folder(), h.app_path("templates"));
        QVERIFY(QFileInfo(h.app_path("templates")).isDir());
    }

    void adding_paths_sorts_skips_and_opens_first()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        for (const char* name : {"b10.pdf", "B2.pdf", "a.pdf"})
            fixtures::make_text_pdf(h.docs(name), {{"X"}});
        fixtures::write_bytes(h.docs("notes.txt"), "x");
        w.fileList()->addPaths({h.docs("b10.pdf"), h.docs("notes.txt"), h.docs("B2.pdf")});
        w.fileList()->addPaths({h.docs("a.pdf"), h.docs("./b10.pdf")});  // same file, other spelling
        w.workspace()->sortFiles();
        QCOMPARE(names_in_list(widget_named<QListWidget>(w.fileListPanel(), QStringLiteral("PDF文件列表"))), (QStringList{"a.pdf", "B2.pdf", "b10.pdf"}));
        QCOMPARE(w.workspace()->files().size(), 3);
    }

    void delete_and_clear_reset_the_view()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        fixtures::make_text_pdf(h.docs("one.pdf"), {{"X"}});
        w.fileList()->addPaths({h.docs("one.pdf")});
        w.workspace()->sortFiles();
        w.batchPanel()->setFilesPresent(true);
        w.fileListPanel()->refresh();
        w.documents()->load(w.workspace()->files()[0]);
        QCOMPARE(w.fileListPanel()->title(), QStringLiteral("PDF文件列表 (1)"));
        QVERIFY(w.viewer()->pixmapItem());
        widget_named<QListWidget>(w.fileListPanel(), QStringLiteral("PDF文件列表"))->item(0)->setSelected(true);
        QTest::keyClick(widget_named<QListWidget>(w.fileListPanel(), QStringLiteral("PDF文件列表")), Qt::Key_Delete);
        QVERIFY(w.workspace()->files().isEmpty());
        QCOMPARE(w.fileListPanel()->title(), QStringLiteral("PDF文件列表"));
        QVERIFY(w.workspace()->documentPath().isEmpty());
        QVERIFY(!w.viewer()->pixmapItem());
        QVERIFY(!w.batchPanel()->startButton()->isEnabled());
    }

    void regions_survive_page_turns_recoloured_by_position()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        fixtures::make_text_pdf(h.docs("two.pdf"), {{"P1"}, {"P2"}});
        w.documents()->load(h.docs("two.pdf"));
        QCOMPARE(w.workspace()->pageCount(), 2);
        QCOMPARE(w.pagePanel()->pageText(), QStringLiteral("第 1 / 2 页"));
        // Colour slots 5 and 6 before the turn; by position afterwards.
        w.viewer()->addSelectionFromRegion(region("甲", 0.1, 0.1, 0.3, 0.2), 5);
        w.viewer()->addSelectionFromRegion(region("乙", 0.4, 0.1, 0.6, 0.2), 6);
        w.documents()->storeRegions();
        w.documents()->nextPage();
        QCOMPARE(w.workspace()->page(), 1);
        QVERIFY(w.viewer()->selectionItems().isEmpty());
        w.documents()->previousPage();
        QCOMPARE(w.viewer()->selectionItems().size(), 2);
        QCOMPARE(w.viewer()->selectionItems()[0]->name(), QStringLiteral("甲"));
        QCOMPARE(w.viewer()->selectionItems()[0]->colorIndex(), 0);
        QCOMPARE(w.viewer()->selectionItems()[1]->colorIndex(), 1);
        QCOMPARE(names_in_list(w.regionPanel()->regionList()), (QStringList{"1. 甲", "2. 乙"}));
        w.documents()->previousPage();  // at the first page: nothing happens
        QCOMPARE(w.workspace()->page(), 0);
        // Reopening without a template loses the regions.
        w.documents()->load(h.docs("two.pdf"));
        QVERIFY(w.viewer()->selectionItems().isEmpty());
        QVERIFY(w.workspace()->regions().isEmpty());
    }

    void region_list_rename_move_delete()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        fixtures::make_text_pdf(h.docs("a.pdf"), {{"X"}});
        w.documents()->load(h.docs("a.pdf"));
        for (int i = 0; i < 3; ++i) {
            w.viewer()->addSelectionFromRegion(region({}, 0.1 * i, 0.1, 0.1 * i + 0.05, 0.2));
            w.documents()->storeRegions();
        }
        QCOMPARE(names_in_list(w.regionPanel()->regionList()), (QStringList{"1. 选区1", "2. 选区2", "3. 选区3"}));

        // Renaming to an existing name warns and asks again; its own name is accepted.
        w.regionPanel()->regionList()->setCurrentRow(1);
        ModalAnswerer answers;
        answers.then(ModalAnswerer::type("选区1")).then(ModalAnswerer::press(QMessageBox::Ok))
            .then(ModalAnswerer::type("图号"));
        w.documents()->renameRegion();
        QCOMPARE(answers.titles(), (QStringList{"命名选区", "警告", "命名选区"}));
        QCOMPARE(names_in_list(w.regionPanel()->regionList()), (QStringList{"1. 选区1", "2. 图号", "3. 选区3"}));

        // Moving the second up makes it first, red and "#1", current in row 0.
        w.documents()->moveRegionUp();
        QCOMPARE(names_in_list(w.regionPanel()->regionList()), (QStringList{"1. 图号", "2. 选区1", "3. 选区3"}));
        QCOMPARE(w.regionPanel()->regionList()->currentRow(), 0);
        QCOMPARE(w.viewer()->selectionItems()[0]->colorIndex(), 0);
        QVERIFY(w.viewer()->selectionItems()[0]->isSelected());
        QCOMPARE(w.workspace()->regionsOf(0)[0].name, QStringLiteral("图号"));
        w.documents()->moveRegionUp();  // first row: nothing
        QCOMPARE(names_in_list(w.regionPanel()->regionList()).first(), QStringLiteral("1. 图号"));

        // Deleting from the list lowers the colour counter; the store follows.
        w.regionPanel()->regionList()->setCurrentRow(0);
        w.documents()->deleteRegion();
        QCOMPARE(w.workspace()->regionsOf(0).size(), 2);
        QCOMPARE(w.viewer()->nextColorIndex(), 2);
        w.documents()->clearRegions();
        QVERIFY(w.workspace()->hasRegions(0));
        QVERIFY(w.workspace()->regionsOf(0).isEmpty());
        QCOMPARE(w.regionPanel()->regionList()->count(), 0);
    }

    void multiframe_tiff_pages()
    {
        SKIP_WITHOUT_QT_TIFF();
        WindowHarness h;
        MainWindow& w = h.w();
        const QList<QImage> frames = fixtures::make_test_frames(3, QSize(40, 30));
        fixtures::make_multiframe_tiff(h.docs("scan.tif"), frames);
        w.documents()->load(h.docs("scan.tif"));
        QVERIFY(w.workspace()->isImage());
        QCOMPARE(w.pagePanel()->pageText(), QStringLiteral("第 1 / 3 页"));
        w.documents()->nextPage();
        QCOMPARE(w.pagePanel()->pageText(), QStringLiteral("第 2 / 3 页"));
        // A picture's frame is drawn off the UI thread, like a PDF page.
        QVERIFY(settle_page(w));
        QCOMPARE(w.viewer()->currentPixmap().toImage().convertToFormat(QImage::Format_RGB888),
                 frames[1].convertToFormat(QImage::Format_RGB888));
    }

    void stored_rotation_shows_turned()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        fixtures::make_text_pdf(h.docs("r.pdf"), {{"X"}}, QSizeF(200, 100));
        // Store /Rotate 90 in the file through the wrapper-free raw route: rewrite the page dict.
        QByteArray bytes = fixtures::read_bytes(h.docs("r.pdf"));
        const qsizetype at = bytes.indexOf("/Type /Page\n");
        QVERIFY2(at >= 0 || bytes.indexOf("/Type /Page") >= 0, "page dictionary not found");
        bytes.replace("/Type /Page\n", "/Type /Page /Rotate 90\n");
        if (!bytes.contains("/Rotate 90"))
            bytes.replace("/Type /Page", "/Type /Page /Rotate 90");
        fixtures::write_bytes(h.docs("r.pdf"), bytes);
        w.documents()->load(h.docs("r.pdf"));
        const QPixmap shown = w.viewer()->currentPixmap();
        QCOMPARE(shown.width(), 200);   // 100 pt * render scale 2, turned
        QCOMPARE(shown.height(), 400);
        QCOMPARE(w.workspace()->originalRotation(PageKey(h.docs("r.pdf"), 0)), 90);
    }

    void render_scale_from_settings_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QSize>("pixmap");
        QTest::newRow("3") << QByteArray(R"({"render_scale": 3})") << QSize(300, 150);
        QTest::newRow("not a number: the default") << QByteArray(R"({"render_scale": "x"})") << QSize(200, 100);
        // A hand-edited 0 gave an empty page, a huge one a gigabyte page.
        QTest::newRow("0: the least") << QByteArray(R"({"render_scale": 0})") << QSize(25, 13);
        QTest::newRow("1000: the most") << QByteArray(R"({"render_scale": 1000})") << QSize(800, 400);
    }
    void render_scale_from_settings()
    {
        QFETCH(QByteArray, config);
        QFETCH(QSize, pixmap);
        WindowHarness h(config);
        fixtures::make_text_pdf(h.docs("s.pdf"), {{"X"}}, QSizeF(100, 50));
        h.w().documents()->load(h.docs("s.pdf"));
        QCOMPARE(h.w().viewer()->currentPixmap().size(), pixmap);
        QVERIFY(settle_page(h.w()));
        QCOMPARE(h.w().viewer()->currentPixmap().size(), pixmap);  // the render took the stand-in's place
        QCOMPARE(h.w().viewer()->currentPixmap().toImage().pixelColor(0, 0), QColor(Qt::white));
    }

    // 放大 magnifies beyond the fit, around the view's centre; a window resize keeps the zoom.
    void zoom_buttons_magnify_the_fitted_page()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        fixtures::make_text_pdf(h.docs("a.pdf"), {{"X"}});
        w.resize(1400, 900);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.documents()->load(h.docs("a.pdf"));
        PdfViewer* v = w.viewer();
        QTest::qWait(100);  // the deferred fit after loading
        const double fit = v->transform().m11();
        const QRectF page(QPointF(0, 0), v->currentPixmap().size());
        QVERIFY(v->mapToScene(v->viewport()->rect()).boundingRect().contains(page.adjusted(1, 1, -1, -1)));
        const QPoint centre = v->viewport()->rect().center();
        const QPointF before = v->mapToScene(centre);

        // A step in and a step out cancel (×1.2 and ×0.8 once left the page at 96 %).
        button_named(w.pagePanel(), QStringLiteral("放大"))->click();
        button_named(w.pagePanel(), QStringLiteral("缩小"))->click();
        QVERIFY(std::abs(v->transform().m11() - fit) < 1e-9);

        button_named(w.pagePanel(), QStringLiteral("放大"))->click();
        button_named(w.pagePanel(), QStringLiteral("放大"))->click();
        QCoreApplication::processEvents();
        const double twice = fit * ZOOM_STEP * ZOOM_STEP;
        QVERIFY(std::abs(v->transform().m11() - twice) < 1e-9);
        if (fixtures::under_wine())
            QEXPECT_FAIL("", "under Wine the centre moves after zooming: not yet seen on Windows itself", Continue);
        QVERIFY(QLineF(before, v->mapToScene(v->viewport()->rect().center())).length() < 2);

        w.resize(1200, 800);
        QCoreApplication::processEvents();
        QVERIFY(std::abs(v->transform().m11() - twice) < 1e-9);

        button_named(w.pagePanel(), QStringLiteral("适应宽度"))->click();
        QCoreApplication::processEvents();
        QVERIFY(v->mapToScene(v->viewport()->rect()).boundingRect().contains(page.adjusted(1, 1, -1, -1)));
        QVERIFY(v->transform().m11() < fit);  // the smaller window fits a smaller page
    }

    // Qt's own buttons and dialogs speak Chinese: from Qt's translations folder, or from a
    // copy beside the executable, which wins.
    void qt_texts_in_chinese_data()
    {
        QTest::addColumn<QString>("copy_to");  // folder below the executable's for a copy; "-" for none
        QTest::newRow("Qt's translations folder") << "-";
        QTest::newRow("beside the executable") << "";
        QTest::newRow("translations folder beside the executable") << "translations";
    }
    void qt_texts_in_chinese()
    {
        QFETCH(QString, copy_to);
        const QString system_file =
            QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(QStringLiteral("qtbase_zh_CN.qm"));
        if (!QFileInfo::exists(system_file))
            QSKIP("Qt's Chinese translations are not installed (qt6-translations-l10n)");
        QTemporaryDir app_dir;
        QString expected = system_file;
        if (copy_to != QLatin1String("-")) {
            expected = QDir(app_dir.filePath(copy_to)).filePath(QStringLiteral("qtbase_zh_CN.qm"));
            QVERIFY(QDir().mkpath(QFileInfo(expected).absolutePath()));
            QVERIFY(QFile::copy(system_file, expected));
        }
        QTranslator* translator = install_qt_translations(app_dir.path());
        QVERIFY(translator);
        const auto uninstall = qScopeGuard([translator] {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        });
        QCOMPARE(QFileInfo(translator->filePath()).canonicalFilePath(), QFileInfo(expected).canonicalFilePath());

        QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("继续?"),
                        QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        QStringList labels;
        for (QLabel* label : dialog.findChildren<QLabel*>())
            labels.append(label->text());
        QVERIFY2(!labels.contains(QStringLiteral("Look in:")), qPrintable(labels.join(u'|')));
        QVERIFY2(labels.contains(QStringLiteral("查找范围:")) || labels.contains(QStringLiteral("查找范围：")),
                 qPrintable(labels.join(u'|')));
    }

    // A file that fails to open leaves nothing of the previous one on screen.
    void failed_open_leaves_empty_view_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("damaged PDF") << "broken.pdf" << QStringLiteral("无法加载文件: ");
        QTest::newRow("missing image") << "gone.png" << QStringLiteral("无法加载文件: ");
        QTest::newRow("unsupported extension") << "x.docx" << QStringLiteral("不支持的文件格式: .docx");
    }
    void failed_open_leaves_empty_view()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        WindowHarness h;
        MainWindow& w = h.w();
        fixtures::make_text_pdf(h.docs("good.pdf"), {{"P1"}, {"P2"}});
        if (name != QLatin1String("gone.png"))
            fixtures::write_bytes(h.docs(name), "not a document at all");
        w.documents()->load(h.docs("good.pdf"));
        w.documents()->nextPage();
        w.viewer()->addSelectionFromRegion(region("图号", 0.1, 0.05, 0.3, 0.1));
        w.documents()->storeRegions();
        QCOMPARE(w.regionPanel()->regionList()->count(), 1);
        QVERIFY(!w.regionPanel()->preview()->toPlainText().isEmpty());

        ModalAnswerer answers;
        w.documents()->load(h.docs(name));
        QCOMPARE(answers.seen.size(), 1);
        QVERIFY2(answers.seen[0].text.startsWith(message), qPrintable(answers.seen[0].text));
        QVERIFY(!w.viewer()->pixmapItem());
        QVERIFY(w.viewer()->currentPixmap().isNull());
        QVERIFY(w.viewer()->scene()->items().isEmpty());
        QCOMPARE(w.regionPanel()->regionList()->count(), 0);
        QVERIFY(w.regionPanel()->preview()->toPlainText().isEmpty());  // the placeholder shows
        QVERIFY(w.workspace()->documentPath().isEmpty());
        QCOMPARE(w.pagePanel()->pageText(), QStringLiteral("第 1 / 1 页"));
        w.documents()->previousPage();  // nothing to turn
        QVERIFY(!w.viewer()->pixmapItem());
    }

    // A screen reader tells every input by its own name, not by its group box's title.
    void inputs_have_their_own_accessible_names()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        rule_editor(w)->switchBox()->setChecked(true);
        rule_editor(w)->addRule();
        rule_editor(w)->addRule();
        rule_editor(w)->removeRule(2);  // the third row becomes the second
        QCoreApplication::processEvents();

        QMap<QString, QWidget*> by_name;
        QStringList clashes;
        for (QWidget* widget : w.findChildren<QWidget*>()) {
            const bool input = qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) ||
                               qobject_cast<QComboBox*>(widget) || qobject_cast<QCheckBox*>(widget) ||
                               qobject_cast<QAbstractItemView*>(widget) || qobject_cast<QGraphicsView*>(widget);
            if (!input || !widget->isVisibleTo(&w))
                continue;
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(node);
            const QString name = node->text(QAccessible::Name);
            if (name.isEmpty() || name.contains(QStringLiteral("选区管理")) == (widget != w.regionPanel()->regionList()) ||
                by_name.contains(name))
                clashes.append(QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()), name));
            by_name.insert(name, widget);
        }
        QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(QStringLiteral(", "))));
        // The "?" buttons are told apart by what they explain.
        QStringList help_names;
        for (QPushButton* b : w.findChildren<QPushButton*>()) {
            if (b->text() != QStringLiteral("?") || !b->isVisibleTo(&w))
                continue;
            const QString name = QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name);
            QVERIFY2(name.startsWith(QStringLiteral("说明: ")) && !help_names.contains(name), qPrintable(name));
            help_names.append(name);
        }
        QVERIFY2(help_names.size() >= 3, qPrintable(help_names.join('|')));
        QCOMPARE(by_name.value(QStringLiteral("提取内容预览")), w.regionPanel()->preview());
        QCOMPARE(by_name.value(QStringLiteral("分隔符")), separator_box(w));
        QCOMPARE(by_name.value(QStringLiteral("页面视图")), w.viewer());
        QCOMPARE(by_name.value(QStringLiteral("规则2 前缀")), rule_editor(w)->row(2).prefixEdit);
        QVERIFY(!by_name.contains(QStringLiteral("规则3 后缀")));
    }

    void unsupported_and_broken_files_report()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        fixtures::write_bytes(h.docs("x.docx"), "x");
        fixtures::write_bytes(h.docs("broken.pdf"), "not a pdf at all");
        ModalAnswerer answers;
        w.documents()->load(h.docs("x.docx"));
        w.documents()->load(h.docs("broken.pdf"));
        QCOMPARE(answers.seen.size(), 2);
        QCOMPARE(answers.seen[0].text, QStringLiteral("不支持的文件格式: .docx"));
        QVERIFY(answers.seen[1].text.startsWith(QStringLiteral("无法加载文件: ")));
        QVERIFY(!button_named(w.templateBar(), QStringLiteral("保存为模板"))->isEnabled());
    }

    // What a damaged file or page does is told in Chinese, and a page that cannot be shown
    // leaves nothing of the last page to draw on.
    void broken_files_and_pages_are_told_in_chinese()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        fixtures::write_bytes(h.docs("headed.pdf"), "%PDF-1.4\n% nothing after the header\n");
        // The page tree promises two pages and holds one.
        fixtures::write_bytes(h.docs("short.pdf"),
                              "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                              "2 0 obj << /Type /Pages /Count 2 /Kids [3 0 R] >> endobj\n"
                              "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> endobj\n"
                              "trailer << /Root 1 0 R >>\n%%EOF\n");
        ModalAnswerer answers;
        w.documents()->load(h.docs("headed.pdf"));
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen[0].text, QStringLiteral("无法加载文件: PDF文件已损坏\n") + h.docs("headed.pdf"));

        w.documents()->load(h.docs("short.pdf"));
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(w.workspace()->pageCount(), 2);
        QVERIFY(w.viewer()->pixmapItem());
        w.viewer()->addSelectionFromRegion(region("图号", 0.1, 0.05, 0.3, 0.1));
        w.documents()->storeRegions();
        w.documents()->nextPage();
        QCOMPARE(w.statusLabel()->text(), QStringLiteral("第 2 页无法显示：这一页的数据已损坏"));
        QVERIFY(!w.viewer()->pixmapItem());
        QVERIFY(w.viewer()->selectionItems().isEmpty());
        QCOMPARE(w.regionPanel()->regionList()->count(), 0);
        w.documents()->previousPage();
        QCOMPARE(w.viewer()->selectionItems().size(), 1);  // the first page kept its region
        QVERIFY(w.workspace()->regionsOf(1).isEmpty());
    }

    // A pattern chosen for a region is stored with it and tried on the text already read:
    // the page is not read again (the file changed on disk meanwhile would show), and the
    // preview shows the name a run gives. Moving the region reads it again and keeps the pattern.
    void pattern_is_tried_on_the_text_in_hand()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        postprocess_box(w)->setChecked(false);
        const QString path = h.docs("p.pdf");
        fixtures::make_text_pdf(path, {{"REV GS-OI"}});
        w.workspace()->setFiles({path});
        w.documents()->load(path);
        w.workspace()->setRegions(0, {top_band()});
        QVERIFY(settle_page(w));
        RegionPanel* panel = w.regionPanel();
        QTextEdit* preview = panel->preview();
        QCOMPARE(preview->toPlainText(), QStringLiteral("REV GS-OI"));

        fixtures::make_text_pdf(path, {{"ZZ-99"}});
        auto* combo = widget_named<QComboBox>(panel, QStringLiteral("选区模式"));
        auto* edit = widget_named<QLineEdit>(panel, QStringLiteral("模式表达式"));
        auto* test = widget_named<QLabel>(panel, QStringLiteral("模式测试"));
        panel->setCurrentRow(0);
        combo->setCurrentIndex(patternComboIndex(kDrawingNumber));
        QCOMPARE(w.workspace()->regionsOf(0).first().pattern, kDrawingNumber);
        QCOMPARE(w.viewer()->getSelectionsAsRegions().first().pattern, kDrawingNumber);
        QCOMPARE(test->text(), QStringLiteral("测试: GS-01（已修正）"));
        QCOMPARE(preview->toPlainText(), QStringLiteral("GS-01"));

        // A pattern that cannot be used is shown with its problem; the region keeps its own.
        combo->setCurrentIndex(combo->count() - 1);
        edit->setFocus();
        edit->end(false);
        QTest::keyClick(edit, '(');
        QVERIFY2(test->text().startsWith(QStringLiteral("模式无效")), qPrintable(test->text()));
        QCOMPARE(w.workspace()->regionsOf(0).first().pattern, kDrawingNumber);
        QCOMPARE(preview->toPlainText(), QStringLiteral("GS-01"));

        // None: the text as read, still without reading the page.
        combo->setCurrentIndex(0);
        QCOMPARE(w.workspace()->regionsOf(0).first().pattern, QString());
        QCOMPARE(preview->toPlainText(), QStringLiteral("REV GS-OI"));

        combo->setCurrentIndex(patternComboIndex(kDrawingNumber));
        SelectionRectItem* item = w.viewer()->selectionItems().first();
        item->moveBy(0, 10);
        w.documents()->storeRegions();
        QVERIFY(settle_page(w));
        QCOMPARE(w.workspace()->regionsOf(0).first().pattern, kDrawingNumber);
        QCOMPARE(preview->toPlainText(), QStringLiteral("ZZ-99"));
        QCOMPARE(test->text(), QStringLiteral("测试: ZZ-99（符合）"));
    }

    // The preview reads on a thread of its own: while the engine is busy the window answers,
    // and of two readings asked for in a row only the newer is shown.
    void preview_reads_while_the_window_answers()
    {
        GateEngine* engine = nullptr;
        WindowHarness h({}, gate_engine_service(engine));
        MainWindow& w = h.w();
        const auto released = qScopeGuard([engine] { engine->open(); });  // never leave a reader stuck
        const QString path = show_plain_scan(h);
        QVERIFY(!path.isEmpty());
        w.workspace()->setRegions(0, {top_band()});
        QTRY_COMPARE(engine->calls(), 1);
        QVERIFY(w.preview()->isReading());
        QCOMPARE(w.regionPanel()->preview()->toPlainText(), QStringLiteral("正在识别…"));

        // The window goes on: a timer fires, a region is moved (a second reading is asked).
        bool fired = false;
        QTimer::singleShot(10, &w, [&] { fired = true; });
        QTRY_VERIFY_WITH_TIMEOUT(fired, 2000);
        SelectionRegion lower = top_band();
        lower.y_ratio = 0.3;
        lower.y2_ratio = 0.5;
        w.workspace()->setRegions(0, {lower});
        QCOMPARE(w.workspace()->regionsOf(0).size(), 1);

        engine->open();
        QVERIFY(settle_page(w));
        QCOMPARE(engine->calls(), 2);
        QCOMPARE(w.workspace()->previewTexts(), QStringList{QStringLiteral("READ-2")});
        QCOMPARE(w.regionPanel()->preview()->toPlainText(), QStringLiteral("READ-2"));
    }

    // A reading begun before a turn ends after it: its texts stay with the old turn, neither
    // shown nor found again for the regions at the new turn.
    void reading_from_before_a_turn_stays_with_it()
    {
        GateEngine* engine = nullptr;
        WindowHarness h({}, gate_engine_service(engine));
        MainWindow& w = h.w();
        const auto released = qScopeGuard([engine] { engine->open(); });  // never leave a reader stuck
        const QString path = show_plain_scan(h);
        QVERIFY(!path.isEmpty());
        const SelectionRegion band = top_band();
        w.workspace()->setRegions(0, {band});
        QTRY_COMPARE(engine->calls(), 1);  // held, at the file's own turn

        // Turned while it reads; the reading for the turn gives way to one of other regions.
        const PageKey page(path, 0);
        w.workspace()->turnPage(page, 90);
        SelectionRegion lower = top_band();
        lower.y_ratio = 0.3;
        lower.y2_ratio = 0.5;
        w.workspace()->setRegions(0, {lower});
        engine->open();
        QVERIFY(settle_page(w));
        QCOMPARE(engine->calls(), 2);
        QCOMPARE(w.workspace()->previewTexts(), QStringList{QStringLiteral("READ-2")});

        // The first regions again at the new turn: read anew, not the old turn's texts.
        w.workspace()->setRegions(0, {band});
        QVERIFY(settle_page(w));
        QCOMPARE(engine->calls(), 3);
        QCOMPARE(w.workspace()->previewTexts(), QStringList{QStringLiteral("READ-3")});
        QCOMPARE(w.regionPanel()->preview()->toPlainText(), QStringLiteral("READ-3"));
        const QStringList lines{band.without_pattern().to_save_format()};
        const QStringList* before = w.workspace()->cachedTexts(TextCacheKey(path, 0, 0, lines));
        QVERIFY(before);
        QCOMPARE(*before, QStringList{QStringLiteral("READ-1")});
    }

    // Off in a new settings file; each change is written at once and shown at the next start.
    void hold_option_is_kept()
    {
        QByteArray stored;
        {
            WindowHarness h;
            QCheckBox* box = hold_box(h.w());
            QVERIFY(!box->isChecked());
            QVERIFY(!settings::get_bool(h.w().settings()->values(), "hold_flagged", true));
            box->click();
            QCOMPARE(settings_json(h).value("hold_flagged", false), true);
            QFile f(h.context.paths.config_file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            stored = f.readAll();
        }
        {
            WindowHarness h(stored);
            QVERIFY(hold_box(h.w())->isChecked());
            hold_box(h.w())->click();
            QCOMPARE(settings_json(h).value("hold_flagged", true), false);
        }
    }
};

QTEST_MAIN(TestWindow)
#include "test_window.moc"
