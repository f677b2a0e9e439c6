// PDF split (plain and at blank pages) and merge (series and everything), from the
// plain functions up to the window commands with their dialogs. The trash is a private
// folder (XDG_DATA_HOME) and the file manager is replaced by a URL handler, so nothing
// outside the test's folders is touched.
#include "pdftools/blank_pages.h"
#include "pdftools/pdf_merge.h"
#include "pdftools/pdf_split.h"
#include "dialogs/tool_dialogs.h"
#include "support/fixtures.h"
#include "support/modal_answerer.h"
#include "support/window_harness.h"
#include "controllers/batch_controller.h"
#include "panels/region_panel.h"
#include "support/widget_lookup.h"
#include "panels/file_list_panel.h"
#include "document/pdf_document.h"
#include "widgets/pdf_viewer.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace fixtures;

// Stands in for the file manager: records what would have been opened.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Holds one entry for each open request, and init() empties it. The tests compare the whole
    // list, so a folder opened twice fails as surely as one not opened at all.
    QList<QUrl> opened;
public slots:
    // QDesktopServices finds this slot by the string "open" given in initTestCase(), so the
    // compiler won't notice a rename. It must stay an invokable slot that takes one URL.
    void open(const QUrl& url) { opened.append(url); }
};

namespace {

// Reopens the file from disk, so the tests judge what was really written. The result has one entry
// per page; a page without text gives an empty string, so its size is also the page count.
QStringList page_texts(const QString& path)
{
    const PdfDocument doc = PdfDocument::open(path);
    QStringList texts;
    for (int i = 0; i < doc.page_count(); ++i)
        texts.append(doc.page_text(i));
    return texts;
}

// Hidden files count too, so a temporary file left behind breaks the exact comparisons. Subfolders
// don't show up. A folder that doesn't exist gives an empty list, which lets a trash that was
// never created compare equal to an empty one.
QStringList files_in(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Pages "t" carry the text "p{n}" (n from 1), pages "_" are empty.
void make_layout_pdf(const QString& path, const QString& layout)
{
    // The number in the text is the page's place in the layout, blanks included: "tt__t_" gives
    // p1, p2, two empty pages, p5 and an empty page. A text found in an output therefore tells
    // which source page it came from.
    QList<QStringList> pages;
    for (int i = 0; i < layout.size(); ++i)
        pages.append(layout[i] == u't' ? QStringList{QStringLiteral("p%1").arg(i + 1)} : QStringList{});
    make_text_pdf(path, pages);
}

// "title|text" of every modal window the answerer met, in order.
QStringList seen(const ModalAnswerer& answerer)
{
    // The command dialogs show up with an empty text part, as in "确认拆分|", while message boxes
    // carry their message after the bar. Comparing the whole list also proves that no further box
    // appeared.
    QStringList out;
    for (const ModalAnswerer::Seen& s : answerer.seen)
        out.append(s.title + u'|' + s.text);
    return out;
}

// Searches the whole widget tree below parent and needs the exact label. Gives null when nothing
// matches; the three helpers below handle that, so they can be called inside a dialog callback
// without a check of their own.
QCheckBox* find_check_box(QWidget* parent, const QString& text)
{
    for (QCheckBox* box : parent->findChildren<QCheckBox*>())
        if (box->text() == text)
            return box;
    return nullptr;
}

// A missing box reads as unchecked. An expected true therefore proves that the box exists as well,
// while an expected false does not.
bool box_checked(QWidget* dialog, const QString& text)
{
    const QCheckBox* box = find_check_box(dialog, text);
    return box && box->isChecked();
}

bool box_enabled(QWidget* dialog, const QString& text)
{
    const QCheckBox* box = find_check_box(dialog, text);
    return box && box->isEnabled();
}

// setChecked() sets a state instead of flipping it, so the result doesn't depend on the preset. It
// emits toggled but not clicked; merge_dialog_rules() uses click() where the user's action itself
// is tested. A missing box is passed over silently.
void set_box(QWidget* dialog, const QString& text, bool on)
{
    if (QCheckBox* box = find_check_box(dialog, text))
        box->setChecked(on);
}

// These labels are the keys by which the helpers find the boxes, so they must match the dialogs'
// texts character for character. When a label in a dialog changes, change it here and in
// merge_dialog_rules(), which spells the texts out again.
const QString kDelete = QStringLiteral("删除原文件至回收站");
const QString kBlank = QStringLiteral("按空白页切割");
const QString kClass = QStringLiteral("类合并（按基准名分组合并）");
const QString kFull = QStringLiteral("全合并（列表中所有合为一）");

// Shared answer for plain message boxes. The command dialogs get their own callbacks, since those
// also read or set check boxes before accepting.
const ModalAnswerer::Answer ok = ModalAnswerer::press(QMessageBox::Ok);

}  // namespace

class TestSplitMerge : public QObject {
    Q_OBJECT

    QTemporaryDir data_home;
    UrlCatcher catcher;
    // Null until init() has run, so path() may only be used from a test function. The tests that
    // drive a window keep their documents in the harness's docs folder instead.
    std::unique_ptr<QTemporaryDir> work;

    // Matches the real trash only while XDG_DATA_HOME points at data_home.
    // split_with_delete_on_a_fresh_account() unsets that variable and has to work out its trash
    // path from HOME.
    QString trash_dir() const { return data_home.filePath(QStringLiteral("Trash/files")); }
    QString path(const QString& name) const { return work->filePath(name); }

    // Fills the list directly, without a file dialog, then sorts it and updates the panel. Sorting
    // may change the order given here, so tests that later compare the list read files() after
    // this call rather than reuse their own paths.
    void list_files(MainWindow& w, const QStringList& paths)
    {
        w.fileList()->addPaths(paths);
        w.workspace()->sortFiles();
        w.fileListPanel()->refresh();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(data_home.isValid());
        // Set before any test deletes a file, so that sources land in the private folder and not
        // in the trash of the user who runs the tests.
        qputenv("XDG_DATA_HOME", data_home.path().toLocal8Bit());
        // No session bus: revealing a file falls back to opening its folder by URL.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus");
        // From here on, each file URL opened through QDesktopServices in this process reaches the
        // catcher, and no file manager starts.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    }
    // The handler refers to a member of this object, so it has to be withdrawn before the object
    // goes away.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    void init()
    {
        // Assigning the new folder destroys the previous one and deletes its files, so no test has
        // to tidy up after itself.
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
        // A trashed file consists of the file itself and a record under info with the same base
        // name. Both folders are cleared, because the tests compare the trash contents by exact
        // name and must not meet entries from an earlier row.
        QDir(trash_dir()).removeRecursively();
        QDir(data_home.filePath(QStringLiteral("Trash/info"))).removeRecursively();
        catcher.opened.clear();
    }

    // ---- blank detection ----

    void blank_verdict_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("mark_side");
        QTest::addColumn<bool>("blank");
        // A4 is 500990 pt^2; 0.15 % of it is 751 pt^2. Three square marks:
        QTest::newRow("empty page") << QString() << 0.0 << true;
        // Three squares of side 14 cover 3 x 196 = 588 pt^2, below the limit of 751. Side 18 in
        // the next row gives 3 x 324 = 972 pt^2, above it. The two rows enclose the limit, so a
        // shift of the threshold past either value fails a row.
        QTest::newRow("marks on 0.12 % of the page") << QString() << 14.0 << true;
        QTest::newRow("marks on 0.19 % of the page") << QString() << 18.0 << false;
        QTest::newRow("one small embedded character") << QStringLiteral("x") << 0.0 << false;
    }
    void blank_verdict()
    {
        QFETCH(QString, text);
        QFETCH(double, mark_side);
        QFETCH(bool, blank);
        const QString file = path(QStringLiteral("page.pdf"));
        // A row uses either text or marks, not both, so each verdict has a single cause. A side of
        // 0 leaves the marks empty and still has to give a one-page document, as the size check
        // below demands.
        if (!text.isEmpty()) {
            make_text_pdf(file, {{text}}, kA4, 6);
        } else {
            QList<QRectF> marks;
            if (mark_side > 0)
                marks = {QRectF(100, 100, mark_side, mark_side), QRectF(300, 400, mark_side, mark_side),
                         QRectF(450, 700, mark_side, mark_side)};
            make_boxes_pdf(file, marks);
        }
        const PdfDocument doc = PdfDocument::open(file);
        const QList<PageVerdict> verdicts = detect_blank_pages(doc);
        QCOMPARE(verdicts.size(), 1);
        QCOMPARE(verdicts[0].blank, blank);
        if (!text.isEmpty()) {
            // The text alone decides: rendered, the page is white enough to pass as blank.
            QVERIFY(verdicts[0].text_length > 0);
            // No white share is recorded for a page that has text. The next line works it out
            // directly and shows that it lies above the blank limit, so without the text rule this
            // page would be taken for blank.
            QVERIFY(!verdicts[0].white_share);
            QVERIFY(doc.white_share(0, BLANK_RENDER_SCALE, BLANK_WHITE_THRESHOLD) > BLANK_WHITE_SHARE);
        }
    }

    // ---- splitting one source ----

    void blank_split_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QStringList>("outputs");  // page texts of each output, joined by blanks
        // Pages 1 and 2 form the first output, the two blanks together make a single cut, page 5
        // forms the second output, and the last blank adds nothing. Blank pages are dropped and no
        // empty file is written.
        QTest::newRow("1, 2, blank, blank, 5, blank") << "tt__t_" << QStringList{"p1 p2", "p5"};
        QTest::newRow("no blank page") << "ttt" << QStringList{"p1 p2 p3"};
        QTest::newRow("blank pages first") << "__tt" << QStringList{"p3 p4"};
        QTest::newRow("every page blank") << "___" << QStringList{};
    }
    void blank_split()
    {
        QFETCH(QString, layout);
        QFETCH(QStringList, outputs);
        make_layout_pdf(path(QStringLiteral("scan.pdf")), layout);
        // The outputs go into the folder that also holds the source, which lets the count further
        // down notice a stray file.
        const QStringList written =
            split_at_blank_pages(PdfDocument::open(path(QStringLiteral("scan.pdf"))), work->path(), QStringLiteral("scan"));
        QCOMPARE(written.size(), outputs.size());
        for (int i = 0; i < outputs.size(); ++i) {
            // Outputs are numbered one after the other from 1, not by source page: in the first
            // row page 5 ends up in scan_2.pdf.
            QCOMPARE(written[i], path(QStringLiteral("scan_%1.pdf").arg(i + 1)));
            QCOMPARE(page_texts(written[i]).join(u' '), outputs[i]);
        }
        // The extra one is scan.pdf itself, which splitting leaves in place.
        QCOMPARE(files_in(work->path()).size(), outputs.size() + 1);
        // With the last argument true, the check asks for at least one output, since the number of
        // parts can't be known from the page count. For "___" the folder holds only scan.pdf and
        // the message reports 0, so the source doesn't count as an output.
        const std::optional<QString> problem = check_split_outputs(work->path(), QStringLiteral("scan"), int(layout.size()), true);
        if (outputs.isEmpty())
            QCOMPARE(problem.value_or(QString()), QStringLiteral("scan: 预期生成至少 1 个文件，实际 0 个"));
        else
            QVERIFY(!problem);
    }

    void plain_split_never_overwrites()
    {
        make_layout_pdf(path(QStringLiteral("plan.pdf")), QStringLiteral("ttt"));
        // Takes the name that page 2 would get. The content is no PDF, only a marker that shows
        // later whether the file was overwritten.
        write_bytes(path(QStringLiteral("plan_2.pdf")), "keep");
        const QStringList written =
            split_into_pages(PdfDocument::open(path(QStringLiteral("plan.pdf"))), work->path(), QStringLiteral("plan"));
        // Only the page whose name is taken moves aside, from plan_2.pdf to plan_2_1.pdf; page 3
        // keeps its own number.
        QCOMPARE(written, (QStringList{path("plan_1.pdf"), path("plan_2_1.pdf"), path("plan_3.pdf")}));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(page_texts(written[i]), QStringList{QStringLiteral("p%1").arg(i + 1)});
        QCOMPARE(read_bytes(path(QStringLiteral("plan_2.pdf"))), QByteArray("keep"));
        QVERIFY(!check_split_outputs(work->path(), QStringLiteral("plan"), 3, false));

        // With the last argument false, exactly one file per page is expected. Three files
        // starting with plan_ remain after this removal, yet the message reports 2, so one of them
        // is left out of the count.
        QVERIFY(QFile::remove(path(QStringLiteral("plan_3.pdf"))));
        QCOMPARE(check_split_outputs(work->path(), QStringLiteral("plan"), 3, false).value_or(QString()),
                 QStringLiteral("plan: 预期生成 3 个文件，实际 2 个"));
    }

    void summary_lists_first_ten_problems()
    {
        QStringList errors;
        // Twelve entries are two more than the text shows. The expected string stops at e10 with
        // no closing line, so e11 and e12 are dropped without a hint.
        for (int i = 1; i <= 12; ++i)
            errors.append(QStringLiteral("e%1").arg(i));
        QCOMPARE(split_summary_text(errors),
                 QStringLiteral("以下文件拆分可能不完整:\n\ne1\ne2\ne3\ne4\ne5\ne6\ne7\ne8\ne9\ne10"));
    }

    // ---- the commands' refusals ----

    void refusals_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("batch_running");
        QTest::addColumn<QString>("message");
        const QString busy = QStringLiteral("提示|批量重命名进行中，请先停止后再修改文件列表");
        QTest::newRow("split, empty list") << "split" << QStringList{} << false << QStringLiteral("提示|请先添加PDF文件");
        // Neither a one-page PDF nor an image gives the split anything to do, so a list that isn't
        // empty can still be refused, with another message than the empty one.
        QTest::newRow("split, single pages and images") << "split" << QStringList{"one.pdf", "pic.png"} << false
                                                          << QStringLiteral("提示|没有需要拆分的多页PDF文件");
        // The files of the two batch rows would be accepted if no run were active: multi.pdf has
        // two pages, and A.pdf and A_1.pdf are two PDFs. The refusal can therefore come only from
        // the run.
        QTest::newRow("split during a batch run") << "split" << QStringList{"multi.pdf"} << true << busy;
        // Three files are listed, but images don't count towards the two PDFs that a merge needs.
        QTest::newRow("merge, one PDF and images") << "merge" << QStringList{"one.pdf", "pic.png", "pic2.png"} << false
                                                     << QStringLiteral("提示|请至少添加2个PDF文件");
        QTest::newRow("merge during a batch run") << "merge" << QStringList{"A.pdf", "A_1.pdf"} << true << busy;
    }
    void refusals()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, files);
        QFETCH(bool, batch_running);
        QFETCH(QString, message);
        WindowHarness h;
        QStringList paths;
        for (const QString& name : files) {
            // The name decides what is created: .png makes an image, a name starting with "multi"
            // makes two pages, and other names make one.
            const QString p = h.docs(name);
            if (name.endsWith(QLatin1String(".png")))
                make_palette_png(p);
            else
                make_blank_pdf(p, name.startsWith(QLatin1String("multi")) ? 2 : 1);
            paths.append(p);
        }
        list_files(h.w(), paths);
        const QStringList listed = h.w().workspace()->files();
        const QStringList before = files_in(h.docs());
        if (batch_running) {
            // A real run over the listed files: blank pages give no names, so it renames nothing.
            SelectionRegion whole;
            whole.name = QStringLiteral("r");
            whole.x2_ratio = 1.0;
            whole.y2_ratio = 1.0;
            h.w().workspace()->setRegions(0, {whole});
            h.w().renames()->start();
            // Makes sure the row tests what it claims. If the run had not started, the command
            // would show its normal dialog instead of the refusal.
            QVERIFY(h.w().batch()->isRunning());
        }

        // The answer has to be queued before the command runs, because a modal box keeps control
        // until it is closed and the test couldn't react afterwards.
        ModalAnswerer answerer;
        answerer.then(ok);
        if (command == QLatin1String("split"))
            h.w().listTools()->splitListed();
        else
            h.w().listTools()->mergeListed();
        QVERIFY(wait_for_list_tools(h.w()));
        QCOMPARE(seen(answerer), QStringList{message});
        QCOMPARE(h.w().workspace()->files(), listed);
        QCOMPARE(files_in(h.docs()), before);
        // The folder is compared twice: first right after the refusal, then once the run has
        // ended, so that a change made by the run can't be blamed on the command or go unnoticed.
        QVERIFY(wait_for_batch(h.w()));
        QCOMPARE(files_in(h.docs()), before);
    }

    // While a merge writes off the UI thread, the list is the merge's: a run is refused.
    void list_held_while_a_merge_writes()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        make_text_pdf(h.docs("A.pdf"), {{"A"}});
        make_text_pdf(h.docs("A_01.pdf"), {{"A01"}});
        list_files(w, {h.docs("A.pdf"), h.docs("A_01.pdf")});
        ModalAnswerer answerer;
        answerer.then([](QDialog* dialog) {
            set_box(dialog, kDelete, true);
            dialog->accept();
        });
        answerer.then(ok);
        w.listTools()->mergeListed();
        // Its outcome comes back through the UI thread's events, none of which ran yet.
        QVERIFY(w.workspace()->listWriteActive());
        // The refusal opens a modal box, and its event loop may deliver the merge's outcome
        // meanwhile. That is why listWriteActive() is checked before this call and not after it.
        w.renames()->start();
        QVERIFY(!w.batch()->isRunning());
        QVERIFY(wait_for_list_tools(w));
        QCOMPARE(seen(answerer), (QStringList{QStringLiteral("合并PDF|"),
                                              QStringLiteral("提示|正在拆分或合并文件，请等待完成后再修改文件列表")}));
        // Both sources went to the trash, which freed the name A.pdf for the result. The result
        // isn't added to the list, so the list ends up empty.
        QCOMPARE(files_in(h.docs()), QStringList{"A.pdf"});
        QCOMPARE(page_texts(h.docs("A.pdf")), (QStringList{"A", "A01"}));
        QVERIFY(w.workspace()->files().isEmpty());
    }

    // ---- the split command ----

    void split_command_blank_split_with_delete()
    {
        WindowHarness h;
        // Each file covers one case: a.pdf has no blank page and gives a single output with all
        // three pages, b.pdf has nothing but blanks and gives none, and c.png isn't a PDF and has
        // to stay listed.
        make_layout_pdf(h.docs("a.pdf"), QStringLiteral("ttt"));
        make_blank_pdf(h.docs("b.pdf"), 2);
        make_palette_png(h.docs("c.png"));
        MainWindow& w = h.w();
        list_files(w, {h.docs("a.pdf"), h.docs("b.pdf"), h.docs("c.png")});
        w.documents()->load(h.docs("a.pdf"));

        ModalAnswerer answerer;
        QList<bool> preset;  // delete, blank split
        // The callback only records the presets, and they are compared after the command. A
        // failing QCOMPARE in here would return from the lambda alone, leaving the dialog open.
        answerer.then([&preset](QDialog* dialog) {
            preset = {box_checked(dialog, kDelete), box_checked(dialog, kBlank)};
            set_box(dialog, kBlank, true);
            dialog->accept();
        });
        answerer.then(ok);
        w.listTools()->splitListed();
        QVERIFY(wait_for_list_tools(w));
        QCOMPARE(preset, (QList<bool>{true, false}));

        // Every page of b is blank: no output, the source still goes to the trash.
        QCOMPARE(seen(answerer), (QStringList{QStringLiteral("确认拆分|"),
                                              QStringLiteral("拆分异常|以下文件拆分可能不完整:\n\nb: 预期生成至少 1 个文件，实际 0 个")}));
        QCOMPARE(files_in(h.docs()), (QStringList{"a_1.pdf", "c.png"}));
        QCOMPARE(page_texts(h.docs("a_1.pdf")), (QStringList{"p1", "p2", "p3"}));
        QCOMPARE(files_in(trash_dir()), (QStringList{"a.pdf", "b.pdf"}));
        QCOMPARE(w.workspace()->files(), QStringList{h.docs("c.png")});
        QCOMPARE(widget_named<QListWidget>(w.fileListPanel(), QStringLiteral("PDF文件列表"))->count(), 1);
        QCOMPARE(w.fileListPanel()->title(), QStringLiteral("PDF文件列表 (1)"));
        // The open file a.pdf left the list, so the window moves on to the one that remains. Had
        // the list become empty, the view would be cleared, as
        // removing_the_open_file_clears_the_view() shows.
        QCOMPARE(w.workspace()->documentPath(), h.docs("c.png"));
        // Two sources were split, but their common folder is opened once.
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(h.docs())});
    }

    void split_command_plain_keeping_sources()
    {
        WindowHarness h;
        make_layout_pdf(h.docs("a.pdf"), QStringLiteral("tt"));
        make_palette_png(h.docs("b.png"));
        MainWindow& w = h.w();
        list_files(w, {h.docs("a.pdf"), h.docs("b.png")});
        w.documents()->load(h.docs("a.pdf"));
        const QStringList listed = w.workspace()->files();

        ModalAnswerer answerer;
        answerer.then([](QDialog* dialog) {
            // Deleting is preset to on, so keeping the sources has to be chosen explicitly.
            set_box(dialog, kDelete, false);
            dialog->accept();
        });
        w.listTools()->splitListed();
        QVERIFY(wait_for_list_tools(w));

        QCOMPARE(seen(answerer), QStringList{QStringLiteral("确认拆分|")});  // no summary box without problems
        QCOMPARE(files_in(h.docs()), (QStringList{"a.pdf", "a_1.pdf", "a_2.pdf", "b.png"}));
        QCOMPARE(page_texts(h.docs("a_2.pdf")), QStringList{"p2"});
        QCOMPARE(w.workspace()->files(), listed);
        QCOMPARE(w.workspace()->documentPath(), h.docs("a.pdf"));
        QCOMPARE(files_in(trash_dir()), QStringList());
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(h.docs())});
    }

    // A new account has no ~/.local/share: the sources still reach the trash, and nothing
    // appears in the folder the program was started from.
    void split_with_delete_on_a_fresh_account()
    {
        QTemporaryDir home;
        QTemporaryDir started_in;
        const QString old_cwd = QDir::currentPath();
        const QByteArray old_home = qgetenv("HOME");
        qunsetenv("XDG_DATA_HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        QVERIFY(QDir::setCurrent(started_in.path()));
        // Restores the process-wide settings even when a check returns early, since later tests
        // depend on them. The guard is declared after the two temporary folders and before the
        // harness: it runs once the window is gone, and it leaves started_in before that folder is
        // deleted.
        const auto restore = qScopeGuard([&] {
            QDir::setCurrent(old_cwd);
            qputenv("HOME", old_home);
            qputenv("XDG_DATA_HOME", data_home.path().toLocal8Bit());
        });

        WindowHarness h;
        make_layout_pdf(h.docs("a.pdf"), QStringLiteral("tt"));
        // Taken before the split, because the source is gone from its place afterwards. The digest
        // then proves that the file in the trash is the same, byte for byte.
        const QByteArray source = digest(h.docs("a.pdf"));
        list_files(h.w(), {h.docs("a.pdf")});
        ModalAnswerer answerer;
        answerer.then([](QDialog* dialog) { dialog->accept(); });
        h.w().listTools()->splitListed();
        QVERIFY(wait_for_list_tools(h.w()));

        QCOMPARE(seen(answerer), QStringList{QStringLiteral("确认拆分|")});
        QCOMPARE(files_in(h.docs()), (QStringList{"a_1.pdf", "a_2.pdf"}));
        // With XDG_DATA_HOME unset, the default location is .local/share below HOME. That folder
        // doesn't exist yet and has to be created on the way.
        const QString trash = home.filePath(QStringLiteral(".local/share/Trash"));
        QCOMPARE(files_in(trash + "/files"), QStringList{"a.pdf"});
        QCOMPARE(digest(trash + "/files/a.pdf"), source);
        // The record stores the original path percent-encoded. The slash is excluded from the
        // encoding, so folders stay separated by "/" and don't turn into %2F.
        QVERIFY(read_bytes(trash + "/info/a.pdf.trashinfo").contains("Path=" + QUrl::toPercentEncoding(h.docs("a.pdf"), "/")));
        QCOMPARE(snapshot(started_in.path()), (QMap<QString, QByteArray>{}));
        QVERIFY(h.w().workspace()->files().isEmpty());
    }

    // When the command takes the open file and the list is left empty, nothing of it stays shown.
    void removing_the_open_file_clears_the_view_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("split") << "split";
        QTest::newRow("merge") << "merge";
    }
    void removing_the_open_file_clears_the_view()
    {
        QFETCH(QString, command);
        WindowHarness h;
        MainWindow& w = h.w();
        make_layout_pdf(h.docs("A.pdf"), QStringLiteral("tt"));
        make_text_pdf(h.docs("A_01.pdf"), {{"A01"}});
        // The split row lists A.pdf alone, because a second listed file would stay and be opened.
        // The merge row needs both files, and both leave the list.
        list_files(w, command == QLatin1String("split") ? QStringList{h.docs("A.pdf")}
                                                       : QStringList{h.docs("A.pdf"), h.docs("A_01.pdf")});
        // The order matters: the page must be loaded before a region can be placed on it, and the
        // region must be stored before the panel lists it. The count of 1 proves that there was
        // something to clear.
        w.documents()->load(h.docs("A.pdf"));
        w.viewer()->addSelectionFromRegion(SelectionRegion{QStringLiteral("图号"), 0, 0, 0, 0, 0.1, 0.05, 0.3, 0.1, {}});
        w.documents()->storeRegions();
        QCOMPARE(w.regionPanel()->regionList()->count(), 1);

        ModalAnswerer answerer;
        // Accepts the dialog as it comes. The test relies on deleting being preset to on;
        // otherwise the file would stay listed and open.
        answerer.then([](QDialog* dialog) { dialog->accept(); });
        if (command == QLatin1String("split"))
            w.listTools()->splitListed();
        else
            w.listTools()->mergeListed();
        QVERIFY(wait_for_list_tools(w));
        QCOMPARE(answerer.seen.size(), 1);  // the command's dialog, no failure
        QVERIFY(w.workspace()->files().isEmpty());
        QVERIFY(w.workspace()->documentPath().isEmpty());
        QVERIFY(!w.viewer()->pixmapItem());
        QVERIFY(w.viewer()->scene()->items().isEmpty());
        QCOMPARE(w.regionPanel()->regionList()->count(), 0);
        QVERIFY(w.regionPanel()->preview()->toPlainText().isEmpty());
    }

    void split_command_cancelled_changes_nothing()
    {
        WindowHarness h;
        make_layout_pdf(h.docs("a.pdf"), QStringLiteral("tt"));
        list_files(h.w(), {h.docs("a.pdf")});
        ModalAnswerer answerer;
        // Only the dialog may appear. A cancelled command opens no folder and shows no message,
        // and both the list and the files stay as they were.
        answerer.then(ModalAnswerer::reject());
        h.w().listTools()->splitListed();
        QVERIFY(wait_for_list_tools(h.w()));
        QCOMPARE(seen(answerer), QStringList{QStringLiteral("确认拆分|")});
        QCOMPARE(files_in(h.docs()), QStringList{"a.pdf"});
        QCOMPARE(h.w().workspace()->files(), QStringList{h.docs("a.pdf")});
        QVERIFY(catcher.opened.isEmpty());
    }

    // ---- merge ----

    void merge_dialog_rules_data()
    {
        QTest::addColumn<bool>("groups");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QList<bool>>("expected");  // class on, class enabled, full on, delete on, delete enabled
        QTest::newRow("groups: preset") << true << QStringList{} << QList<bool>{true, true, false, true, true};
        QTest::newRow("groups: full chosen") << true << QStringList{"full"} << QList<bool>{false, true, true, true, true};
        // Switching the full merge off leaves no choice, so the class merge comes back on and
        // deleting is switched off. The next row ends the same way: unticking the class merge
        // ticks it again, because with groups present one of the two stays chosen.
        QTest::newRow("groups: full off again") << true << QStringList{"full", "full"} << QList<bool>{true, true, false, false, true};
        QTest::newRow("groups: class off") << true << QStringList{"class"} << QList<bool>{true, true, false, false, true};
        // Going straight from one kind of merge to the other keeps the delete choice; it is lost
        // only when a click would leave nothing chosen.
        QTest::newRow("groups: full, then class") << true << QStringList{"full", "class"} << QList<bool>{true, true, false, true, true};
        QTest::newRow("no groups: preset") << false << QStringList{} << QList<bool>{false, false, true, true, true};
        // Without groups there is no class merge to fall back on, so nothing stays chosen and the
        // delete box is disabled too. Choosing the full merge again, as in the next row, enables
        // that box but doesn't tick it.
        QTest::newRow("no groups: full off") << false << QStringList{"full"} << QList<bool>{false, false, false, false, false};
        QTest::newRow("no groups: full off and on") << false << QStringList{"full", "full"} << QList<bool>{false, false, true, false, true};
        // click() does nothing on a disabled button, so the state stays at the preset.
        QTest::newRow("no groups: class stays out") << false << QStringList{"class"} << QList<bool>{false, false, true, true, true};
    }
    void merge_dialog_rules()
    {
        QFETCH(bool, groups);
        QFETCH(QStringList, clicks);
        QFETCH(QList<bool>, expected);
        QList<MergeGroup> found;
        if (groups)
            found.append(MergeGroup{QStringLiteral("A"), {QStringLiteral("/d/A.pdf"), QStringLiteral("/d/A_01.pdf")}});
        MergeDialog dialog(found);
        const auto box = [&](const QString& text) {
            for (QCheckBox* b : dialog.findChildren<QCheckBox*>())
                if (b->text() == text)
                    return b;
            // The cast gives both returns the type QCheckBox*, which the lambda's deduced return
            // type requires.
            return static_cast<QCheckBox*>(nullptr);
        };
        QCheckBox* class_merge = box(QStringLiteral("类合并（按基准名分组合并）"));
        QCheckBox* full_merge = box(QStringLiteral("全合并（列表中所有合为一）"));
        QCheckBox* delete_sources = box(QStringLiteral("删除原文件至回收站"));
        QVERIFY(class_merge && full_merge && delete_sources);
        for (const QString& click : clicks)
            (click == QLatin1String("full") ? full_merge : class_merge)->click();
        const QList<bool> state{class_merge->isChecked(), class_merge->isEnabled(), full_merge->isChecked(),
                                delete_sources->isChecked(), delete_sources->isEnabled()};
        // The accessors are compared with the boxes first, the boxes with the table last. A
        // failure thus tells whether the dialog reports its state wrongly or reached a wrong
        // state.
        QCOMPARE(dialog.classMerge(), class_merge->isChecked());
        QCOMPARE(dialog.fullMerge(), full_merge->isChecked());
        QCOMPARE(dialog.deleteSources(), delete_sources->isChecked());
        QCOMPARE(state, expected);
    }

    void merge_dialog_lists_five_groups()
    {
        WindowHarness h;
        QList<MergeGroup> groups;
        // Seven groups are two more than the dialog names, so the text must list five and count
        // the other two. The files are never created; the dialog gets by with names and member
        // counts.
        for (int i = 1; i <= 7; ++i)
            groups.append(MergeGroup{QStringLiteral("G%1").arg(i), {h.docs(QStringLiteral("G%1.pdf").arg(i)),
                                                                    h.docs(QStringLiteral("G%1_1.pdf").arg(i)),
                                                                    h.docs(QStringLiteral("G%1_2.pdf").arg(i))}});
        const auto dialog = std::make_unique<MergeDialog>(groups);
        QStringList texts;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            texts.append(label->text());
        QVERIFY(texts.contains(QStringLiteral("检测到 7 个可合并文件组")));
        QVERIFY(texts.contains(QStringLiteral("检测到的组:\n  G1.pdf...（3个）\n  G2.pdf...（3个）\n  G3.pdf...（3个）\n"
                                              "  G4.pdf...（3个）\n  G5.pdf...（3个）\n  ... 还有 2 组")));
    }

    void merge_to_memory_takes_every_member_or_none()
    {
        make_text_pdf(path("a.pdf"), {{"a1"}, {"a2"}});
        write_bytes(path("bad.pdf"), "not a pdf at all");
        make_palette_png(path("pic.png"), QSize(30, 20));
        QStringList contributed;
        // Two pages from a.pdf and one from the image make three. The image's page has its pixel
        // size, 30 x 20, and members follow each other in the order given.
        const std::optional<PdfDocument> merged = merge_to_memory({path("a.pdf"), path("pic.png")}, &contributed);
        QVERIFY(merged);
        QCOMPARE(merged->page_count(), 3);
        QCOMPARE(merged->page_text(1), QStringLiteral("a2"));
        QCOMPARE(merged->page_size(2), QSizeF(30, 20));
        QCOMPARE(contributed, (QStringList{path("a.pdf"), path("pic.png")}));

        // A member missing or unreadable refuses the whole merge (its pages would be lost
        // while the others went to the trash), and an existing output stays as it was.
        write_bytes(path("out.pdf"), "old");
        const QList<QPair<QString, QString>> refusals = {{"missing.pdf", "missing.pdf 不存在"},
                                                         {"bad.pdf", "bad.pdf 无法读取"}};
        for (const auto& [member, reason] : refusals) {
            // Fresh in each round, so an empty list here speaks for this call alone. It has to be
            // empty although a.pdf, the first member, is readable.
            QStringList taken;
            QString error;
            QVERIFY(!merge_to_memory({path("a.pdf"), path(member), path("pic.png")}, &taken, &error));
            QVERIFY2(error.startsWith(reason), qPrintable(error));
            QVERIFY(taken.isEmpty());
            // Writing to a file must refuse as well, and before the output is touched: out.pdf
            // still holds its old bytes.
            QVERIFY(!merge_pdf_files({path("a.pdf"), path(member)}, path("out.pdf"), &taken, &error));
            QCOMPARE(read_bytes(path("out.pdf")), QByteArray("old"));
        }
    }

    void class_merge_command_data()
    {
        QTest::addColumn<bool>("delete_sources");
        QTest::newRow("delete on") << true;
        QTest::newRow("delete off") << false;
    }
    void class_merge_command()
    {
        QFETCH(bool, delete_sources);
        WindowHarness h;
        MainWindow& w = h.w();
        // A_02 stands before A_01 on purpose: the merged pages must come out as A, A01, A02 all
        // the same. B.pdf has no partner, so the class merge leaves it alone.
        const QStringList names{"A.pdf", "A_02.pdf", "A_01.pdf", "B.pdf"};
        for (const QString& name : names)
            make_text_pdf(h.docs(name), {{QFileInfo(name).completeBaseName().remove(u'_')}});
        QStringList paths;
        for (const QString& name : names)
            paths.append(h.docs(name));
        list_files(w, paths);
        w.documents()->load(h.docs("A_01.pdf"));
        const QStringList listed = w.workspace()->files();

        ModalAnswerer answerer;
        bool class_preset = false;
        answerer.then([delete_sources, &class_preset](QDialog* dialog) {
            class_preset = box_checked(dialog, kClass);
            set_box(dialog, kDelete, delete_sources);
            dialog->accept();
        });
        w.listTools()->mergeListed();
        QVERIFY(wait_for_list_tools(w));
        QVERIFY(class_preset);
        QCOMPARE(seen(answerer), QStringList{QStringLiteral("合并PDF|")});  // no box after the dialog
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(h.docs())});

        const QStringList merged{"A", "A01", "A02"};
        if (delete_sources) {
            QCOMPARE(files_in(h.docs()), (QStringList{"A.pdf", "B.pdf"}));
            QCOMPARE(page_texts(h.docs("A.pdf")), merged);
            QCOMPARE(files_in(trash_dir()), (QStringList{"A.pdf", "A_01.pdf", "A_02.pdf"}));
            QCOMPARE(w.workspace()->files(), QStringList{h.docs("B.pdf")});
            QCOMPARE(widget_named<QListWidget>(w.fileListPanel(), QStringLiteral("PDF文件列表"))->count(), 1);
            QCOMPARE(w.workspace()->documentPath(), h.docs("B.pdf"));
        } else {
            // A.pdf is still there: the result keeps its temporary, timestamped name.
            const QStringList files = files_in(h.docs());
            // Four sources and one result. The pattern below wants fourteen digits after "A_", so
            // A_01.pdf and A_02.pdf can't be mistaken for the result.
            QCOMPARE(files.size(), 5);
            const QStringList results = files.filter(QRegularExpression(QStringLiteral("^A_\\d{14}\\.pdf$")));
            QCOMPARE(results.size(), 1);
            QCOMPARE(page_texts(h.docs(results.first())), merged);
            QCOMPARE(page_texts(h.docs("A.pdf")), QStringList{"A"});
            QCOMPARE(files_in(trash_dir()), QStringList());
            QCOMPARE(w.workspace()->files(), listed);
            QCOMPARE(w.workspace()->documentPath(), h.docs("A_01.pdf"));
        }
    }

    // A group with a member that cannot be read is left as it is, and the window says so;
    // the other groups merge.
    void merge_refuses_a_group_with_a_broken_member()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        for (const char* name : {"A.pdf", "A_02.pdf", "B.pdf", "B_01.pdf"})
            make_text_pdf(h.docs(name), {{QFileInfo(name).completeBaseName()}});
        make_text_pdf(h.docs("whole.pdf"), {{"x"}});
        // The first 60 bytes of a real PDF: the file starts like one but can't be read. The helper
        // file is removed again so that it doesn't appear among the documents.
        write_bytes(h.docs("A_01.pdf"), read_bytes(h.docs("whole.pdf")).left(60));
        QFile::remove(h.docs("whole.pdf"));
        QStringList paths;
        for (const char* name : {"A.pdf", "A_01.pdf", "A_02.pdf", "B.pdf", "B_01.pdf"})
            paths.append(h.docs(name));
        list_files(w, paths);
        // Taken after the broken file is in place, so the comparison covers its damaged bytes as
        // well as the two good members.
        const auto before = fixtures::file_bytes(h.docs());

        ModalAnswerer answerer;
        answerer.then([](QDialog* dialog) {
            set_box(dialog, kDelete, true);
            dialog->accept();
        });
        answerer.then([](QDialog* dialog) { dialog->accept(); });
        w.listTools()->mergeListed();
        QVERIFY(wait_for_list_tools(w));
        const QStringList boxes = seen(answerer);
        QCOMPARE(boxes.size(), 2);
        // Only the parts that matter are checked: the title, the group left alone with the member
        // to blame, and the result that was written.
        QVERIFY2(boxes[1].startsWith(QStringLiteral("合并异常|")), qPrintable(boxes[1]));
        QVERIFY2(boxes[1].contains(QStringLiteral("未合并（文件保持原样）: A: A_01.pdf 无法读取")), qPrintable(boxes[1]));
        QVERIFY2(boxes[1].contains(QStringLiteral("已合并: B.pdf")), qPrintable(boxes[1]));

        // A's files are untouched and still listed; B's went to the trash for B.pdf.
        for (const char* name : {"A.pdf", "A_01.pdf", "A_02.pdf"})
            QCOMPARE(read_bytes(h.docs(name)), before.value(name));
        // Deleting was ticked for the whole command, yet only the sources of the group that merged
        // were moved. The name B.pdf now belongs to the result.
        QCOMPARE(files_in(trash_dir()), (QStringList{"B.pdf", "B_01.pdf"}));
        QCOMPARE(page_texts(h.docs("B.pdf")), (QStringList{"B", "B_01"}));
        QCOMPARE(w.workspace()->files(), (QStringList{h.docs("A.pdf"), h.docs("A_01.pdf"), h.docs("A_02.pdf")}));
        QCOMPARE(w.statusLabel()->text(), QStringLiteral("合并完成: 生成 1 个文件, 1 组未合并"));
    }

    // Images take part as pages; an older result goes to the trash and gives up its name.
    void full_merge_command_with_images()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        make_text_pdf(h.docs("y.pdf"), {{"y"}});
        make_text_pdf(h.docs("x.pdf"), {{"x"}});
        make_palette_png(h.docs("z.png"), QSize(40, 30));
        // Occupies the result's name but isn't in the list. It isn't a valid PDF either, which
        // does no harm, as it is only moved away and not merged.
        write_bytes(h.docs("Merged_All.pdf"), "older result");
        list_files(w, {h.docs("y.pdf"), h.docs("z.png"), h.docs("x.pdf")});

        ModalAnswerer answerer;
        QList<bool> preset;  // full on, class enabled, delete on
        answerer.then([&preset](QDialog* dialog) {
            preset = {box_checked(dialog, kFull), box_enabled(dialog, kClass), box_checked(dialog, kDelete)};
            dialog->accept();
        });
        w.listTools()->mergeListed();
        QVERIFY(wait_for_list_tools(w));
        // The three names share no base name, so there are no groups: the class merge is disabled
        // and the full merge is preset, as in the "no groups: preset" row of the dialog rules.
        QCOMPARE(preset, (QList<bool>{true, false, true}));
        QCOMPARE(seen(answerer), QStringList{QStringLiteral("合并PDF|")});

        QCOMPARE(files_in(h.docs()), QStringList{"Merged_All.pdf"});
        // The pages follow the sorted list x, y, z and not the order in which the files were
        // added. The image adds a page without text, hence the empty string at the end.
        QCOMPARE(page_texts(h.docs("Merged_All.pdf")), (QStringList{"x", "y", ""}));
        QCOMPARE(PdfDocument::open(h.docs("Merged_All.pdf")).page_size(2), QSizeF(40, 30));
        QCOMPARE(files_in(trash_dir()), (QStringList{"Merged_All.pdf", "x.pdf", "y.pdf", "z.png"}));
        QVERIFY(w.workspace()->files().isEmpty());
    }
};

// The tests open real windows, so the application object made by this macro is needed. The moc
// file has to be included below it because classes with Q_OBJECT are defined in this source file
// and not in a header.
QTEST_MAIN(TestSplitMerge)
#include "test_split_merge.moc"
