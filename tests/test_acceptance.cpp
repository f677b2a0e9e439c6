// A user's whole afternoon through the window: a folder of 50 mixed drawings (text PDFs,
// scanned PDFs, PNG/JPG/TIFF scans, blank and broken files) is added with 加文件夹, the
// title block is marked once with the mouse, the batch run names every drawing by its
// number, the failures go to the File_nnn series, and the template saved on the way gives
// the same names to a second copy of the folder in a freshly started window.
#include "ocr/ocr_service.h"
#include "support/fixtures.h"
#include "support/modal_answerer.h"
#include "support/window_harness.h"
#include "support/panel_lookup.h"
#include "panels/file_list_panel.h"
#include "support/widget_lookup.h"
#include "panels/template_bar.h"
#include "document/image_io.h"
#include "widgets/pdf_viewer.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGraphicsPixmapItem>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTest>

namespace {

// Where the title block sits, as fractions of the page (bottom right, as on real sheets).
constexpr double kBlockLeft = 0.55, kBlockTop = 0.84, kBlockRight = 0.95, kBlockBottom = 0.97;

QStringList title_block(const QString& number)
{
    return {QStringLiteral("某某设计院 施工图"), number, QStringLiteral("比例 1:100")};
}

// An A4 sheet scanned at 150 dpi: a frame and the title block's lines as pixels only.
QImage scanned_sheet(const QString& number)
{
    QImage sheet(1240, 1754, QImage::Format_RGB888);
    sheet.fill(Qt::white);
    if (number.isEmpty())
        return sheet;
    QPainter p(&sheet);
    p.setPen(QPen(Qt::black, 4));
    p.drawRect(40, 40, 1160, 1674);
    QFont font;
    font.setFamilies(fixtures::text_font_families());
    font.setPixelSize(30);
    p.setFont(font);
    const QStringList lines = title_block(number);
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QPointF(kBlockLeft * 1240 + 25, kBlockTop * 1754 + 45 + i * 50), lines[i]);
    return sheet;
}

enum class Kind { TextPdf, ScannedPdf, Png, Jpg, Tif, BlankPdf, Zero, Garbage };

struct Sheet {
    QString file;    // name in the folder
    QString number;  // the drawing number it carries; empty when it carries none
    Kind kind;
};

// 50 files in an order that mixes the kinds through the list: 44 carry a drawing number
// (two numbers twice, on text PDFs), 6 give no name (blank, empty or broken).
QList<Sheet> folder_plan()
{
    QList<Sheet> plan;
    const Kind cycle[] = {Kind::TextPdf, Kind::ScannedPdf, Kind::TextPdf, Kind::Png, Kind::Jpg, Kind::Tif};
    for (int i = 0; i < 42; ++i) {
        const Kind kind = cycle[i % 6];
        const char* ext = kind == Kind::Png ? "png" : kind == Kind::Jpg ? "jpg" : kind == Kind::Tif ? "tif" : "pdf";
        plan.append({QStringLiteral("sheet%1.%2").arg(i + 1, 2, 10, QLatin1Char('0')).arg(QLatin1String(ext)),
                     QStringLiteral("GS-%1").arg(101 + i), kind});
    }
    plan.append({QStringLiteral("sheet43.pdf"), QStringLiteral("GS-101"), Kind::TextPdf});  // again sheet01's number
    plan.append({QStringLiteral("sheet44.pdf"), QStringLiteral("GS-103"), Kind::TextPdf});  // again sheet03's
    plan.append({QStringLiteral("sheet45.pdf"), QString(), Kind::BlankPdf});
    plan.append({QStringLiteral("sheet46.png"), QString(), Kind::Png});
    plan.append({QStringLiteral("sheet47.pdf"), QString(), Kind::ScannedPdf});
    plan.append({QStringLiteral("sheet48.pdf"), QString(), Kind::Zero});
    plan.append({QStringLiteral("sheet49.pdf"), QString(), Kind::Garbage});
    plan.append({QStringLiteral("sheet50.pdf"), QString(), Kind::BlankPdf});
    return plan;
}

void make_sheet(const QString& path, const Sheet& s)
{
    switch (s.kind) {
    case Kind::TextPdf:
        fixtures::make_text_pdf(path, {title_block(s.number)}, fixtures::kA4, 12,
                                QPointF(kBlockLeft * 595 + 12, kBlockTop * 842 + 8), 1.3);
        break;
    case Kind::ScannedPdf:
        fixtures::make_image_pdf(path, scanned_sheet(s.number), fixtures::kA4);
        break;
    case Kind::Png:
    case Kind::Jpg:
    case Kind::Tif:
        image_io::write_frames(path, QLatin1Char('.') + QFileInfo(path).suffix(), {scanned_sheet(s.number)});
        break;
    case Kind::BlankPdf:
        fixtures::make_blank_pdf(path);
        break;
    case Kind::Zero:
        fixtures::write_bytes(path, {});
        break;
    case Kind::Garbage:
        fixtures::write_bytes(path, "%PDF-1.7\nthis is not a PDF body\n");
        break;
    }
}

void make_folder(const QString& dir, const QList<Sheet>& plan)
{
    QDir().mkpath(dir);
    for (const Sheet& s : plan)
        make_sheet(QDir(dir).filePath(s.file), s);
}

// Answers the folder dialog of 加文件夹 with `dir`.
ModalAnswerer::Answer choose_folder(const QString& dir)
{
    return [dir](QDialog* d) {
        auto* dialog = qobject_cast<QFileDialog*>(d);
        QVERIFY(dialog);
        dialog->setDirectory(dir);
        static_cast<QDialog*>(dialog)->accept();
    };
}

// Marks the title block on the open page by dragging the mouse over it.
void mark_title_block(MainWindow& w)
{
    PdfViewer* viewer = w.viewer();
    QVERIFY(viewer->pixmapItem());
    const QRectF page = viewer->pixmapItem()->sceneBoundingRect();
    auto at = [&](double fx, double fy) {
        return viewer->mapFromScene(QPointF(page.left() + fx * page.width(), page.top() + fy * page.height()));
    };
    QWidget* vp = viewer->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, at(kBlockLeft, kBlockTop));
    QTest::mouseMove(vp, at(0.75, 0.9));
    QTest::mouseMove(vp, at(kBlockRight, kBlockBottom));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at(kBlockRight, kBlockBottom));
}

}  // namespace

class TestAcceptance : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        image_io::init();
        ocr->set_up(fixtures::build_dir());
        QVERIFY(ocr->available());
    }

    void fifty_mixed_files_and_a_template();

private:
    std::shared_ptr<OcrService> ocr = std::make_shared<OcrService>();
};

void TestAcceptance::fifty_mixed_files_and_a_template()
{
    WindowHarness h({}, ocr);
    const QList<Sheet> plan = folder_plan();
    const QString first = h.docs(QStringLiteral("第一批 drawings"));
    make_folder(first, plan);
    const QMap<QString, QByteArray> before = fixtures::snapshot(first);
    QCOMPARE(before.size(), 50);

    // Names the run must give: the number, "_1" for a number met again, nothing for the rest.
    QMap<QString, QString> expected;  // original name -> new name
    QStringList failed;
    QSet<QString> taken;
    for (const Sheet& s : plan) {
        const QString ext = QLatin1Char('.') + QFileInfo(s.file).suffix();
        if (s.number.isEmpty()) {
            failed.append(s.file);
            continue;
        }
        QString name = s.number + ext;
        if (taken.contains(name))
            name = s.number + QStringLiteral("_1") + ext;
        taken.insert(name);
        expected.insert(s.file, name);
    }
    QCOMPARE(expected.size(), 44);

    {
        MainWindow& w = h.w();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ModalAnswerer answers;
        answers.then(choose_folder(first));
        button_named(w.fileListPanel(), QStringLiteral("加文件夹"))->click();
        QCOMPARE(answers.titles(), QStringList{"选择文件夹"});
        QCOMPARE(widget_named<QListWidget>(w.fileListPanel(), QStringLiteral("PDF文件列表"))->count(), 50);
        QCOMPARE(widget_named<QListWidget>(w.fileListPanel(), QStringLiteral("PDF文件列表"))->item(0)->text(), QString("sheet01.pdf"));
        QCOMPARE(w.workspace()->documentPath(), QDir(first).filePath("sheet01.pdf"));

        QVERIFY(postprocess_box(w)->isChecked());  // 图号特征 is on from the first start
        mark_title_block(w);
        const QList<SelectionRegion> drawn = w.viewer()->getSelectionsAsRegions();
        QCOMPARE(drawn.size(), 1);
        QVERIFY(qAbs(drawn[0].x_ratio - kBlockLeft) < 0.01 && qAbs(drawn[0].y2_ratio - kBlockBottom) < 0.01);

        w.batchPanel()->startButton()->click();
        QVERIFY(wait_for_batch(w));
        QVERIFY2(w.statusLabel()->text().startsWith("批量重命名处理完成: 成功 44, 失败 6"),
                 qPrintable(w.statusLabel()->text()));

        // Every drawing has its number; nothing was lost or replaced.
        QMap<QString, QByteArray> after = fixtures::snapshot(first);
        QCOMPARE(after.size(), 50);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(after.value(it.value()) == before.value(it.key()), qPrintable(it.key() + " -> " + it.value()));
        for (const QString& name : failed)
            QCOMPARE(after.value(name), before.value(name));

        // The failures become the File_nnn series from the summary's link.
        answers.then(ModalAnswerer::click("确认重命名"));
        emit w.statusLabel()->linkActivated("fail_files");
        QCOMPARE(answers.titles().last(), QString("失败文件处理"));
        after = fixtures::snapshot(first);
        QCOMPARE(after.size(), 50);
        for (int i = 0; i < failed.size(); ++i) {
            const QString series = QStringLiteral("File_%1.%2").arg(i + 1, 3, 10, QLatin1Char('0')).arg(QFileInfo(failed[i]).suffix());
            QVERIFY2(after.value(series) == before.value(failed[i]), qPrintable(failed[i] + " -> " + series));
        }

        // The title block becomes a template.
        answers.then(ModalAnswerer::type("标题栏")).then(ModalAnswerer::press(QMessageBox::Ok));
        button_named(w.templateBar(), QStringLiteral("保存为模板"))->click();
        QCOMPARE(answers.seen.last().text, QString("模板已保存: 标题栏.json"));
    }

    // A second folder with the same drawings, a window started anew, the template loaded.
    const QString second = h.docs(QStringLiteral("second batch"));
    make_folder(second, plan);
    h.window.reset();
    h.window = std::make_unique<MainWindow>(h.context);
    MainWindow& w = h.w();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ModalAnswerer answers;
    answers.then(choose_folder(second));
    button_named(w.fileListPanel(), QStringLiteral("加文件夹"))->click();
    QCOMPARE(widget_named<QListWidget>(w.fileListPanel(), QStringLiteral("PDF文件列表"))->count(), 50);
    answers.then([](QDialog* d) {
        auto* list = d->findChild<QListWidget*>();
        QVERIFY(list);
        QCOMPARE(list->count(), 1);
        list->setCurrentRow(0);
        ModalAnswerer::click("加载选中")(d);
    });
    button_named(w.templateBar(), QStringLiteral("加载模板"))->click();
    QCOMPARE(answers.titles().last(), QString("模板管理"));
    w.batchPanel()->startButton()->click();
    QVERIFY(wait_for_batch(w));
    QVERIFY2(w.statusLabel()->text().startsWith("批量重命名处理完成: 成功 44, 失败 6"),
             qPrintable(w.statusLabel()->text()));
    QCOMPARE(fixtures::snapshot(second).keys(), [&] {
        QStringList names = expected.values();
        names += failed;
        names.sort();
        return names;
    }());
}

QTEST_MAIN(TestAcceptance)
#include "test_acceptance.moc"
