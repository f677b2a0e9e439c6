// Turning pages and frames, and saving the turns into PDF and image files.
#include "support/fixtures.h"
#include "support/modal_answerer.h"
#include "support/window_harness.h"
#include "document/image_io.h"
#include "document/pdf_document.h"
#include "document/rotation_save.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace fixtures;

namespace {

// Turns PDF pages and image frames and checks what a save leaves on disk and in memory. Most tests
// drive a real main window: write a fixture into the harness's document folder, load it, turn,
// save, then compare the stored angles or pixels with the workspace's pending angles and the tip
// or dialog shown. Turns stay pending in the workspace until a save writes them, so the load has
// to come before the turn. The folder listing includes hidden entries, so a temporary file left
// beside the document makes the comparison of names fail.
QStringList files_in(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Reopens the file from disk, so the angles are what the save wrote and not what the window still
// holds in memory.
QList<int> stored_rotations(const QString& path)
{
    const PdfDocument doc = PdfDocument::open(path);
    QList<int> rotations;
    for (int i = 0; i < doc.page_count(); ++i)
        rotations.append(doc.page_rotation(i));
    return rotations;
}

// With no tip on screen the result is an empty string, so a comparison with an expected message
// fails as an ordinary mismatch instead of going through a null pointer.
QString tip_text(MainWindow& w)
{
    return w.tips()->floatingTip() ? w.tips()->floatingTip()->text() : QString();
}

}  // namespace

class TestRotation : public QObject {
    Q_OBJECT

private slots:
    void full_turn_leaves_nothing_to_save_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tip");
        QTest::newRow("pdf") << "doc.pdf" << QStringLiteral("当前PDF文件没有需要保存的旋转");
        QTest::newRow("image") << "pic.png" << QStringLiteral("当前页面未旋转，无需保存");
    }
    void full_turn_leaves_nothing_to_save()
    {
        QFETCH(QString, name);
        QFETCH(QString, tip);
        WindowHarness h;
        MainWindow& w = h.w();
        const QString file = h.docs(name);
        if (name.endsWith(QLatin1String(".pdf")))
            make_text_pdf(file, {{"p1"}});
        else
            make_palette_png(file);
        const QByteArray before = read_bytes(file);
        w.documents()->load(file);

        // A left turn from 0 reads back as 270 and not as -90.
        w.rotation()->turn(-90);
        QCOMPARE(w.workspace()->pendingRotation(PageKey(file, 0)), 270);
        QCOMPARE(w.workspace()->currentRotation(), 270);
        // The right turn brings 270 back to 0, and four more quarter turns add a full 360, which
        // must count as 0 as well.
        w.rotation()->turn(90);
        for (int i = 0; i < 4; ++i)
            w.rotation()->turn(90);
        QCOMPARE(w.workspace()->pendingRotation(PageKey(file, 0)), 0);

        // Created before the save so that a dialog would be recorded in `seen`. The list has to
        // stay empty, because the tip is the whole answer here.
        ModalAnswerer answerer;
        w.rotation()->save();
        QVERIFY(answerer.seen.isEmpty());
        QCOMPARE(tip_text(w), tip);
        QCOMPARE(read_bytes(file), before);
    }

    // The page already stores 90 and is turned back by 90. The resulting angle is 0, yet it
    // differs from the file, so the save has to write it and may not take 0 for nothing to do.
    void stored_rotation_turned_back_to_zero()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        const QString file = h.docs("doc.pdf");
        make_text_pdf(file, {{"p1"}});
        {
            // The block ends this document object's life before the window loads the same path.
            PdfDocument doc = PdfDocument::open(file);
            doc.set_page_rotation(0, 90);
            doc.save(file);
        }
        w.documents()->load(file);
        QCOMPARE(w.workspace()->originalRotation(PageKey(file, 0)), 90);
        w.rotation()->turn(-90);
        w.rotation()->save();

        QCOMPARE(stored_rotations(file), QList<int>{0});
        // The written angle becomes the new base with nothing pending on top of it. A turn left
        // pending here would be offered to the next save again.
        QCOMPARE(w.workspace()->originalRotation(PageKey(file, 0)), 0);
        QCOMPARE(w.workspace()->pendingRotation(PageKey(file, 0)), 0);
        QCOMPARE(w.workspace()->currentRotation(), 0);
        QCOMPARE(tip_text(w), QStringLiteral("已保存旋转后的页面"));
        QCOMPARE(files_in(h.docs()), QStringList{"doc.pdf"});
    }

    // For a PDF the save covers each turned page, whichever one is shown: pages 1 and 2 are
    // turned, then page 0 is brought up before saving.
    void turned_pages_saved_in_one_rewrite()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        const QString file = h.docs("doc.pdf");
        make_text_pdf(file, {{"p1"}, {"p2"}, {"p3"}});
        w.documents()->load(file);
        w.documents()->nextPage();
        w.rotation()->turn(90);
        w.documents()->nextPage();
        w.rotation()->turn(-90);
        w.documents()->showPage(0);
        w.rotation()->save();

        // The left turn on the last page is stored as 270. The text check that follows shows the
        // last page is still the one with p3 after the rewrite.
        QCOMPARE(stored_rotations(file), (QList<int>{0, 90, 270}));
        QCOMPARE(PdfDocument::open(file).page_text(2), QStringLiteral("p3"));
        QCOMPARE(tip_text(w), QStringLiteral("已保存 2 个页面的旋转"));
        QCOMPARE(w.workspace()->page(), 0);
        for (int page = 0; page < 3; ++page)
            QCOMPARE(w.workspace()->pendingRotation(PageKey(file, page)), 0);
        QCOMPARE(files_in(h.docs()), QStringList{"doc.pdf"});

        // Saving again finds nothing left.
        w.rotation()->save();
        QCOMPARE(tip_text(w), QStringLiteral("当前PDF文件没有需要保存的旋转"));
    }

    // Frames 1 and 2 turned, saved while frame 2 is shown: only frame 2 is written.
    void tiff_frame_saved_alone()
    {
        SKIP_WITHOUT_QT_TIFF();
        WindowHarness h;
        MainWindow& w = h.w();
        const QString file = h.docs("scan.tif");
        const QList<QImage> frames = make_test_frames(3, QSize(40, 30));
        make_multiframe_tiff(file, frames);
        w.documents()->load(file);
        // Page keys count from 0: this turn belongs to key 0, and the one after nextPage() to key
        // 1, the frame on show at the save.
        w.rotation()->turn(90);
        w.documents()->nextPage();
        w.rotation()->turn(90);
        w.rotation()->save();
        QCOMPARE(tip_text(w), QStringLiteral("已保存旋转后的图片"));

        const image_io::ImageFile saved(file);
        QCOMPARE(saved.frame_count(), 3);
        // Both sides go through to_rgb, so the pixels are compared and not the storage format.
        QCOMPARE(image_io::to_rgb(saved.frame(0)), image_io::to_rgb(frames[0]));
        QCOMPARE(image_io::to_rgb(saved.frame(1)), image_io::rotate_clockwise(image_io::to_rgb(frames[1]), 90));
        QCOMPARE(image_io::to_rgb(saved.frame(2)), image_io::to_rgb(frames[2]));
        QCOMPARE(w.workspace()->pendingRotation(PageKey(file, 0)), 90);  // still pending
        QCOMPARE(w.workspace()->pendingRotation(PageKey(file, 1)), 0);
        QCOMPARE(w.workspace()->pageCount(), 3);
        QCOMPARE(files_in(h.docs()), QStringList{"scan.tif"});
    }

    void palette_png_stays_palette()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("pal.png");
        const QImage original = make_palette_png(file, QSize(7, 5), 6);
        const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        QVERIFY(QFile::setPermissions(file, permissions));
        // Calls the image saver directly, without a window. The quarter turn makes 5 x 7 out of 7
        // x 5, while the palette format and the permissions set above have to survive the rewrite.
        save_image_rotation(file, 0, 90);

        const QImage saved(file);
        QCOMPARE(saved.format(), QImage::Format_Indexed8);
        QCOMPARE(saved.size(), QSize(5, 7));
        const QImage expected = image_io::rotate_clockwise(original, 90);
        // pixel() resolves the palette index, so this compares colours and would accept a palette
        // whose entries were numbered differently.
        for (int y = 0; y < saved.height(); ++y)
            for (int x = 0; x < saved.width(); ++x)
                QCOMPARE(saved.pixel(x, y), expected.pixel(x, y));
#ifndef Q_OS_WIN
        // Windows keeps a read-only flag only.
        QCOMPARE(QFileInfo(file).permissions() & QFile::Permissions(0xf0ff), permissions);  // owner, group, other
#endif
        QCOMPARE(files_in(dir.path()), QStringList{"pal.png"});
    }

    void failed_save_leaves_source_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("pdf damaged after opening") << "doc.pdf";
        QTest::newRow("three frames under a single-frame extension") << "scan.png";
    }
    void failed_save_leaves_source()
    {
        QFETCH(QString, name);
        const bool pdf = name.endsWith(QLatin1String(".pdf"));
        if (!pdf)
            SKIP_WITHOUT_QT_TIFF();
        WindowHarness h;
        MainWindow& w = h.w();
        const QString file = h.docs(name);
        if (pdf)
            make_text_pdf(file, {{"p1"}, {"p2"}});
        else
            make_multiframe_tiff(file, make_test_frames(3));
        w.documents()->load(file);
        // Three pages here prove that the TIFF was opened with all its frames despite the .png
        // name, so the failure below belongs to the save and not to the load.
        QCOMPARE(w.workspace()->pageCount(), pdf ? 2 : 3);
        w.documents()->nextPage();
        w.rotation()->turn(90);
        // The damage follows the load and the turn, so the save is the step that meets it. The
        // bytes for the later comparison are read after this and are therefore the damaged ones.
        if (pdf)
            write_bytes(file, "%PDF-1.4\nnot really a document\n");
        const QByteArray before = read_bytes(file);

        ModalAnswerer answerer;
        answerer.then(ModalAnswerer::press(QMessageBox::Ok));
        w.rotation()->save();
        QCOMPARE(answerer.titles(), QStringList{QStringLiteral("错误")});
        QVERIFY2(answerer.seen.first().text.startsWith(QStringLiteral("保存失败: ")), qPrintable(answerer.seen.first().text));
        QCOMPARE(read_bytes(file), before);
        QCOMPARE(files_in(h.docs()), QStringList{name});
        QCOMPARE(w.workspace()->pendingRotation(PageKey(file, 1)), 90);  // a second attempt saves it again
    }

    // Another program holds the open PDF: the file stays as it was, the turn pending, and the
    // message names the file. (A reader that also shares deleting is left out: whether a
    // replace then succeeds depends on the Windows version and file system.)
    void saved_while_another_program_has_it_open_data()
    {
        QTest::addColumn<int>("share");
        QTest::addColumn<QString>("dialog");
#ifdef Q_OS_WIN
        // Neither mode grants FILE_SHARE_DELETE, so Windows refuses to delete or replace the file
        // while the reader's handle is open. The first mode also shuts out writers and gets the
        // dialog about an occupied file; the second ends in the general error.
        QTest::newRow("reader shares reading only") << int(FILE_SHARE_READ) << QStringLiteral("文件被占用");
        QTest::newRow("reader shares reading and writing")
            << int(FILE_SHARE_READ | FILE_SHARE_WRITE) << QStringLiteral("错误");
#endif
    }
    void saved_while_another_program_has_it_open()
    {
#ifdef Q_OS_WIN
        QFETCH(int, share);
        QFETCH(QString, dialog);
        WindowHarness h;
        MainWindow& w = h.w();
        const QString file = h.docs("doc.pdf");
        make_text_pdf(file, {{"p1"}, {"p2"}});
        w.documents()->load(file);
        w.documents()->nextPage();
        w.rotation()->turn(90);
        const QByteArray before = read_bytes(file);

        const std::wstring native = QDir::toNativeSeparators(file).toStdWString();
        HANDLE held = CreateFileW(native.c_str(), GENERIC_READ, DWORD(share), nullptr, OPEN_EXISTING, 0, nullptr);
        QVERIFY(held != INVALID_HANDLE_VALUE);
        ModalAnswerer answerer;
        answerer.then(ModalAnswerer::press(QMessageBox::Ok));
        w.rotation()->save();
        // Released before the checks, because a failing QCOMPARE returns from the function and
        // would leave the file held.
        CloseHandle(held);

        QCOMPARE(files_in(h.docs()), QStringList{"doc.pdf"});
        QCOMPARE(answerer.titles(), QStringList{dialog});
        QVERIFY2(answerer.seen.first().text.contains(QStringLiteral("doc.pdf")), qPrintable(answerer.seen.first().text));
        QCOMPARE(read_bytes(file), before);
        QCOMPARE(w.workspace()->pendingRotation(PageKey(file, 1)), 90);
#else
        QSKIP("Windows' sharing modes");
#endif
    }
};

// Supplies a main() with a QApplication, which the widgets need. The .moc is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestRotation)
#include "test_rotation.moc"
