/*
 * Renames real files in temporary folders and checks the resulting names, contents and failure
 * reasons, first through the rename functions alone and then through a whole main window. In the
 * window tests prepare_run() lists the files and sets one region, run_batch() carries out the run,
 * and the results are read from the workspace, the status label and the disk. Files that fail in a
 * run feed the failed-file dialog, which gives them numbered series names. A ModalAnswerer is
 * created before the action that opens a dialog. The before-move hook outlives a call, so each
 * test that sets it clears it again.
 */
#include "widgets/feature_line_edit.h"
#include "naming/naming.h"
#include "rename/rename_core.h"
#include "rename/rename_journal.h"
#include "support/fixtures.h"
#include "support/modal_answerer.h"
#include "support/window_harness.h"
#include "controllers/batch_controller.h"
#include "support/panel_lookup.h"
#include "support/widget_lookup.h"
#include "panels/file_list_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <cerrno>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

// Both types travel as table columns from the _data slots to QFETCH, which stores them in a
// QVariant.
Q_DECLARE_METATYPE(NamingOptions)
Q_DECLARE_METATYPE(rename_core::FailureKind)

using namespace rename_core;

class TestRename : public QObject {
    Q_OBJECT
private slots:
    void names_data();
    void names();
    void collisions_count_per_file();
    void own_name_is_kept();
    void names_the_platform_treats_apart_data();
    void names_the_platform_treats_apart();
    void never_replaces_a_target_that_appears();
    void moves_across_file_systems();
    void dry_run_numbers_as_if_renamed();
    void failure_reasons_data();
    void failure_reasons();
    void outcome_classifies_failures();
    void series_names_data();
    void series_names();

    void preconditions_warn();
    void regions_on_another_page_skip_every_file();
    void stop_takes_effect_after_the_current_file();
    void summary_links_open_the_failed_file_dialog();
    void failed_files_get_series_names();
    void failed_rename_errors_are_reported();
    void batch_run_and_series_each_write_a_journal();
    void copy_link_and_guards();
};

namespace {

// Tests give each file its own content, so that after a rename they can tell which file ended up
// under which name.
void write_file(const QString& path, const QByteArray& content)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(content);
}

NamingOptions plain(const QString& separator = QStringLiteral("_"))
{
    NamingOptions o;
    o.separator = separator;
    o.postprocess = false;
    return o;
}

// With postprocess on, a text is reduced to the drawing number in it instead of being used whole.
NamingOptions drawing()
{
    NamingOptions o = plain();
    o.postprocess = true;
    return o;
}

// Starts with a single rule; a test that needs more appends to the rules of the returned options.
NamingOptions rules(const QString& prefix, const QString& suffix)
{
    NamingOptions o = plain();
    o.feature_on = true;
    o.rules = {FeatureRule{prefix, suffix, false}};
    return o;
}

QStringList names_in(const QString& dir)
{
    // Hidden files are listed too, so a temporary copy left behind by a move would show up in the
    // comparison. Sorting by name is case-sensitive, which puts X.pdf before a.pdf in the expected
    // lists.
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    return names;
}

// The whole page: every test document carries its text somewhere on page 1.
SelectionRegion whole_page()
{
    SelectionRegion r;
    r.name = QStringLiteral("#1");
    r.px_w = 100;
    r.px_h = 100;
    r.x2_ratio = 1;
    r.y2_ratio = 1;
    return r;
}

// A window in plain naming mode with the whole-page region on page 0 and `files` listed.
void prepare_run(MainWindow& w, const QStringList& files)
{
    // Turned off so that the new file names are the texts of the documents, without reduction to a
    // drawing number.
    postprocess_box(w)->setChecked(false);
    w.workspace()->setFiles(files);
    // The list panel and the batch panel are told separately about the files, because the test
    // sets them on the workspace directly and not through the user's way of adding them.
    w.fileListPanel()->refresh();
    w.batchPanel()->setFilesPresent(true);
    w.workspace()->clearRegions();
    w.workspace()->setRegions(0, {whole_page()});
}

// An empty text makes a page without any, which is how the tests produce a file that fails with
// "识别为空". A small font lets a very long text fit on the page.
void make_doc(const QString& path, const QString& text, double font_pt = 14)
{
    if (text.isEmpty())
        fixtures::make_blank_pdf(path);
    else
        fixtures::make_text_pdf(path, {{text}}, fixtures::kA4, font_pt);
}

}  // namespace

// ---- the naming of one file ----

void TestRename::names_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<NamingOptions>("options");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain, joined") << "scan.pdf" << QStringList{"AB 12", "X"} << plain() << "AB 12_X.pdf";
    // An empty separator falls back to "_", so the two texts never run together as "AB".
    QTest::newRow("plain, empty separator means _") << "scan.pdf" << QStringList{"A", "B"} << plain("") << "A_B.pdf";
    QTest::newRow("an empty text is left out") << "scan.pdf" << QStringList{"", "卫生间大样图"} << plain() << "卫生间大样图.pdf";
    QTest::newRow("drawing number") << "scan.pdf" << QStringList{"比例 1:100\nABC-123-X"} << drawing() << "ABC-123-X.pdf";
    // The name is what stands between prefix and suffix, and the blank left before "版本" is
    // trimmed: "图号:A-01 版本" gives "A-01".
    QTest::newRow("feature rule") << "scan.pdf" << QStringList{"图号:A-01 版本"} << rules("图号:", "版本") << "A-01.pdf";
    QTest::newRow("upper-case source gets .pdf") << "A.PDF" << QStringList{"N"} << plain() << "N.pdf";
    QTest::newRow("text ending in .pdf") << "scan.pdf" << QStringList{"X.pdf"} << plain() << "X.pdf";
    // An extension already in the text counts whatever its case and is kept as written, so no
    // second one is added to make "X.PDF.pdf".
    QTest::newRow("text ending in .PDF") << "scan.pdf" << QStringList{"X.PDF"} << plain() << "X.PDF";
    QTest::newRow("image keeps its kind") << "photo.JPG" << QStringList{"P1"} << plain() << "P1.jpg";
    // Each slash and backslash becomes "_", so a text cannot lead into another folder. The texts
    // turn into "a_b" and ".._c" and are then joined by the separator.
    QTest::newRow("separators cleaned") << "scan.pdf" << QStringList{"a/b", "..\\c"} << plain() << "a_b_.._c.pdf";
}

void TestRename::names()
{
    QFETCH(QString, source);
    QFETCH(QStringList, texts);
    QFETCH(NamingOptions, options);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath(source);
    write_file(path, "content");
    const RenameResult r = rename_by_texts(path, texts, options);
    QCOMPARE(r.old_path, path);
    QCOMPARE(r.new_path, dir.filePath(expected));
    // Comparing the whole folder proves two things at once: the source is gone and nothing else
    // was left beside the target.
    QCOMPARE(names_in(dir.path()), QStringList{expected});
    QCOMPARE(fixtures::read_bytes(r.new_path), QByteArray("content"));
}

void TestRename::collisions_count_per_file()
{
    QTemporaryDir dir;
    // Each file contains its own original name, which the checks at the end use to trace it.
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf", "Y.pdf", "Z.PDF"})
        write_file(dir.filePath(name), name);
    QCOMPARE(rename_by_texts(dir.filePath("a.pdf"), {"X"}, plain()).new_path, dir.filePath("X.pdf"));
    QCOMPARE(rename_by_texts(dir.filePath("b.pdf"), {"X"}, plain()).new_path, dir.filePath("X_1.pdf"));
    // X.pdf and X_1.pdf are taken by the two renames before, so the count goes on to 2. Each call
    // looks at the folder as the earlier ones left it.
    QCOMPARE(rename_by_texts(dir.filePath("c.pdf"), {"X"}, plain()).new_path, dir.filePath("X_2.pdf"));
    // The counter starts again at 1 for the next file.
    QCOMPARE(rename_by_texts(dir.filePath("d.pdf"), {"Y"}, plain()).new_path, dir.filePath("Y_1.pdf"));
    // Numbers go before the source's own (lower-case) extension.
    QCOMPARE(rename_by_texts(dir.filePath("e.pdf"), {"Z.PDF"}, plain()).new_path, dir.filePath("Z_1.pdf"));
    QCOMPARE(fixtures::read_bytes(dir.filePath("X.pdf")), QByteArray("a.pdf"));
    QCOMPARE(fixtures::read_bytes(dir.filePath("X_2.pdf")), QByteArray("c.pdf"));
    // The file that held the name first keeps both its name and its content; the newcomer is the
    // one that gets a number.
    QCOMPARE(fixtures::read_bytes(dir.filePath("Y.pdf")), QByteArray("Y.pdf"));
}

void TestRename::own_name_is_kept()
{
    QTemporaryDir dir;
    write_file(dir.filePath("X.pdf"), "x");
    write_file(dir.filePath("X_1.pdf"), "x1");
    // Taken before the call, so that a rewrite or a copy back onto the same name would show as a
    // changed time.
    const QDateTime before = QFileInfo(dir.filePath("X.pdf")).lastModified();
    RenameResult r = rename_by_texts(dir.filePath("X.pdf"), {"X"}, plain());
    QVERIFY(!r.renamed());
    QCOMPARE(r.new_path, dir.filePath("X.pdf"));
    QCOMPARE(QFileInfo(dir.filePath("X.pdf")).lastModified(), before);
    // A file already carrying the numbered form of its name stays as it is, so a second run
    // over renamed files changes nothing.
    r = rename_by_texts(dir.filePath("X_1.pdf"), {"X"}, plain());
    // For the text X the name X.pdf is taken, and the count then reaches X_1.pdf, which is this
    // very file. It must count as reached and not as taken, or each run would move the file on to
    // the next number.
    QVERIFY(!r.renamed());
    QCOMPARE(names_in(dir.path()), (QStringList{"X.pdf", "X_1.pdf"}));
}

// Names that Windows treats apart from Linux: case, devices, paths past 260 characters.
void TestRename::names_the_platform_treats_apart_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("depth");  // folders of 60 characters between the test folder and the file
    QTest::addColumn<QString>("expected");
#ifdef Q_OS_WIN
    const bool windows = true;
#else
    const bool windows = false;
#endif
    // Where case is ignored, X.pdf seems to exist already because it is x.pdf itself. That must
    // not count as a collision, which would give X_1.pdf.
    QTest::newRow("case of its own name only") << "x.pdf" << "X" << 0 << "X.pdf";
    // Windows reserves these names even with an extension, so they are treated like taken names
    // and get a number. Elsewhere they are ordinary names.
    QTest::newRow("device name CON") << "scan.pdf" << "CON" << 0 << (windows ? "CON_1.pdf" : "CON.pdf");
    QTest::newRow("device name nul, lower case") << "scan.pdf" << "nul" << 0 << (windows ? "nul_1.pdf" : "nul.pdf");
    QTest::newRow("device name COM1") << "scan.pdf" << "COM1" << 0 << (windows ? "COM1_1.pdf" : "COM1.pdf");
    QTest::newRow("longer than a device name") << "scan.pdf" << "CONSOLE" << 0 << "CONSOLE.pdf";
    // Four folders of 60 characters with their separators make 244, "/scan.pdf" adds 9, and the
    // path of the temporary folder takes the total past 260.
    QTest::newRow("path past 260 characters") << "scan.pdf" << "A-01" << 4 << "A-01.pdf";
}

void TestRename::names_the_platform_treats_apart()
{
    QFETCH(QString, source);
    QFETCH(QString, text);
    QFETCH(int, depth);
    QFETCH(QString, expected);

    QTemporaryDir root;
    const QString folder = fixtures::deep_folder(root.path(), depth);
    // Checks the premise of the row: without the deep folder the later failures would say nothing
    // about the rename.
    QVERIFY(QFileInfo(folder).isDir());
    const QString path = folder + u'/' + source;
    write_file(path, "content");
    if (depth > 0)
        QVERIFY(path.size() > 260);

    const RenameResult r = rename_by_texts(path, {text}, plain());
    QCOMPARE(QFileInfo(r.new_path).fileName(), expected);
    QCOMPARE(names_in(folder), QStringList{expected});
    QCOMPARE(fixtures::read_bytes(folder + u'/' + expected), QByteArray("content"));
}

void TestRename::never_replaces_a_target_that_appears()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("scan.pdf");
    write_file(source, "mine");
    write_file(dir.filePath("other.pdf"), "other");

    // The move itself refuses an existing target.
    const MoveResult refused = move_no_replace(source, dir.filePath("other.pdf"));
    // The clash comes back as a status and not as an exception, so that the caller can try the
    // next number. Both files must be unchanged afterwards.
    QCOMPARE(refused.status, MoveStatus::TargetTaken);
    QCOMPARE(fixtures::read_bytes(dir.filePath("other.pdf")), QByteArray("other"));
    QCOMPARE(fixtures::read_bytes(source), QByteArray("mine"));

    // Another program creates the target between the check and the move: counting goes on.
    bool created = false;
    // The hook runs before each move with the target about to be used. The flag lets it act once;
    // without it each new candidate would be taken as well and the count could not settle.
    testing::set_before_move_hook([&](const QString& target) {
        if (!created) {
            created = true;
            write_file(target, "intruder");
        }
    });
    const RenameResult r = rename_by_texts(source, {"X"}, plain());
    // Cleared at once, because the lambda refers to local variables of this test and would
    // otherwise be called by later tests.
    testing::set_before_move_hook({});
    QVERIFY(created);
    QCOMPARE(r.new_path, dir.filePath("X_1.pdf"));
    QCOMPARE(fixtures::read_bytes(dir.filePath("X.pdf")), QByteArray("intruder"));
    QCOMPARE(fixtures::read_bytes(dir.filePath("X_1.pdf")), QByteArray("mine"));
}

void TestRename::moves_across_file_systems()
{
    // Memory-backed /dev/shm is another file system than the temporary folder here.
    QTemporaryDir other(QStringLiteral("/dev/shm/velmora-test-XXXXXX"));
    QTemporaryDir dir;
    // Skips where /dev/shm cannot be used or lies on the same device, since a plain rename would
    // then do and the copying would go untested.
    if (!other.isValid() || QStorageInfo(other.path()).device() == QStorageInfo(dir.path()).device())
        QSKIP("no second file system to move to");
    const QString source = dir.filePath("scan.pdf");
    // A large body with a different ending makes a copy that was cut short visible in the
    // comparison.
    write_file(source, QByteArray(200000, 'x') + "end");
    QFile f(source);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // Three days back, so that a copy that got the current time instead of the source's can be
    // told apart.
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
    // Closed before the move, so that the new time is in place and no open handle of the test
    // stands in the way.
    f.close();
    const QByteArray bytes = fixtures::read_bytes(source);

    // A name taken there: nothing copied, nothing left behind.
    write_file(other.filePath("taken.pdf"), "other");
    QCOMPARE(move_no_replace(source, other.filePath("taken.pdf")).status, MoveStatus::TargetTaken);
    // The map covers the whole folder, so a partly written copy under another name would be
    // noticed as well.
    QCOMPARE(fixtures::file_bytes(other.path()), (QMap<QString, QByteArray>{{"taken.pdf", "other"}}));
    QCOMPARE(fixtures::read_bytes(source), bytes);

    // Moved whole with its time, the source gone, no hidden copy left; the journal's undo
    // brings it back across.
    const QString journal_path = dir.filePath("j.jsonl");
    {
        Journal journal(QString(), journal_path);
        // The wanted name is taken in the other folder too, so numbering is tested together with
        // the move across: taken.pdf becomes taken_1.pdf.
        const RenameResult r = place_file_in(source, other.path(), QStringLiteral("taken.pdf"), &journal);
        QCOMPARE(r.new_path, other.filePath("taken_1.pdf"));
    }
    QVERIFY(!QFileInfo::exists(source));
    QCOMPARE(fixtures::file_bytes(other.path()),
             (QMap<QString, QByteArray>{{"taken.pdf", "other"}, {"taken_1.pdf", bytes}}));
    QCOMPARE(QFileInfo(other.filePath("taken_1.pdf")).lastModified().toMSecsSinceEpoch(), old.toMSecsSinceEpoch());
    // The journal object has gone out of scope by now, so undo reads a file that nobody is still
    // writing.
    const QList<UndoOutcome> undone = undo_journal(journal_path, nullptr);
    QCOMPARE(undone.size(), 1);
    QCOMPARE(undone[0].status, UndoStatus::Restored);
    QCOMPARE(fixtures::read_bytes(source), bytes);
    // After the undo the other folder holds just the file that was there from the start.
    QCOMPARE(fixtures::file_bytes(other.path()), (QMap<QString, QByteArray>{{"taken.pdf", "other"}}));
}

void TestRename::dry_run_numbers_as_if_renamed()
{
    QTemporaryDir dir;
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "X.pdf"})
        write_file(dir.filePath(name), name);
    PlannedFolder plan;
    // Passes the same plan with each call. The plan is what turns the rename into a dry run and
    // what carries the earlier results on to the later files.
    auto planned = [&](const char* file, const QString& text) {
        return rename_by_texts(dir.filePath(file), {text}, plain(), &plan).new_path;
    };
    QCOMPARE(planned("a.pdf", "X"), dir.filePath("X_1.pdf"));
    // X.pdf is on disk, but X_1.pdf exists in the plan alone. Looking only at the disk would give
    // X_1.pdf a second time.
    QCOMPARE(planned("b.pdf", "X"), dir.filePath("X_2.pdf"));
    QCOMPARE(planned("c.pdf", "a"), dir.filePath("a.pdf"));  // a.pdf would have moved away
    // The plan also frees names: c.pdf was just planned to become a.pdf, so its old name is open
    // to d.pdf.
    QCOMPARE(planned("d.pdf", "c"), dir.filePath("c.pdf"));
    // The disk is as it was before the four calls; all changes happened in the plan.
    QCOMPARE(names_in(dir.path()), (QStringList{"X.pdf", "a.pdf", "b.pdf", "c.pdf", "d.pdf"}));
    QCOMPARE(fixtures::read_bytes(dir.filePath("a.pdf")), QByteArray("a.pdf"));
}

void TestRename::failure_reasons_data()
{
    QTest::addColumn<FailureKind>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason");

    // Built by the same function that the naming code's message is compared with further down, so
    // the row does not depend on the wording.
    const QString count_error = rule_count_message(3, 2);
    QTest::newRow("no match") << FailureKind::EmptyName << no_match_message() << "识别为空";
    QTest::newRow("empty name") << FailureKind::EmptyName << "未提取到有效内容" << "识别为空";
    QTest::newRow("permission") << FailureKind::FileInUse << "Permission denied" << "文件被占用";
    QTest::newRow("in use") << FailureKind::FileInUse << "另一个程序正在使用此文件" << "文件被占用";
    // An Unreadable failure gets one general reason, whatever the message says about encryption.
    // The specific reason below needs the kind Encrypted.
    QTest::newRow("encrypted") << FailureKind::Unreadable << "PDF文件已加密，需要密码才能打开: a.pdf" << "PDF解析失败";
    QTest::newRow("not a PDF") << FailureKind::Unreadable << "不是有效的PDF文件: a.pdf" << "PDF解析失败";
    QTest::newRow("missing") << FailureKind::Missing << "文件不存在: a.pdf" << "文件不存在";
    QTest::newRow("damaged") << FailureKind::Damaged << "不是有效的PDF文件: a.pdf" << "PDF文件已损坏";
    QTest::newRow("encrypted, told") << FailureKind::Encrypted << "PDF文件已加密，需要密码才能打开: a.pdf" << "PDF文件已加密";
    QTest::newRow("no page") << FailureKind::NoPage << "页码 1 超出范围（共 0 页）" << "PDF文件没有页面";
    QTest::newRow("timed out") << FailureKind::TimedOut << "无法读取第 1 页的文字: 处理超时（超过 20 秒）" << "处理超时";
    QTest::newRow("too large") << FailureKind::TooLarge << "无法渲染第 1 页: 文件过大（需要的内存超过 1536 MB）"
                               << "文件过大";
    // A held file is the case where the message is kept and put behind a prefix, since it lists
    // what has to be checked.
    QTest::newRow("held") << FailureKind::Held << "识别把握低、重名已加序号" << "需核对: 识别把握低、重名已加序号";
    // The kind decides, not words in the message.
    QTest::newRow("pdf in an image's path") << FailureKind::Other << "无法读取图片 /pdf/a.png" << "无法读取图片 /pdf/a.png";
    QTest::newRow("empty name words, other kind") << FailureKind::Other << "未提取到有效内容" << "未提取到有效内容";
    // The message about differing counts is expected back unchanged.
    QTest::newRow("count error kept whole") << FailureKind::Other << count_error << count_error;
    // Messages of kind Other are shown as they are, but cut to 30 characters: 40 go in and 30 come
    // out.
    QTest::newRow("long message cut") << FailureKind::Other << QString(40, 'e') << QString(30, 'e');
    // Each of these characters takes two UTF-16 units, so 31 of them make 62. Cutting by units
    // would leave 15, while 30 whole ones are expected.
    QTest::newRow("characters, not units") << FailureKind::Other << QString::fromUtf8("😀").repeated(31)
                                           << QString::fromUtf8("😀").repeated(30);
    QTest::newRow("empty") << FailureKind::Other << "" << "未知错误";
    // No failure gives an empty reason, unlike a failure without a message, which gets the
    // fallback "未知错误".
    QTest::newRow("no failure") << FailureKind::None << "" << "";
}

void TestRename::failure_reasons()
{
    QFETCH(FailureKind, kind);
    QFETCH(QString, message);
    QFETCH(QString, reason);
    QCOMPARE(failure_reason(kind, message), reason);
}

void TestRename::outcome_classifies_failures()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("scan.pdf");
    write_file(path, "x");

    // Blanks alone count as nothing read. The file stays where it is, so the same path can be used
    // for the next cases.
    FileOutcome out = rename_file_outcome(path, {"   "}, plain());
    QVERIFY(!out.ok);
    QCOMPARE(out.kind, FailureKind::EmptyName);
    QCOMPARE(out.message, QString("未提取到有效内容"));
    QCOMPARE(out.reason, QString("识别为空"));
    // Two regions that read nothing no longer name the file "_".
    out = rename_file_outcome(path, {"", ""}, plain());
    QCOMPARE(out.kind, FailureKind::EmptyName);

    // Feature rules that match no line.
    out = rename_file_outcome(path, {"A1"}, rules("ZZ", ""));
    QCOMPARE(out.kind, FailureKind::EmptyName);
    QCOMPARE(out.reason, QString("识别为空"));

    // Two rules against three texts: the numbers do not match, which is reported as kind Other
    // with both counts in the message, and not as an empty name.
    NamingOptions two_rules = rules("A", "");
    two_rules.rules.append(FeatureRule{"B", "", false});
    out = rename_file_outcome(path, {"A1", "B2", "C3"}, two_rules);
    QCOMPARE(out.kind, FailureKind::Other);
    QCOMPARE(out.reason, rule_count_message(3, 2));

    // A name the file system refuses: its own message, cut to 30 characters.
    out = rename_file_outcome(path, {QString(300, 'L')}, plain());
    QVERIFY(!out.ok);
    QCOMPARE(out.kind, FailureKind::Other);
    QVERIFY(!out.message.isEmpty());
    // Compared with the message itself and not with fixed words, because the system's text differs
    // between platforms and languages.
    QCOMPARE(out.reason, out.message.left(30));
    QVERIFY(QFileInfo::exists(path));

    // A refused move is told by its kind whatever the system's words.
    testing::set_before_move_hook([](const QString&) { throw RenameError(QStringLiteral("pdf"), true); });
    out = rename_file_outcome(path, {"NEW"}, plain());
    // Removed right after the call, before the checks, so that a failing check cannot leave the
    // throwing hook in place for the following tests.
    testing::set_before_move_hook({});
    QCOMPARE(out.kind, FailureKind::FileInUse);
    QCOMPARE(out.reason, QString("文件被占用"));
    QVERIFY(QFileInfo::exists(path));

    // Makes an outcome for a file that failed before any rename was tried, using the same table of
    // reasons.
    out = failed_outcome(FailureKind::Unreadable, QStringLiteral("不是有效的PDF文件: scan.pdf"));
    QVERIFY(!out.ok);
    QCOMPARE(out.reason, QString("PDF解析失败"));

    const RenameError locked(QStringLiteral("Access is denied."), true);
    // The second argument of RenameError marks a file in use and replaces the system's words by a
    // fixed text. Without it, as in the next line, the error's own message is shown. The folder is
    // left out in both.
    QCOMPARE(series_error_text(path, locked), QString("scan.pdf - 文件被占用，无法重命名"));
    QCOMPARE(series_error_text(path, RenameError("Disk full", false)), QString("scan.pdf - Disk full"));
}

void TestRename::series_names_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");

    QTest::newRow("first") << "a.pdf" << 1 << QStringList{} << "File_001.pdf";
    // A series name keeps the extension exactly as the file had it, whereas naming by texts turns
    // .PDF into .pdf.
    QTest::newRow("own case") << "scan.PDF" << 2 << QStringList{} << "File_002.PDF";
    // Just the part after the last dot is the extension; "a.b" is dropped with the rest of the old
    // name.
    QTest::newRow("last dot") << "a.b.Tif" << 42 << QStringList{} << "File_042.Tif";
    QTest::newRow("no extension") << "noext" << 3 << QStringList{} << "File_003";
    // The number is padded to three digits but not limited to them, so 1000 stays whole.
    QTest::newRow("four digits") << "a.pdf" << 1000 << QStringList{} << "File_1000.pdf";
    QTest::newRow("taken") << "a.pdf" << 1 << QStringList{"File_001.pdf"} << "File_001_1.pdf";
    // The opposite of own_name_is_kept(): here a file that already has the wanted name is
    // numbered, so the result always differs from the old name.
    QTest::newRow("own name counts as taken") << "File_001.pdf" << 1 << QStringList{} << "File_001_1.pdf";
}

void TestRename::series_names()
{
    QFETCH(QString, source);
    QFETCH(int, position);
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath(source);
    write_file(path, "mine");
    for (const QString& name : existing)
        write_file(dir.filePath(name), "other");
    const RenameResult r = rename_to_series(path, position);
    QCOMPARE(r.new_path, dir.filePath(expected));
    QCOMPARE(fixtures::read_bytes(r.new_path), QByteArray("mine"));
    // The files that were there first must not be replaced by the one being renamed.
    for (const QString& name : existing)
        QCOMPARE(fixtures::read_bytes(dir.filePath(name)), QByteArray("other"));
}

// ---- the window's run ----

void TestRename::preconditions_warn()
{
    WindowHarness h;
    MainWindow& w = h.w();
    const QString doc = h.docs("a.pdf");
    make_doc(doc, "NEW");
    {
        // Each case has its own answerer in its own block, so that seen holds just the dialogs of
        // that one start.
        ModalAnswerer answers;
        w.renames()->start();
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen[0].title, QString("警告"));
        QCOMPARE(answers.seen[0].text, QString("请先添加PDF或图片文件"));
    }
    prepare_run(w, {doc});
    // prepare_run() sets everything a run needs; taking the regions away again leaves one missing
    // condition for this case.
    w.workspace()->clearRegions();
    {
        ModalAnswerer answers;
        w.renames()->start();
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen[0].text, QString("请先框选至少一个区域"));
    }
    w.workspace()->setRegions(0, {whole_page()});
    rule_editor(w)->switchBox()->setChecked(true);
    rule_editor(w)->addRule();
    QCOMPARE(rule_editor(w)->ruleCount(), 2);
    // Of the two rules one gets a prefix, and the run is refused with the message about an empty
    // rule.
    rule_editor(w)->row(1).prefixEdit->setText("N");
    {
        ModalAnswerer answers;
        w.renames()->start();
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen[0].text, QString("新增规则为空，如不填写请删除"));
    }
    // After three refused starts no run is under way, and neither the list nor the file has
    // changed.
    QVERIFY(!w.batch()->isRunning());
    QCOMPARE(w.workspace()->files(), QStringList{doc});
    QVERIFY(QFileInfo::exists(doc));
}

void TestRename::regions_on_another_page_skip_every_file()
{
    WindowHarness h;
    MainWindow& w = h.w();
    const QString doc = h.docs("a.pdf");
    make_doc(doc, "NEW");
    prepare_run(w, {doc});
    w.workspace()->clearRegions();
    // Pages count from 0, so this region lies on the second page, which the one-page document does
    // not have.
    w.workspace()->setRegions(1, {whole_page()});
    ModalAnswerer answers;
    QVERIFY(run_batch(w));
    QVERIFY(answers.seen.isEmpty());
    // A file without a region to read counts as not handled and not as failed, so it does not
    // reach the failed-file dialog.
    QCOMPARE(w.statusLabel()->text(), QString("批量重命名处理完成: 成功 0, 失败 0, 未处理 1"));
    QVERIFY(QFileInfo::exists(doc));
}

void TestRename::stop_takes_effect_after_the_current_file()
{
    WindowHarness h;
    MainWindow& w = h.w();
    QStringList files;
    for (int k = 1; k <= 10; ++k) {
        // Two digits with a leading zero, s01 to s10, keep the names in the same order as the
        // numbers.
        files.append(h.docs(QStringLiteral("s%1.pdf").arg(k, 2, 10, QLatin1Char('0'))));
        make_doc(files.last(), QStringLiteral("R%1").arg(k, 2, 10, QLatin1Char('0')));
    }
    prepare_run(w, files);

    // A stop click while the fourth file is announced: the three files handled keep their
    // new names, none of the others is touched, and the summary names the seven not reached.
    QStringList looks;
    // The status bar announces each file before it is handled, which gives the test a fixed moment
    // to press stop inside the run.
    connect(w.statusBar(), &QStatusBar::messageChanged, &w, [&](const QString& message) {
        if (message.isEmpty())
            return;
        // Noted before the click, so that the list shows what the button said at each
        // announcement.
        looks.append(w.batchPanel()->startButton()->text());
        if (message.startsWith("正在处理 (4/10): s04.pdf"))
            w.batchPanel()->startButton()->click();
    });
    QVERIFY(run_batch(w));

    // Exactly four announcements, each with the button reading "停止": after the click no fifth file
    // was announced.
    QCOMPARE(looks, QStringList(4, "停止"));
    QCOMPARE(w.statusLabel()->text(), QString("批量重命名处理完成: 成功 3, 失败 0, 未处理 7"));
    for (int k = 0; k < 10; ++k) {
        // The first three entries have moved to R01.pdf, R02.pdf and R03.pdf, and the other seven
        // keep their old paths. The workspace, the disk and the visible list must agree on this.
        const QString expected =
            k < 3 ? h.docs(QStringLiteral("R%1.pdf").arg(k + 1, 2, 10, QLatin1Char('0'))) : files[k];
        QCOMPARE(w.workspace()->files()[k], expected);
        QVERIFY2(QFileInfo::exists(expected), qPrintable(expected));
        QCOMPARE(widget_named<QListWidget>(w.fileListPanel(), QStringLiteral("PDF文件列表"))->item(k)->text(), QFileInfo(expected).fileName());
    }
    QVERIFY(!w.batch()->isRunning());
    QCOMPARE(w.batchPanel()->startButton()->text(), QString("开始批量重命名"));
    QVERIFY(w.batchPanel()->progressBar()->isHidden());
    // The progress bar is an item of its own in the column, directly below the button and not
    // inside it, and it is hidden again once the run is over.
    QVERIFY(w.batchPanel()->progressBar()->parentWidget() != w.batchPanel()->startButton());
    QCOMPARE(w.batchPanel()->columnLayout()->indexOf(w.batchPanel()->progressBar()), w.batchPanel()->columnLayout()->indexOf(w.batchPanel()->startButton()) + 1);
    QVERIFY(w.statusBar()->currentMessage().isEmpty());
}

void TestRename::summary_links_open_the_failed_file_dialog()
{
    WindowHarness h;
    MainWindow& w = h.w();
    const QStringList files{h.docs("a.pdf"), h.docs("b.pdf"), h.docs("c.pdf"), h.docs("d.pdf")};
    make_doc(files[0], "NEW-1");
    make_doc(files[1], "");
    // At 2 points the 300 letters fit on the page and are read in full, so the file fails at the
    // rename and not at the reading.
    make_doc(files[2], QString(300, 'L'), 2);  // a name too long for the file system
    make_doc(files[3], "");
    prepare_run(w, files);
    // Opens the first document, so that the run has to rename a file that the window itself is
    // showing. The region is set once more afterwards.
    w.documents()->load(files[0]);
    w.workspace()->setRegions(0, {whole_page()});

    QVERIFY(run_batch(w));

#ifdef Q_OS_WIN
    const QString too_long = qt_error_string(ERROR_FILENAME_EXCED_RANGE).left(30);
#else
    // The expected words are asked of the system, because they depend on its language, and are cut
    // to 30 as a failure reason is.
    const QString too_long = QString::fromUtf8(qt_error_string(ENAMETOOLONG).toUtf8()).left(30);
#endif
    // Two files failed for the same reason, but the link names each reason once, joined by " / "
    // in the order in which they first occurred.
    QCOMPARE(w.statusLabel()->text(),
             QString("批量重命名处理完成: 成功 1, 失败 3"
                     "  <a href='fail_reason' style='color: gray; text-decoration: underline;'>识别为空 / %1</a>"
                     "  <a href='fail_files' style='color: red; text-decoration: underline;'>失败文件改名区隔</a>")
                 .arg(too_long));
    QCOMPARE(w.workspace()->failedFiles(), (QStringList{files[1], files[2], files[3]}));
    QCOMPARE(w.workspace()->failureReasons().value(files[2]), too_long);
    // The open document was renamed and stays open under its new name.
    QCOMPARE(w.workspace()->files()[0], h.docs("NEW-1.pdf"));
    QCOMPARE(w.workspace()->documentPath(), h.docs("NEW-1.pdf"));

    // Both links open the failed-file dialog.
    QStringList label_texts;
    ModalAnswerer answers;
    // Collects the label texts while the dialog is open and then rejects it, so that it closes
    // without renaming anything.
    answers.then([&](QDialog* d) {
        for (QLabel* label : d->findChildren<QLabel*>())
            label_texts.append(label->text());
        d->reject();
    });
    emit w.statusLabel()->linkActivated("fail_reason");
    emit w.statusLabel()->linkActivated("fail_files");
    QCOMPARE(answers.titles(), (QStringList{"失败文件处理", "失败文件处理"}));
    QVERIFY(label_texts.contains("共 3 个文件处理失败"));
    QVERIFY(label_texts.contains(QString("• 识别为空: 2 个<br>• %1: 1 个").arg(too_long)));
    // The preview numbers the failed files by their place in the failed list, so b.pdf is File_001
    // although it is second in the run.
    QVERIFY(label_texts.contains("b.pdf → File_001.pdf<br>c.pdf → File_002.pdf<br>d.pdf → File_003.pdf<br>"
                                 "...... <a href='#' style='color: red;'>复制原失败文件列表</a>"));
}

void TestRename::failed_files_get_series_names()
{
    WindowHarness h;
    MainWindow& w = h.w();
    // gone.pdf gets a path but is never written, so it stands for a failed file that has since
    // disappeared.
    const QString x = h.docs("x.pdf"), scan = h.docs("scan.PDF"), gone = h.docs("gone.pdf"), y = h.docs("y.pdf");
    const QString other = h.docs("other.pdf");
    for (const QString& path : {x, scan, y, other})
        write_file(path, QFileInfo(path).fileName().toUtf8());
    // Takes the first series name beforehand, so that x.pdf has to move on to File_001_1.pdf.
    write_file(h.docs("File_001.pdf"), "older");
    w.workspace()->setFiles({other, x, scan, y});
    w.fileListPanel()->refresh();
    w.workspace()->openPdf(scan, 1);
    OrderedStringMap reasons;
    for (const QString& path : {x, scan, gone, y})
        reasons.insert(path, "识别为空");
    w.workspace()->setFailures(reasons.keys(), reasons);

    ModalAnswerer answers;
    answers.then(ModalAnswerer::click("确认重命名"));
    w.failedFiles()->showDialog();
    QCOMPARE(answers.titles(), QStringList{"失败文件处理"});

    // The number is the position in the failed list. The missing file still uses up position 3, so
    // y.pdf becomes File_004.pdf.
    const QString x1 = h.docs("File_001_1.pdf"), s2 = h.docs("File_002.PDF"), y4 = h.docs("File_004.pdf");
    QCOMPARE(w.workspace()->files(), (QStringList{other, x1, s2, y4}));
    QCOMPARE(w.workspace()->documentPath(), s2);
    // The failed list and the keys of the reasons follow the new names in the same order, and the
    // missing file stays under its old path.
    QCOMPARE(w.workspace()->failedFiles(), (QStringList{x1, s2, gone, y4}));
    QCOMPARE(w.workspace()->failureReasons().keys(), (QStringList{x1, s2, gone, y4}));
    QCOMPARE(widget_named<QListWidget>(w.fileListPanel(), QStringLiteral("PDF文件列表"))->item(1)->text(), QString("File_001_1.pdf"));
    QCOMPARE(fixtures::read_bytes(h.docs("File_001.pdf")), QByteArray("older"));
    QCOMPARE(fixtures::read_bytes(x1), QByteArray("x.pdf"));
    auto* toast = w.findChild<QLabel*>("rename_toast");
    QVERIFY(toast);
    QCOMPARE(toast->text(), QString("已重命名 3 个文件"));

    // A second pass renames again: each file's own name counts as taken.
    w.failedFiles()->renameAll(nullptr);
    // File_001.pdf is still held by the older file and File_001_1.pdf is the file's own name, so
    // it goes to File_001_2.pdf. The other two get _1 because their own names count as taken.
    QCOMPARE(w.workspace()->files(), (QStringList{other, h.docs("File_001_2.pdf"), h.docs("File_002_1.PDF"), h.docs("File_004_1.pdf")}));
    // Still just the first dialog: renameAll() asks nothing and had no errors to report.
    QCOMPARE(answers.seen.size(), 1);
}

void TestRename::batch_run_and_series_each_write_a_journal()
{
    WindowHarness h;
    MainWindow& w = h.w();
    const QStringList files{h.docs("a.pdf"), h.docs("b.pdf")};
    make_doc(files[0], "NEW-1");
    make_doc(files[1], "");
    // Both contents are kept from before the run, to prove later that undo brought back the right
    // file under each name.
    const QByteArray a = fixtures::read_bytes(files[0]), b = fixtures::read_bytes(files[1]);
    prepare_run(w, files);
    QVERIFY(run_batch(w));
    const QString batch = latest_journal(h.context.paths.log_dir);
    QVERIFY(!batch.isEmpty());
    QCOMPARE(QFileInfo(batch).absolutePath(), h.app_path("_internal"));

    ModalAnswerer answers;
    answers.then(ModalAnswerer::click("确认重命名"));
    w.failedFiles()->showDialog();
    const QString series = latest_journal(h.context.paths.log_dir);
    // The series must open a journal of its own. Sharing the batch's would make it impossible to
    // undo the two steps separately.
    QVERIFY(series != batch);
    QCOMPARE(fixtures::read_bytes(h.docs("File_001.pdf")), b);

    // Undone newest first, every file has its old name back.
    for (const QString& journal : {series, batch}) {
        const QList<UndoOutcome> outcomes = undo_journal(journal, nullptr);
        // One entry each: the run renamed a.pdf and failed on the blank b.pdf, which was then
        // renamed in the series.
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes[0].status, UndoStatus::Restored);
    }
    QCOMPARE(names_in(h.docs()), (QStringList{"a.pdf", "b.pdf"}));
    QCOMPARE(fixtures::read_bytes(files[0]), a);
    QCOMPARE(fixtures::read_bytes(files[1]), b);
}

void TestRename::failed_rename_errors_are_reported()
{
    WindowHarness h;
    MainWindow& w = h.w();
    OrderedStringMap reasons;
    for (int k = 1; k <= 12; ++k) {
        const QString path = h.docs(QStringLiteral("f%1.pdf").arg(k, 2, 10, QLatin1Char('0')));
        write_file(path, "x");
        reasons.insert(path, "识别为空");
    }
    w.workspace()->setFailures(reasons.keys(), reasons);
    // The list and the failures hold the same twelve paths, so the test can check that neither
    // changes when all renames fail.
    w.workspace()->setFiles(w.workspace()->failedFiles());
    const QStringList before = w.workspace()->files();
    // Each file vanishes between the existence check and its move.
    qsizetype moves = 0;
    // Counts the moves to know which file is next, as the hook is given the target and not the
    // source. value() returns an empty string past the end, where plain indexing would stop the
    // program.
    testing::set_before_move_hook([&](const QString&) { QFile::remove(before.value(moves++)); });
    ModalAnswerer answers;
    w.failedFiles()->renameAll(nullptr);
    testing::set_before_move_hook({});

    QCOMPARE(answers.titles(), QStringList{"处理完成（部分失败）"});
    const QStringList lines = answers.seen[0].text.split('\n');
    // Three lines of heading, ten errors and one line for the rest make 14.
    QCOMPARE(lines.size(), 3 + 10 + 1);
    QCOMPARE(lines[0], QString("未成功重命名任何文件"));
    QCOMPARE(lines[1], QString());
    QCOMPARE(lines[2], QString("失败原因："));
    // "f01.pdf - " is ten characters long, so a longer line proves that a reason follows, whose
    // words depend on the system.
    QVERIFY2(lines[3].startsWith("f01.pdf - ") && lines[3].size() > 10, qPrintable(lines[3]));
    // Twelve files failed and ten are listed, which leaves two.
    QCOMPARE(lines.last(), QString("... 还有 2 个"));
    QCOMPARE(w.workspace()->files(), before);
    QCOMPARE(w.workspace()->failedFiles(), before);
    QVERIFY(!w.findChild<QLabel*>("rename_toast"));
}

void TestRename::copy_link_and_guards()
{
    WindowHarness h;
    MainWindow& w = h.w();
    {
        ModalAnswerer answers;
        w.failedFiles()->showDialog();
        QCOMPARE(answers.titles(), QStringList{"提示"});
        QCOMPARE(answers.seen[0].text, QString("没有失败文件需要处理"));
    }

    const QString a = h.docs("a.pdf"), b = h.docs("b.pdf");
    write_file(a, "a");
    write_file(b, "b");
    w.workspace()->setFailures({a, b}, {});
    w.failedFiles()->copyPaths();
    QCOMPARE(QGuiApplication::clipboard()->text(), a + "\n" + b);
    auto* toast = w.findChild<QLabel*>("copy_toast");
    QVERIFY(toast);
    QCOMPARE(toast->text(), QString("已复制 2 个文件路径"));
    // The toast is a window of its own, but it still has the main window as its parent, which is
    // why findChild() reaches it.
    QVERIFY(toast->isWindow());
    // The toast goes away by itself. The macro keeps the event loop running while it waits, which
    // a timer needs to fire.
    QTRY_VERIFY_WITH_TIMEOUT(!w.findChild<QLabel*>("copy_toast"), 5000);

    // While a run owns the file list, the failed files are not renamed (the run itself fails
    // on both: they are no documents).
    w.workspace()->setFiles({a, b});
    w.workspace()->setRegions(0, {whole_page()});
    w.renames()->start();
    // start() returns while the run is still under way, which opens the gap in which renameAll()
    // has to refuse.
    QVERIFY(w.batch()->isRunning());
    {
        ModalAnswerer answers;
        w.failedFiles()->renameAll(nullptr);
        QCOMPARE(answers.titles(), QStringList{"提示"});
    }
    // The run has to end before the checks, since it is the run that fills the failed list
    // compared below.
    QVERIFY(wait_for_batch(w));
    QVERIFY(QFileInfo::exists(a));
    QVERIFY(QFileInfo::exists(b));
    QCOMPARE(w.workspace()->failedFiles(), (QStringList{a, b}));
}

// Starts a full QApplication, which the widgets in the window tests need.
QTEST_MAIN(TestRename)
#include "test_rename.moc"
