/*
 * Checks reading, writing, rotating and RGB conversion of images on small pictures whose pixels
 * are computed, so that expected results are known exactly. The round-trip tests build frames,
 * write them with write_frames into a temporary folder, load them again with read_all and compare
 * them through max_difference or as_rgb. How strict the comparison is depends on the format: exact
 * where it is lossless, a set tolerance for rounded alpha or reduced colours, and size alone for
 * JPEG. Other tests pin down the failures, which must arrive as ImageIoError and must not leave or
 * damage a file. Image support is initialised once before the first test.
 */
#include "support/fixtures.h"
#include "document/image_io.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace fixtures;
using namespace image_io;

namespace {

// A small image of `format` in which every pixel differs from its neighbours
// (where the format has room for that), so any misplaced pixel shows.
QImage patterned(QImage::Format format, QSize size)
{
    QImage image;
    if (format == QImage::Format_Indexed8) {
        image = make_palette_image(size, 11);
    } else if (format == QImage::Format_Mono || format == QImage::Format_MonoLSB) {
        image = QImage(size, format);
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        // A 1-bit image has only two values, so neighbours can be alike; the x * y term keeps the
        // pattern from repeating evenly along rows and columns.
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, uint((x * 3 + y * 5 + x * y) % 7 < 3));
    } else {
        QImage rgb(size, QImage::Format_ARGB32);
        // Red alone tells columns apart up to 64 pixels wide and green tells rows apart up to 128
        // high. Alpha runs through 255, 215 and 175 and never reaches 0, where max_difference
        // would ignore the colour.
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                rgb.setPixel(x, y, qRgba(x * 20 % 256, y * 30 % 256, (x * y * 7) % 256, 255 - (x + y) % 3 * 40));
        image = rgb.convertToFormat(format);
    }
    // The two resolutions differ on purpose: with equal ones, a rotation or a file format that
    // mixed up the axes would go unnoticed.
    image.setDotsPerMeterX(11811);  // 300 dpi
    image.setDotsPerMeterY(5906);   // 150 dpi
    return image;
}

// Brings frames to one format without alpha, so that whole lists can be compared even when a
// reader picks another pixel format than the one written.
QList<QImage> as_rgb(const QList<QImage>& frames)
{
    QList<QImage> out;
    for (const QImage& f : frames)
        out.append(f.convertToFormat(QImage::Format_RGB888));
    return out;
}

// Largest difference of any channel of any pixel, both compared as ARGB32; the
// colour of fully transparent pixels does not count.
int max_difference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    // Channels differ by 255 at most, so 256 lies above every tolerance and images of different
    // size always fail.
    if (x.size() != y.size())
        return 256;
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            // Skipped only if both pixels are fully transparent. If just one is, the difference in
            // alpha still counts.
            if (qAlpha(p) == 0 && qAlpha(q) == 0)
                continue;
            worst = std::max({worst, qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)),
                              qAbs(qBlue(p) - qBlue(q)), qAbs(qAlpha(p) - qAlpha(q))});
        }
    }
    return worst;
}

// Loads every frame of the file in order. Errors from ImageFile pass through to the calling test.
QList<QImage> read_all(const QString& path)
{
    const ImageFile file(path);
    QList<QImage> frames;
    for (int i = 0; i < file.frame_count(); ++i)
        frames.append(file.frame(i));
    return frames;
}

}  // namespace

// QTest pairs each test slot with the slot of the same name ending in _data and runs it once per
// row. Rows of one round-trip test may reuse the same file name, so a later row writes over the
// file of an earlier one.
class TestImageIo : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString file(const QString& name) const { return dir_.filePath(name); }

private slots:
    // This calls image_io's init, reached through the using directive. A slot named init in this
    // class would hide it, and QTest would also run that slot before each test.
    void initTestCase() { init(); }
    void frames_of_a_multiframe_tiff();
    void single_frame_files_data();
    void single_frame_files();
    void unreadable_files_throw_data();
    void unreadable_files_throw();
    void to_rgb_gives_rgb888();
    void rotate_moves_every_pixel_data();
    void rotate_moves_every_pixel();
    void rotate_three_by_two();
    void rotate_rejects_odd_angles();
    void tiff_round_trip_data();
    void tiff_round_trip();
    void gif_round_trip_data();
    void gif_round_trip();
    void single_frame_formats_round_trip_data();
    void single_frame_formats_round_trip();
    void write_errors_throw_data();
    void write_errors_throw();
    void failed_write_leaves_file_alone();
};

void TestImageIo::frames_of_a_multiframe_tiff()
{
    SKIP_WITHOUT_QT_TIFF();
    const QString path = file("three.tif");
    const QList<QImage> frames = make_test_frames(3, QSize(40, 30));
    make_multiframe_tiff(path, frames);
    const ImageFile image(path);
    QVERIFY(image.is_open());
    QCOMPARE(image.frame_count(), 3);
    // Any order of access gives the frame asked for.
    for (int i : {2, 0, 1, 2})
        QCOMPARE(image.frame(i).convertToFormat(QImage::Format_RGB888), frames[i]);
    // The valid indexes are 0 to 2. One past the end, a negative index and an ImageFile that was
    // never given a path must all throw rather than return a null image.
    QVERIFY_THROWS_EXCEPTION(ImageIoError, image.frame(3));
    QVERIFY_THROWS_EXCEPTION(ImageIoError, image.frame(-1));
    QVERIFY_THROWS_EXCEPTION(ImageIoError, ImageFile().frame(0));
}

void TestImageIo::single_frame_files_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("png") << "plain.png" << QByteArray("PNG");
    QTest::newRow("bmp") << "plain.bmp" << QByteArray("BMP");
    // In the last three rows the name's extension contradicts the content, so they pass only if
    // the format is found from the bytes of the file.
    QTest::newRow("png named .jpg") << "lying.jpg" << QByteArray("PNG");
    QTest::newRow("bmp named .tif") << "lying.tif" << QByteArray("BMP");
    QTest::newRow("png named .gif") << "lying.gif" << QByteArray("PNG");
}

void TestImageIo::single_frame_files()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    const QString path = file(name);
    const QImage picture = make_test_frames(1, QSize(9, 7)).front();
    QVERIFY(picture.save(path, format.constData()));
    const ImageFile image(path);
    QCOMPARE(image.frame_count(), 1);
    // Compared as RGB888 because the reader may choose another pixel format for the same colours.
    QCOMPARE(image.frame(0).convertToFormat(QImage::Format_RGB888), picture);
}

void TestImageIo::unreadable_files_throw_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing") << "missing.png" << QByteArray();
    // QByteArray("") is empty but not null, unlike the QByteArray() of the row above. The test
    // tells a missing file from a zero-byte one by this difference.
    QTest::newRow("zero bytes") << "zero.png" << QByteArray("");
    QTest::newRow("text named .jpg") << "text.jpg" << QByteArray("no picture here\n").repeated(20);
    QTest::newRow("garbage named .tif") << "garbage.tif" << QByteArray("\x01\x02\x03\x04garbage").repeated(20);
}

void TestImageIo::unreadable_files_throw()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString path = file(name);
    // Null content means that no file is created, so the path stays missing.
    if (!content.isNull())
        write_bytes(path, content);
    try {
        ImageFile image(path);
        QFAIL("opened a file that holds no image");
    } catch (const ImageIoError& e) {
        // The message must name the file, so that a user who opens several can tell which one
        // failed.
        QVERIFY2(QString::fromUtf8(e.what()).contains(path), e.what());
    }
}

void TestImageIo::to_rgb_gives_rgb888()
{
    const QImage palette = make_palette_image(QSize(5, 4), 4);
    const QImage rgb = to_rgb(palette);
    QCOMPARE(rgb.format(), QImage::Format_RGB888);
    QCOMPARE(rgb.size(), palette.size());
    // pixel() looks the index up in the colour table, so this compares colours and not palette
    // indexes.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            QCOMPARE(rgb.pixel(x, y), palette.pixel(x, y));
}

void TestImageIo::rotate_moves_every_pixel_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<int>("degrees");
    const QList<QPair<const char*, QImage::Format>> formats{
        {"mono", QImage::Format_Mono},           {"mono lsb", QImage::Format_MonoLSB},
        {"palette", QImage::Format_Indexed8},    {"grey", QImage::Format_Grayscale8},
        {"grey16", QImage::Format_Grayscale16},  {"rgb565", QImage::Format_RGB16},
        {"rgb888", QImage::Format_RGB888},       {"rgb32", QImage::Format_RGB32},
        {"argb32", QImage::Format_ARGB32},       {"rgba64", QImage::Format_RGBA64},
    };
    for (const auto& [name, format] : formats) {
        // -90 must act as 270 and 450 as 90, so angles outside one full circle are covered too.
        for (int degrees : {90, 180, 270, -90, 450}) {
            QTest::addRow("%s %d", name, degrees) << format << degrees;
        }
    }
}

void TestImageIo::rotate_moves_every_pixel()
{
    QFETCH(QImage::Format, format);
    QFETCH(int, degrees);
    // 13 x 10: odd widths and rows that do not fill whole bytes for 1-bit images.
    const QImage source = patterned(format, QSize(13, 10));
    const QImage turned = rotate_clockwise(source, degrees);
    const int w = source.width();
    const int h = source.height();
    // The remainder in C++ keeps the sign, so 4 is added before the second one: -90 gives -1, then
    // 3, and 450 gives 5, then 1.
    const int quarter = ((degrees / 90) % 4 + 4) % 4;
    QCOMPARE(turned.format(), format);
    QCOMPARE(turned.colorTable(), source.colorTable());
    QCOMPARE(turned.size(), quarter % 2 ? QSize(h, w) : QSize(w, h));
    // After an odd number of quarter turns the old vertical axis lies horizontally, so the
    // resolutions swap along with the sides.
    QCOMPARE(turned.dotsPerMeterX(), quarter % 2 ? source.dotsPerMeterY() : source.dotsPerMeterX());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // For the 13 x 10 source, the top left pixel goes to (9, 0) after one quarter, (12, 9)
            // after two and (0, 12) after three. The last branch stands for three quarters only,
            // so a row with a multiple of 360 degrees would need a branch of its own.
            const QPoint to = quarter == 1 ? QPoint(h - 1 - y, x)
                            : quarter == 2 ? QPoint(w - 1 - x, h - 1 - y)
                                           : QPoint(y, w - 1 - x);
            if (turned.pixel(to) != source.pixel(x, y))
                QFAIL(qPrintable(QString("pixel (%1, %2) not at (%3, %4)").arg(x).arg(y).arg(to.x()).arg(to.y())));
        }
    }
    // Turning on round to a full circle gives the source back, bit for bit.
    QImage full = turned;
    // Adds the quarters still missing to four: three more turns after 90 degrees, one more after
    // 270.
    for (int q = quarter; q % 4 != 0; ++q)
        full = rotate_clockwise(full, 90);
    QCOMPARE(full, source);
    QCOMPARE(full.format(), format);
}

// Expected positions are written out by hand, so this test does not depend on the formula in
// rotate_moves_every_pixel. The left column, read from the bottom up, becomes the top row.
void TestImageIo::rotate_three_by_two()
{
    // a b c          d a
    // d e f   -->    e b
    //                f c
    QImage image(3, 2, QImage::Format_RGB888);
    const QRgb a = qRgb(10, 0, 0), b = qRgb(20, 0, 0), c = qRgb(30, 0, 0);
    const QRgb d = qRgb(0, 40, 0), e = qRgb(0, 50, 0), f = qRgb(0, 60, 0);
    image.setPixel(0, 0, a); image.setPixel(1, 0, b); image.setPixel(2, 0, c);
    image.setPixel(0, 1, d); image.setPixel(1, 1, e); image.setPixel(2, 1, f);
    const QImage turned = rotate_clockwise(image, 90);
    QCOMPARE(turned.size(), QSize(2, 3));
    QCOMPARE(turned.pixel(0, 0), d); QCOMPARE(turned.pixel(1, 0), a);
    QCOMPARE(turned.pixel(0, 1), e); QCOMPARE(turned.pixel(1, 1), b);
    QCOMPARE(turned.pixel(0, 2), f); QCOMPARE(turned.pixel(1, 2), c);
    QCOMPARE(rotate_clockwise(image, 0), image);
}

void TestImageIo::rotate_rejects_odd_angles()
{
    QVERIFY_THROWS_EXCEPTION(ImageIoError, rotate_clockwise(QImage(3, 2, QImage::Format_RGB888), 45));
}

void TestImageIo::tiff_round_trip_data()
{
    // read_as is the format in which the frame is expected back, which can differ from the one
    // written: RGB888 returns as RGB32, MonoLSB as Mono, and a 1-bit image in colours other than
    // black and white as Indexed8.
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<QImage::Format>("read_as");
    QTest::addColumn<QList<QRgb>>("mono_colours");  // replaces a 1-bit image's table
    const QList<QRgb> none;
    QTest::newRow("rgb") << QImage::Format_RGB888 << QImage::Format_RGB32 << none;
    QTest::newRow("rgb with alpha") << QImage::Format_ARGB32 << QImage::Format_ARGB32_Premultiplied << none;
    QTest::newRow("palette") << QImage::Format_Indexed8 << QImage::Format_Indexed8 << none;
    QTest::newRow("grey") << QImage::Format_Grayscale8 << QImage::Format_Grayscale8 << none;
    QTest::newRow("mono, white is 0") << QImage::Format_Mono << QImage::Format_Mono << none;
    // The table is the reverse of the one patterned sets, so the same bits stand for the opposite
    // colours. A writer that assumed 0 to be white would give a negative.
    QTest::newRow("mono, black is 0") << QImage::Format_Mono << QImage::Format_Mono
                                      << QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)};
    QTest::newRow("mono lsb") << QImage::Format_MonoLSB << QImage::Format_Mono << none;
    QTest::newRow("1-bit, other two colours") << QImage::Format_Mono << QImage::Format_Indexed8
                                      << QList<QRgb>{qRgb(200, 0, 0), qRgb(0, 0, 120)};
}

void TestImageIo::tiff_round_trip()
{
    SKIP_WITHOUT_QT_TIFF();
    QFETCH(QImage::Format, format);
    QFETCH(QImage::Format, read_as);
    QFETCH(QList<QRgb>, mono_colours);
    QList<QImage> frames;
    for (int k = 0; k < 3; ++k) {
        // The frames measure 17 x 9, 18 x 11 and 19 x 13, and the turn below makes the middle one
        // 11 x 18, so frames in the wrong order show by size alone.
        frames.append(patterned(format, QSize(17 + k, 9 + 2 * k)));
        if (!mono_colours.isEmpty())
            frames.back().setColorTable(mono_colours);
    }
    frames[1] = rotate_clockwise(frames[1], 90);  // frames of different shapes
    const QString path = file("round.tiff");
    write_frames(path, ".tiff", frames);
    const QList<QImage> back = read_all(path);
    QCOMPARE(back.size(), 3);
    for (int k = 0; k < 3; ++k) {
        QCOMPARE(back[k].format(), read_as);
        QCOMPARE(back[k].size(), frames[k].size());
        if (format == QImage::Format_Indexed8) {
            // The table read back may be longer than the one written, because a TIFF colour map
            // has an entry for every possible index. Only the part that was written is compared,
            // and the pixel indexes must be unchanged as well.
            QCOMPARE(back[k].colorTable().mid(0, frames[k].colorCount()), frames[k].colorTable());
            for (int y = 0; y < back[k].height(); ++y)
                for (int x = 0; x < back[k].width(); ++x)
                    QCOMPARE(back[k].pixelIndex(x, y), frames[k].pixelIndex(x, y));
        }
        // Qt reads alpha premultiplied, which rounds the colour of translucent pixels.
        const int allowed = read_as == QImage::Format_ARGB32_Premultiplied ? 1 : 0;
        // With alpha 175, a channel value of 100 is stored as 69, which converts back to about
        // 100.5, hence the allowance of 1.
        QCOMPARE_LE(max_difference(back[k], frames[k]), allowed);
    }
    // Only the first frame is checked; it was not turned, so each axis must return with its own
    // value.
    QCOMPARE(back[0].dotsPerMeterX(), frames[0].dotsPerMeterX());
    QCOMPARE(back[0].dotsPerMeterY(), frames[0].dotsPerMeterY());
}

void TestImageIo::gif_round_trip_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("palette frames") << "palette";
    QTest::newRow("rgb frames with few colours") << "few";
    QTest::newRow("one mono frame") << "mono";
    QTest::newRow("transparent pixels") << "transparent";
    QTest::newRow("many colours, quantised") << "many";
}

void TestImageIo::gif_round_trip()
{
    QFETCH(QString, kind);
    QList<QImage> frames;
    if (kind == "palette") {
        // The palettes grow from 5 to 45 to 85 colours, and the quarter turns make the shapes 12 x
        // 8, 8 x 12 and 12 x 8, which need a canvas of 12 x 12.
        for (int k = 0; k < 3; ++k)
            frames.append(rotate_clockwise(make_palette_image(QSize(12, 8), 5 + k * 40), 90 * k));
    } else if (kind == "few") {
        for (int k = 0; k < 4; ++k) {
            QImage image(16, 10, QImage::Format_RGB32);
            image.fill(QColor(10 * k, 200, 30));
            // The painter is a temporary that ends with this statement, so the drawing is finished
            // before the frame is added to the list.
            QPainter(&image).fillRect(k, k, 5, 4, QColor(250, 20 * k, 90));
            frames.append(image);
        }
    } else if (kind == "mono") {
        frames.append(patterned(QImage::Format_Mono, QSize(21, 11)));
    } else if (kind == "transparent") {
        for (int k = 0; k < 2; ++k) {
            QImage image(16, 10, QImage::Format_ARGB32);
            image.fill(QColor(0, 90, 200 - 50 * k));
            // The first frame is clear in columns 3 to 8 and the second in 4 to 8, so column 3 has
            // to turn from transparent to opaque between the two.
            for (int y = 2; y < 6; ++y)
                for (int x = 3 + k; x < 9; ++x)
                    image.setPixel(x, y, qRgba(0, 0, 0, 0));
            frames.append(image);
        }
    } else {
        frames = make_test_frames(2, QSize(40, 30));
    }
    const QString path = file("round.gif");
    write_frames(path, ".gif", frames);
    const QList<QImage> back = read_all(path);
    QCOMPARE(back.size(), frames.size());
    // A GIF has one canvas: frames of other shapes come back on it, top left.
    QSize canvas;
    for (const QImage& f : frames)
        canvas = canvas.expandedTo(f.size());
    for (int k = 0; k < frames.size(); ++k) {
        QCOMPARE(back[k].size(), canvas);
        // Cuts the frame's own area out of the canvas. What lies outside a smaller frame is not
        // compared.
        const QImage part = back[k].copy(QRect(QPoint(0, 0), frames[k].size()));
        // Up to 256 colours the palette is exact; beyond, 6 levels per channel and dithering.
        QCOMPARE_LE(max_difference(part, frames[k]), kind == "many" ? 80 : 0);
    }
}

void TestImageIo::single_frame_formats_round_trip_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QImage::Format>("format");
    // False for JPEG, whose compression is lossy; those rows check the number of frames and the
    // size but not the pixels.
    QTest::addColumn<bool>("exact");
    QTest::newRow("png rgb") << ".png" << QImage::Format_RGB888 << true;
    QTest::newRow("png palette") << ".png" << QImage::Format_Indexed8 << true;
    QTest::newRow("bmp") << ".bmp" << QImage::Format_RGB888 << true;
    QTest::newRow("jpg") << ".jpg" << QImage::Format_RGB888 << false;
    QTest::newRow("jpeg palette") << ".jpeg" << QImage::Format_Indexed8 << false;
    QTest::newRow("tif single") << ".tif" << QImage::Format_RGB888 << true;
}

void TestImageIo::single_frame_formats_round_trip()
{
    QFETCH(QString, ext);
    QFETCH(QImage::Format, format);
    QFETCH(bool, exact);
    // Only the TIFF row depends on the Qt plugin, so the other formats run without it.
    if (ext == ".tif")
        SKIP_WITHOUT_QT_TIFF();
    const QImage picture = patterned(format, QSize(23, 14));
    const QString path = file("single" + ext);
    write_frames(path, ext, {picture});
    const QList<QImage> back = read_all(path);
    QCOMPARE(back.size(), 1);
    QCOMPARE(back[0].size(), picture.size());
    if (exact)
        QCOMPARE(as_rgb(back), as_rgb({picture}));
    // Equal colours are not enough here: a palette image must stay one in PNG and not be widened
    // to full colour.
    if (format == QImage::Format_Indexed8 && ext == ".png")
        QCOMPARE(back[0].format(), QImage::Format_Indexed8);
}

void TestImageIo::write_errors_throw_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<int>("frames");
    for (const char* ext : {".png", ".jpg", ".bmp", ".tif", ".gif"})
        QTest::addRow("missing folder %s", ext) << "missing" << QString(ext) << 1;
    QTest::newRow("folder as file") << "folder" << ".tif" << 1;
    // These formats hold a single image, so a second frame must be refused rather than silently
    // dropped.
    QTest::newRow("two frames to png") << "ok" << ".png" << 2;
    QTest::newRow("two frames to jpeg") << "ok" << ".jpeg" << 2;
    QTest::newRow("no frames") << "ok" << ".tif" << 0;
    QTest::newRow("unknown format") << "ok" << ".webp" << 1;
}

void TestImageIo::write_errors_throw()
{
    QFETCH(QString, where);
    QFETCH(QString, ext);
    QFETCH(int, frames);
    // The three cases are a path in a folder that does not exist, the temporary folder itself used
    // as a file, and a writable path where only the arguments are at fault.
    const QString path = where == "missing" ? file("no_such_folder/out" + ext)
                       : where == "folder"  ? dir_.path()
                                            : file("out_error" + ext);
    QVERIFY_THROWS_EXCEPTION(ImageIoError, write_frames(path, ext, make_test_frames(frames)));
    // A refused call must not leave an empty or partial file. The check is limited to these rows
    // because the folder of the "folder" row does exist.
    if (where == "ok")
        QVERIFY(!QFile::exists(path));
}

void TestImageIo::failed_write_leaves_file_alone()
{
    const QString path = file("keep.png");
    write_bytes(path, "old content");
    // Two good frames come before the null one, so a writer that checked frames only as it wrote
    // them would already have touched the file. The .gif extension allows several frames, which
    // leaves the null frame as the reason for the refusal.
    QList<QImage> frames = make_test_frames(2);
    frames.append(QImage());  // a null frame is refused before anything is written
    QVERIFY_THROWS_EXCEPTION(ImageIoError, write_frames(path, ".gif", frames));
    QCOMPARE(read_bytes(path), QByteArray("old content"));
}

// Supplies main with an application object. The class is declared in this source file, so the
// generated moc code has to be included after it.
QTEST_MAIN(TestImageIo)
#include "test_image_io.moc"
