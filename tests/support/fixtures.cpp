/*
 * Writes test inputs to disk and reads files and folders back for comparison. The PDF makers take
 * two routes: those that draw go through set_up and a QPainter on a QPdfWriter, while the
 * encrypted, page-less and bomb files are built as object bodies and handed to write_raw_pdf,
 * which works out the offsets. An output that cannot be opened ends in fail, which throws. Drawing
 * text and loading fonts need a running QGuiApplication.
 */
#include "support/fixtures.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <tiffio.h>
#include <zlib.h>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace fixtures {

namespace {

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

// 72 dpi and no margins: painter units are PDF points, origin top left.
void set_up(QPdfWriter& writer, QSizeF page_size)
{
    // Must run before QPainter::begin, which opens the first page with the size and margins set by
    // then.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(page_size, QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
}

}  // namespace

QStringList text_font_families()
{
    // Built once, on the first call, since every addApplicationFont call registers the file again.
    // A font file that cannot be loaded yields no names and is left out, so the list can be
    // shorter or empty.
    static const QStringList families = [] {
        QStringList found;
        for (const char* file : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                 "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"}) {
            const QStringList names = QFontDatabase::applicationFontFamilies(
                QFontDatabase::addApplicationFont(QString::fromLatin1(file)));
            // A .ttc collection yields several families, and the simplified Chinese one is wanted,
            // not whichever comes first. A file without such a family gives its first one.
            const auto sc = std::find_if(names.begin(), names.end(),
                                         [](const QString& n) { return n.contains(QLatin1String("CJK SC")); });
            if (sc != names.end())
                found.append(*sc);
            else if (!names.isEmpty())
                found.append(names.front());
        }
        return found;
    }();
    return families;
}

QList<TextLine> make_text_pdf(const QString& path, const QList<QStringList>& pages, QSizeF page_size,
                              double font_pt, QPointF origin, double line_gap)
{
    QList<TextLine> lines;
    QPdfWriter writer(path);
    set_up(writer, page_size);
    QPainter painter;
    if (!painter.begin(&writer))
        fail(QStringLiteral("cannot write %1").arg(path));
    QFont font;
    font.setFamilies(text_font_families());
    font.setStyleStrategy(QFont::PreferNoShaping);  // ligature glyphs have no text
    // At 72 dpi a pixel is a point. The fraction is dropped: 10.5 gives 10.
    font.setPixelSize(int(font_pt));
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Measured on the writer, not the screen, so that the returned boxes fit what is drawn at the
    // PDF's resolution.
    const QFontMetricsF metrics(font, &writer);
    for (int p = 0; p < pages.size(); ++p) {
        // begin has already opened the first page, so a new one is needed only from the second
        // entry on. An empty `pages` still leaves one blank page.
        if (p > 0)
            writer.newPage();
        double top = origin.y();
        for (const QString& text : pages[p]) {
            if (!text.isEmpty()) {
                // drawText wants the baseline, while the box begins at the line's top; the ascent
                // is the distance between them.
                painter.drawText(QPointF(origin.x(), top + metrics.ascent()), text);
                lines.append({p, text, QRectF(origin.x(), top, metrics.horizontalAdvance(text), metrics.height())});
            }
            // Moves on for empty strings too, which is what leaves their gap. With a line spacing
            // of 16 and a gap of 2, tops lie at 72, 104 and 136.
            top += metrics.lineSpacing() * line_gap;
        }
    }
    painter.end();
    return lines;
}

void make_blank_pdf(const QString& path, int pages, QSizeF page_size)
{
    QPdfWriter writer(path);
    set_up(writer, page_size);
    QPainter painter;
    if (!painter.begin(&writer))
        fail(QStringLiteral("cannot write %1").arg(path));
    // Counts from 1 because of the page begin opened: 3 pages take two calls, and 0 still gives
    // one page.
    for (int i = 1; i < pages; ++i)
        writer.newPage();
    painter.end();
}

void make_boxes_pdf(const QString& path, const QList<QRectF>& boxes, QSizeF page_size, QColor colour)
{
    QPdfWriter writer(path);
    set_up(writer, page_size);
    QPainter painter;
    if (!painter.begin(&writer))
        fail(QStringLiteral("cannot write %1").arg(path));
    for (const QRectF& box : boxes)
        painter.fillRect(box, colour);
    painter.end();
}

void make_image_pdf(const QString& path, const QImage& image, QSizeF page_size)
{
    // The default size is invalid and so counts as empty: a 200 x 100 pixel image then gets a page
    // of 200 x 100 points. A given size of another shape stretches the image.
    if (page_size.isEmpty())
        page_size = QSizeF(image.size());
    QPdfWriter writer(path);
    set_up(writer, page_size);
    QPainter painter;
    if (!painter.begin(&writer))
        fail(QStringLiteral("cannot write %1").arg(path));
    painter.drawImage(QRectF(QPointF(0, 0), page_size), image);
    painter.end();
}

void write_raw_pdf(const QString& path, const QList<QByteArray>& objects, const QByteArray& trailer_extra)
{
    QByteArray out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, because an xref entry must point at the start of
        // its "n 0 obj" line.
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // Entry 0 heads the list of free objects, so the table has one entry more than `objects`:
    // three objects give "0 4", and /Size is 4 as well.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Readers find entries by position, so each must be exactly 20 bytes, the space before the
    // newline included. The first object follows a 15-byte header and is written as 0000000015.
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R " + trailer_extra
           + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    write_bytes(path, out);
}

namespace {

// A Flate stream object: `dict` entries, then `count` copies of `unit` compressed, made
// piece by piece so that the decoded size never sits in memory.
QByteArray deflated_stream(const QByteArray& dict, const QByteArray& unit, qint64 count)
{
    // Zeroed so that zlib falls back on its own allocators.
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK)
        fail(QStringLiteral("deflateInit"));
    // About 1 MiB of whole units, or a single unit if that is larger. A 30-byte unit is repeated
    // 1048576 / 30 = 34952 times.
    const QByteArray chunk = unit.repeated(std::max<qsizetype>(1, (1 << 20) / std::max<qsizetype>(1, unit.size())));
    const qint64 per_chunk = chunk.size() / std::max<qsizetype>(1, unit.size());
    QByteArray packed;
    char out[1 << 16];
    auto pump = [&](const QByteArray& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = uInt(in.size());
        // A completely filled output buffer means deflate may hold more, so it is called again
        // until space is left over. By then the input is used up, and the next call may replace
        // it.
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, flush);
            packed.append(out, qsizetype(sizeof out - z.avail_out));
        } while (z.avail_out == 0);
    };
    // Whole chunks go first and the rest goes with Z_FINISH, which has to come last, even with
    // nothing left, to write the stream's end. At 34952 units a chunk, 100000 units are two chunks
    // and a rest of 30096.
    qint64 left = count;
    for (; left >= per_chunk; left -= per_chunk)
        pump(chunk, Z_NO_FLUSH);
    pump(unit.repeated(qsizetype(left)), Z_FINISH);
    deflateEnd(&z);
    // /Length is the compressed size, known only now, so the dictionary is put together after the
    // data.
    return "<< " + dict + " /Length " + QByteArray::number(packed.size()) + " /Filter /FlateDecode >>\nstream\n"
        + packed + "\nendstream";
}

}  // namespace

void make_content_bomb_pdf(const QString& path, const QByteArray& unit, qint64 repeat)
{
    // The references follow the list's order: 1 catalogue, 2 page tree, 3 page, 4 contents, 5
    // font. Moving an entry means renumbering them.
    write_raw_pdf(path,
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
            "/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
            deflated_stream({}, unit, repeat), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

void make_image_bomb_pdf(const QString& path, int side)
{
    // One byte per pixel in 8-bit grey, so one row is `side` bytes and `side` rows fill the
    // picture: a side of 10000 decodes to 100 million bytes.
    const QByteArray row(side, '\xff');
    // PDF paints an image on a unit square, so the contents first scale by 595 and 842 to cover
    // the page. The image is object 5, named /Im in the page's resources.
    write_raw_pdf(path,
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
            "/Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R >>",
            deflated_stream({}, "q 595 0 0 842 0 0 cm /Im Do Q\n", 1),
            deflated_stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(side) + " /Height "
                    + QByteArray::number(side) + " /ColorSpace /DeviceGray /BitsPerComponent 8",
                row, side)});
}

void make_encrypted_pdf(const QString& path)
{
    // Standard security handler, revision 2; /U does not match the empty password,
    // so a reader has to ask for one.
    const QByteArray o(32, '\x5a');
    const QByteArray u(32, '\xa5');
    // /O and /U are 32 bytes each, written as 64 hex digits. Object 4 is reached only through
    // /Encrypt in the trailer, and /ID is there because this handler mixes its first string into
    // the key.
    write_raw_pdf(path,
                  {"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                   "<< /Filter /Standard /V 1 /R 2 /Length 40 /P -4 /O <" + o.toHex() + "> /U <" + u.toHex() + "> >>"},
                  "/Encrypt 4 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
}

void make_empty_pdf(const QString& path)
{
    write_raw_pdf(path, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
}

QList<QImage> make_test_frames(int count, QSize size)
{
    QList<QImage> frames;
    for (int k = 0; k < count; ++k) {
        QImage image(size, QImage::Format_RGB888);
        for (int y = 0; y < size.height(); ++y) {
            // The frame number shifts each channel by its own step, and the mask wraps values past
            // 255. Frame 1 at x 10, y 2 gets 120, 52 and 92.
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, qRgb((x * 7 + k * 50) & 0xff, (y * 11 + k * 30) & 0xff, (x + y + k * 80) & 0xff));
        }
        // The remainder keeps the mark inside small frames. At 40 x 30, frame 2 has it at (6, 10).
        image.setPixel((k * 3) % size.width(), (k * 5) % size.height(), qRgb(1, 2, 3));
        frames.append(image);
    }
    return frames;
}

bool qt_reads_tiff()
{
    return QImageReader::supportedImageFormats().contains("tiff");
}

void make_multiframe_tiff(const QString& path, const QList<QImage>& frames)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        fail(QStringLiteral("cannot write %1").arg(path));
    for (const QImage& source : frames) {
        const QImage image = source.convertToFormat(QImage::Format_RGB888);
        // Tags belong to the current directory, so they are set anew for each frame, and before
        // its first scan line.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(image.width()));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(image.height()));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE));
        // QImage pads scan lines to a multiple of four bytes, while the TIFF row holds pixels
        // only: a width of 7 is 21 bytes of a 24-byte line.
        QByteArray row(image.width() * 3, '\0');
        for (int y = 0; y < image.height(); ++y) {
            std::memcpy(row.data(), image.constScanLine(y), size_t(row.size()));
            if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0) {
                // Closed before fail throws, since nothing else would release the handle.
                TIFFClose(tif);
                fail(QStringLiteral("cannot write %1").arg(path));
            }
        }
        // Ends this frame's directory, so that the next tags start a new one.
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
}

QImage make_palette_image(QSize size, int colours)
{
    QImage image(size, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < colours; ++i)
        table.append(qRgb((i * 97) & 0xff, (i * 41 + 20) & 0xff, (255 - i * 23) & 0xff));
    // Comes before the pixels, because setPixel on an indexed image takes an index that must exist
    // in the table.
    image.setColorTable(table);
    // The remainder keeps indices inside the table. With 6 colours row 0 begins 0, 1, 2 and row 1
    // begins 2, 3, 4.
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, uint((x + 2 * y) % colours));
    }
    return image;
}

QImage make_palette_png(const QString& path, QSize size, int colours)
{
    const QImage image = make_palette_image(size, colours);
    if (!image.save(path, "PNG"))
        fail(QStringLiteral("cannot write %1").arg(path));
    return image;
}

QString deep_folder(const QString& root, int depth)
{
    QString folder = root;
    // Each level repeats one letter, "a" first and then "b", and adds 61 characters with its
    // slash: depth 4 adds 244 to the root.
    for (int i = 0; i < depth; ++i)
        folder += u'/' + QString(60, QChar(u'a' + i));
    QDir().mkpath(folder);
    return folder;
}

QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Opening for writing truncates, so nothing of a longer earlier file remains. A short write
    // counts as a failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        fail(QStringLiteral("cannot write %1").arg(path));
}

QByteArray digest(const QString& path)
{
    return QCryptographicHash::hash(read_bytes(path), QCryptographicHash::Sha1);
}

QMap<QString, QByteArray> snapshot(const QString& dir)
{
    QMap<QString, QByteArray> out;
    // Hidden and system entries are skipped unless asked for. Links to folders are not followed: a
    // linked folder appears as "dir" without its contents.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Relative keys let a folder be compared with its copy elsewhere.
        const QString rel = QDir(dir).relativeFilePath(path);
        out.insert(rel, it.fileInfo().isDir() ? QByteArray("dir") : digest(path));
    }
    return out;
}

QMap<QString, QByteArray> file_bytes(const QString& dir)
{
    QMap<QString, QByteArray> files;
    // Folders are not listed here, so an empty one leaves no trace, unlike in snapshot.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(dir).relativeFilePath(path), read_bytes(path));
    }
    return files;
}

QString build_dir()
{
    // An unset or empty variable means the folder above the running program's, which needs a
    // QCoreApplication. absolutePath also resolves the "..": /build/tests/.. becomes /build.
    const QString bin = qEnvironmentVariable("VELMORA_BIN_DIR");
    return QDir(bin.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/..") : bin).absolutePath();
}

QString shipped_models_dir()
{
    return QDir(build_dir()).filePath(QStringLiteral("models"));
}

bool under_wine()
{
#ifdef Q_OS_WIN
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function and Windows' own does not. It is looked up at run time
    // because the same program runs on both.
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

}  // namespace fixtures
