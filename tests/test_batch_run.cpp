// The window's batch run as a user drives it: what they do during a run changes nothing of
// it, the number of reading threads changes nothing of it, and the command names the same
// files the same way; then the review before renaming and the undo of a run.
#include "controllers/batch_controller.h"
#include "panels/batch_panel.h"
#include "dialogs/review_dialog.h"
#include "dialogs/review_model.h"
#include "base/app_paths.h"
#include "main_window.h"
#include "ocr/ocr_service.h"
#include "rename/rename_journal.h"
#include "widgets/pdf_viewer.h"
#include "support/fixtures.h"
#include "support/modal_answerer.h"
#include "support/panel_lookup.h"
#include "support/window_harness.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QtTest>

namespace {

SelectionRegion region(const QString& name, double y, double y2)
{
    SelectionRegion r;
    r.name = name;
    r.px_w = 100;
    r.px_h = 100;
    r.x2_ratio = 1;
    r.y_ratio = y;
    r.y2_ratio = y2;
    return r;
}

// Two regions: the upper and the lower half of the page.
QList<SelectionRegion> halves()
{
    return {region("#1", 0, 0.5), region("#2", 0.5, 1)};
}

// A text PDF with `top` in the upper half and `bottom` in the lower half of its page.
void make_two_part_doc(const QString& path, const QString& top, const QString& bottom)
{
    // Lines 32 points apart from 72 down: the fifteenth lies well inside the lower half.
    QStringList lines(15);
    lines.first() = top;
    lines.last() = bottom;
    fixtures::make_text_pdf(path, {lines}, fixtures::kA4, 14);
}

// A page image with `top` and `bottom` in big letters, as a scanned PDF (no text layer).
void make_scanned_doc(const QString& path, const QString& top, const QString& bottom)
{
    QImage page(827, 1169, QImage::Format_RGB32);  // A4 at 100 dpi
    page.fill(Qt::white);
    QPainter p(&page);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(60, 200, 700, 80), Qt::AlignLeft | Qt::AlignVCenter, top);
    p.drawText(QRect(60, 800, 700, 80), Qt::AlignLeft | Qt::AlignVCenter, bottom);
    p.end();
    fixtures::make_image_pdf(path, page, fixtures::kA4);
}

void prepare(MainWindow& w, const QStringList& files)
{
    postprocess_box(w)->setChecked(false);
    w.workspace()->setFiles(files);
    w.fileListPanel()->refresh();
    w.batchPanel()->setFilesPresent(true);
    w.workspace()->clearRegions();
    w.workspace()->setRegions(0, halves());
}

QStringList names_in(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// A mixed folder: equal names (numbered), an empty page, a file that is no PDF, two scans
// that take far longer to read than the text files around them.
QStringList make_mixed_folder(const QString& dir)
{
    QDir().mkpath(dir);
    QStringList files;
    auto add = [&](const QString& name) {
        files.append(QDir(dir).filePath(name));
        return files.last();
    };
    make_scanned_doc(add("a01.pdf"), "SCAN 11", "PART 7");
    make_two_part_doc(add("a02.pdf"), "R02", "X");
    make_two_part_doc(add("a03.pdf"), "R02", "X");  // the same name: numbered
    fixtures::make_blank_pdf(add("a04.pdf"));
    fixtures::write_bytes(add("a05.pdf"), "no pdf at all");
    make_two_part_doc(add("a06.pdf"), "R06", "Y");
    make_scanned_doc(add("a07.pdf"), "SCAN 22", "PART 8");
    make_two_part_doc(add("a08.pdf"), "R02", "X");
    make_two_part_doc(add("a09.pdf"), "R09", "Z");
    return files;
}

}  // namespace

class TestBatchRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        ocr->set_up(fixtures::build_dir());
        QVERIFY(ocr->available());
    }
    void user_actions_during_a_run_change_nothing_data();
    void user_actions_during_a_run_change_nothing();
    void workers_and_command_name_alike();
    void review_fix_apply_and_undo();
    void stop_click_then_a_second_click_starts_nothing();
    void waiting_for_a_slow_file_does_not_spin();
    void held_files_keep_their_names_data();
    void held_files_keep_their_names();

private:
    // Set up once: every window of the test reads with it.
    std::shared_ptr<OcrService> ocr = std::make_shared<OcrService>();
};

void TestBatchRun::user_actions_during_a_run_change_nothing_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("another file opened") << "open";
    QTest::newRow("separator edited") << "separator";
    QTest::newRow("regions cleared") << "clear";
}

// Six files; after the first is renamed the user does something that once changed the rest
// of the run. Every file still gets the name of the options and regions it started with.
void TestBatchRun::user_actions_during_a_run_change_nothing()
{
    QFETCH(QString, action);
    WindowHarness h({}, ocr);
    MainWindow& w = h.w();
    QStringList files;
    for (int k = 1; k <= 6; ++k) {
        files.append(h.docs(QStringLiteral("s%1.pdf").arg(k)));
        make_two_part_doc(files.last(), QStringLiteral("R0%1").arg(k), "X");
    }
    prepare(w, files);
    w.documents()->load(files[0]);
    w.workspace()->setRegions(0, halves());

    bool done_once = false;
    connect(w.batch(), &BatchController::progressChanged, &w, [&](int done, int, const QString&, qint64) {
        if (done != 1 || done_once)
            return;
        done_once = true;
        if (action == "open") {
            w.documents()->open(w.workspace()->files()[4]);  // clears the page's regions
        } else if (action == "separator") {
            separator_box(w)->setText("-");
        } else {
            w.documents()->clearRegions();
        }
    });
    QVERIFY(run_batch(w));
    QVERIFY(done_once);
    QCOMPARE(w.statusLabel()->text(), QString("批量重命名处理完成: 成功 6, 失败 0"));
    QStringList expected;
    for (int k = 1; k <= 6; ++k)
        expected.append(QStringLiteral("R0%1_X.pdf").arg(k));
    QCOMPARE(names_in(h.docs()), expected);
    for (int k = 0; k < 6; ++k)
        QCOMPARE(QFileInfo(w.workspace()->files()[k]).fileName(), expected[k]);
}

// 停止 clicked twice in a row (a double click), or a click that lands as the run ends,
// starts no second run; a fresh click after the quiet time does.
void TestBatchRun::stop_click_then_a_second_click_starts_nothing()
{
    WindowHarness h({}, ocr);
    MainWindow& w = h.w();
    QStringList files;
    for (int k = 1; k <= 8; ++k) {
        files.append(h.docs(QStringLiteral("s%1.pdf").arg(k)));
        make_two_part_doc(files.last(), QStringLiteral("R0%1").arg(k), "X");
    }
    prepare(w, files);
    w.documents()->load(files[0]);
    w.workspace()->setRegions(0, halves());
    QPushButton* button = nullptr;
    for (QPushButton* b : w.batchPanel()->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("开始批量重命名"))
            button = b;
    QVERIFY(button);

    int runs = 0;
    connect(w.batch(), &BatchController::progressChanged, &w, [&](int done, int, const QString&, qint64) {
        if (done == 0)
            ++runs;
        if (done == 1 && button->text() == QStringLiteral("停止")) {
            button->click();  // stop
            button->click();  // the second click of a double click
        }
    });
    button->click();
    QVERIFY(wait_for_batch(w));
    QCoreApplication::processEvents();
    QVERIFY(!w.batch()->isRunning());
    QCOMPARE(runs, 1);
    const QStringList renamed = names_in(h.docs()).filter(QStringLiteral("_X.pdf"));
    QVERIFY2(renamed.size() < files.size(), qPrintable(renamed.join('|')));

    // After the quiet time a click starts a run again.
    QTest::qWait(BatchPanel::quietAfterRunMs() + 50);
    button->click();
    QVERIFY(wait_for_batch(w));
    QCOMPARE(runs, 2);
}

// A text PDF, a scan, then text PDFs read at once by the other thread: while the scan is read the
// window waits for its worker's word instead of waking every millisecond (it woke about 900
// times a second before).
void TestBatchRun::waiting_for_a_slow_file_does_not_spin()
{
    if (!ocr->available())
        QSKIP("no OCR engine");
    WindowHarness h({}, ocr);
    MainWindow& w = h.w();
    QStringList files{h.docs("a0.pdf"), h.docs("a1.pdf")};
    make_two_part_doc(files[0], "T0", "X");
    make_scanned_doc(files[1], "SCAN 1", "PART 1");
    for (int k = 1; k <= 30; ++k) {
        files.append(h.docs(QStringLiteral("t%1.pdf").arg(k)));
        make_two_part_doc(files.last(), QStringLiteral("T%1").arg(k), "X");
    }
    prepare(w, files);
    w.batch()->setJobs(2);
    const qint64 before = w.batch()->wakeUps();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(run_batch(w));
    const qint64 wakeUps = w.batch()->wakeUps() - before;
    const qint64 ms = clock.elapsed();
    // About one wake per file read in order, some more for slices and the end.
    QVERIFY2(wakeUps <= 3 * files.size() + ms / 50,
             qPrintable(QStringLiteral("%1 wake-ups in %2 ms").arg(wakeUps).arg(ms)));
}

// One reading thread, two, and velmora-cli on copies of the same folder: the same names, the
// same numbering, the same failures, the same summary.
void TestBatchRun::workers_and_command_name_alike()
{
    WindowHarness h({}, ocr);
    MainWindow& w = h.w();
    QStringList results;
    QStringList summaries;
    QList<QStringList> listed;
    for (int jobs : {1, 2}) {
        const QString dir = h.docs(QStringLiteral("jobs%1").arg(jobs));
        const QStringList files = make_mixed_folder(dir);
        prepare(w, files);
        w.batch()->setJobs(jobs);
        QVERIFY(run_batch(w));
        results.append(names_in(dir).join('|'));
        summaries.append(w.statusLabel()->text());
        QStringList names;
        for (const QString& path : w.workspace()->files())
            names.append(QFileInfo(path).fileName());
        listed.append(names);
    }
    QCOMPARE(results[1], results[0]);
    QCOMPARE(summaries[1], summaries[0]);
    QCOMPARE(listed[1], listed[0]);
    // The empty page reads nothing and fails as such (it was once named "_.pdf"); the non-PDF
    // fails as damaged.
    QVERIFY2(summaries[0].startsWith("批量重命名处理完成: 成功 7, 失败 2"), qPrintable(summaries[0]));
    QVERIFY2(summaries[0].contains("识别为空 / PDF文件已损坏"), qPrintable(summaries[0]));
    QVERIFY2(!listed[0].contains("_.pdf"), qPrintable(listed[0].join('|')));
    QVERIFY2(listed[0].contains("R02_X_1.pdf") && listed[0].contains("R02_X_2.pdf"), qPrintable(listed[0].join('|')));
    QVERIFY2(listed[0].contains("SCAN 11_PART 7.pdf"), qPrintable(listed[0].join('|')));

    // The command on a third copy, with the settings the window saved.
    w.settings()->save();
    const QString dir = h.docs("command");
    const QStringList files = make_mixed_folder(dir);
    QProcess cli;
    QStringList args{"rename", "--settings", h.context.paths.config_file, "--region", "0,0,1,0.5", "--region", "0,0.5,1,1",
                     "--journal", h.docs("cli-journal.jsonl")};
    args += files;
    cli.start(QDir(fixtures::build_dir()).filePath("velmora-cli"), args);
    QVERIFY(cli.waitForFinished(300000));
    QCOMPARE(cli.exitCode(), 1);  // one file failed
    QCOMPARE(names_in(dir).join('|'), results[0]);
}

// A folder of scans: the review shows every planned name, the user fixes one, unticks one and
// applies; then changes their mind and undoes the run, and every file is back as it was.
void TestBatchRun::review_fix_apply_and_undo()
{
    WindowHarness h({}, ocr);
    MainWindow& w = h.w();
    const QString dir = h.docs("scans");
    QDir().mkpath(dir);
    QStringList files;
    const QList<QPair<QString, QString>> texts{{"SCAN 31", "A"}, {"SCAN 32", "B"}, {"SCAN 33", "C"}};
    for (int k = 0; k < texts.size(); ++k) {
        files.append(QDir(dir).filePath(QStringLiteral("scan%1.pdf").arg(k + 1)));
        make_scanned_doc(files.last(), texts[k].first, texts[k].second);
    }
    const QMap<QString, QByteArray> before = fixtures::snapshot(dir);
    prepare(w, files);

    w.renames()->startReview();
    QVERIFY(wait_for_batch(w));
    auto* dialog = w.findChild<ReviewDialog*>();
    QVERIFY(dialog);
    QCOMPARE(fixtures::snapshot(dir), before);  // reading renames nothing
    ReviewModel* model = dialog->model();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->data(model->index(0, ReviewModel::NewNameColumn)).toString(), QString("SCAN 31_A.pdf"));

    // A row shows its file's first page with the regions that were read.
    w.documents()->open(files[0]);
    w.workspace()->clearRegions();
    emit dialog->pageRequested(files[2]);
    QCOMPARE(w.workspace()->documentPath(), files[2]);
    QCOMPARE(w.workspace()->page(), 0);
    QCOMPARE(w.workspace()->regionsOf(0), halves());
    QCOMPARE(w.viewer()->getSelectionsAsRegions().size(), 2);

    // A forbidden character is refused at once; a correct name is taken.
    QVERIFY(!model->setData(model->index(1, ReviewModel::NewNameColumn), "B:2"));
    QVERIFY(model->setData(model->index(1, ReviewModel::NewNameColumn), "FIXED-32"));
    QVERIFY(model->setData(model->index(2, ReviewModel::TickColumn), Qt::Unchecked, Qt::CheckStateRole));
    dialog->applyRenames();
    QTRY_VERIFY(!dialog->isApplying());
    QCOMPARE(names_in(dir), (QStringList{"FIXED-32.pdf", "SCAN 31_A.pdf", "scan3.pdf"}));
    QCOMPARE(QFileInfo(w.workspace()->files()[1]).fileName(), QString("FIXED-32.pdf"));
    dialog->close();

    ModalAnswerer answers;
    answers.then(ModalAnswerer::press(QMessageBox::Yes));
    w.renames()->undoLast();
    QCOMPARE(answers.titles(), QStringList{"撤销上次重命名"});
    QCOMPARE(fixtures::snapshot(dir), before);
    QCOMPARE(w.workspace()->files(), files);
    QCOMPARE(w.statusLabel()->text(), QString("撤销完成: 已恢复 2, 未恢复 0"));
}

void TestBatchRun::held_files_keep_their_names_data()
{
    QTest::addColumn<bool>("hold");
    QTest::newRow("renamed all") << false;
    QTest::newRow("doubtful files held") << true;
}

// The upper region must hold a drawing number: one file has it, one has it after a look-alike
// is repaired, one has none. With "需核对的文件不改名" the two doubtful files keep their names
// and are listed with the failed files, saying why.
void TestBatchRun::held_files_keep_their_names()
{
    QFETCH(bool, hold);
    WindowHarness h({}, ocr);
    MainWindow& w = h.w();
    const QString dir = h.docs("held");
    QDir().mkpath(dir);
    const QStringList files{QDir(dir).filePath("a.pdf"), QDir(dir).filePath("b.pdf"), QDir(dir).filePath("c.pdf")};
    make_two_part_doc(files[0], "GS-01", "A");
    make_two_part_doc(files[1], "GS-OZ", "B");
    make_two_part_doc(files[2], "说明", "C");
    prepare(w, files);
    QList<SelectionRegion> regions = halves();
    regions[0].pattern = QStringLiteral(R"([A-Z]+-?\d+(?:-\d+)*)");
    w.workspace()->setRegions(0, regions);
    auto* box = button_named<QCheckBox>(w.batchPanel(), QStringLiteral("需核对的文件不改名"));
    QVERIFY(!box->isChecked());
    if (hold)
        box->click();

    QVERIFY(run_batch(w));
    const QString status = w.statusLabel()->text();
    if (!hold) {
        QCOMPARE(names_in(dir), (QStringList{"GS-01_A.pdf", "GS-02_B.pdf", "说明_C.pdf"}));
        QCOMPARE(status, QString("批量重命名处理完成: 成功 3, 失败 0"));
        QVERIFY(w.workspace()->failedFiles().isEmpty());
        return;
    }
    QCOMPARE(names_in(dir), (QStringList{"GS-01_A.pdf", "b.pdf", "c.pdf"}));
    QVERIFY2(status.startsWith("批量重命名处理完成: 成功 1, 失败 2, 需核对 2"), qPrintable(status));
    QCOMPARE(w.workspace()->failedFiles(), files.mid(1));
    QCOMPARE(w.workspace()->failureReasons().value(files[1]), QString("需核对: 已修正形近字"));
    QCOMPARE(w.workspace()->failureReasons().value(files[2]), QString("需核对: 不符合模式"));

    // 清空: the run's failed files and the status line's links go with the list.
    QVERIFY(status.contains(QStringLiteral("fail_files")));
    w.fileList()->clear();
    QCOMPARE(w.statusLabel()->text(), QStringLiteral("状态: 就绪"));
    QVERIFY(w.workspace()->failedFiles().isEmpty());
}

QTEST_MAIN(TestBatchRun)
#include "test_batch_run.moc"
