/*
 * Reads pictures frame by frame, turns them by quarter turns and writes them out again, with Qt
 * doing the reading and libtiff and giflib the TIFF and GIF writing. An ImageFile settles once how
 * its path is recognised and how many frames it has; later calls open a fresh reader with that
 * choice, so no decoding state passes between them. write_frames picks the encoder from the
 * extension and sends the result through a QSaveFile, where commit has to be the last step.
 * Failures found along the way leave as ImageIoError through fail.
 */
#include "document/image_io.h"

#include <QColorSpace>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <vector>

#include <gif_lib.h>
#include <tiffio.h>

namespace image_io {

namespace {

// Being noreturn, it lets callers end a branch with it and give no value back. The text is passed
// on as UTF-8.
[[noreturn]] void fail(const QString& message)
{
    throw ImageIoError(message.toStdString());
}

// Content first: a file whose extension lies about its format still opens.
// Formats without a signature are found by their extension on the second try.
void configure(QImageReader& reader, const QString& path, bool by_content)
{
    // Setting the name again also drops what the reader had found out so far, which lets the
    // ImageFile constructor try twice with one reader.
    reader.setFileName(path);
    reader.setDecideFormatFromContent(by_content);
    // A recorded orientation is not applied by the reader, so the size from the header and the
    // size of the decoded picture describe the same unturned frame.
    reader.setAutoTransform(false);
}

// ---- quarter turns ----------------------------------------------------------

template <int Bytes>
struct Pixel {
    // A bare byte array has alignment 1 and no padding, so a row can be read as an array of these
    // even at 3 bytes per pixel, and assignment moves the whole pixel without interpreting its
    // channels.
    unsigned char b[Bytes];
};

// dst(x', y') = src(x, y) with (x', y') = map(x, y); tiles keep both sides in cache.
template <class P, class Map>
void turn_pixels(const QImage& src, QImage& dst, Map map)
{
    // dst must already have the turned size, because map's results are used as they are, with no
    // bounds check.
    const int w = src.width();
    const int h = src.height();
    const uchar* src_bits = src.constBits();
    const qsizetype src_stride = src.bytesPerLine();
    uchar* dst_bits = dst.bits();
    const qsizetype dst_stride = dst.bytesPerLine();
    // A quarter turn reads along rows but writes down columns. For a width of 150 the tiles cover
    // x 0 to 63, 64 to 127 and 128 to 149; std::min cuts the last one short.
    constexpr int tile = 64;
    for (int ty = 0; ty < h; ty += tile) {
        const int y_end = std::min(h, ty + tile);
        for (int tx = 0; tx < w; tx += tile) {
            const int x_end = std::min(w, tx + tile);
            for (int y = ty; y < y_end; ++y) {
                // Rows are found by stride, not by width times pixel size, since QImage pads them
                // to 4 bytes: five RGB888 pixels take 15 bytes in a 16-byte row.
                const P* line = reinterpret_cast<const P*>(src_bits + y * src_stride);
                for (int x = tx; x < x_end; ++x) {
                    const auto [dx, dy] = map(x, y);
                    reinterpret_cast<P*>(dst_bits + dy * dst_stride)[dx] = line[x];
                }
            }
        }
    }
}

// One-bit pixels have no address of their own, so they are picked out and set bit by bit. src and
// dst must share one bit order, as lsb is taken from src and used for both.
template <class Map>
void turn_bits(const QImage& src, QImage& dst, Map map)
{
    const bool lsb = src.format() == QImage::Format_MonoLSB;
    const uchar* src_bits = src.constBits();
    const qsizetype src_stride = src.bytesPerLine();
    // Later steps only OR in the set bits, so the zero bits of the result come from this fill.
    dst.fill(0);
    uchar* dst_bits = dst.bits();
    const qsizetype dst_stride = dst.bytesPerLine();
    for (int y = 0; y < src.height(); ++y) {
        const uchar* line = src_bits + y * src_stride;
        for (int x = 0; x < src.width(); ++x) {
            // Format_Mono keeps the leftmost pixel in the highest bit, MonoLSB in the lowest. For
            // x = 10 both look in byte 1, the first at mask 0x20, the second at 0x04.
            const int bit = lsb ? (line[x >> 3] >> (x & 7)) & 1 : (line[x >> 3] >> (7 - (x & 7))) & 1;
            if (bit) {
                const auto [dx, dy] = map(x, y);
                dst_bits[dy * dst_stride + (dx >> 3)] |= lsb ? uchar(1u << (dx & 7)) : uchar(0x80u >> (dx & 7));
            }
        }
    }
}

// Depth alone decides, not the format: formats of equal depth move the same number of bytes,
// whatever their channels mean.
template <class Map>
void turn(const QImage& src, QImage& dst, Map map)
{
    switch (src.depth()) {
    case 1: turn_bits(src, dst, map); break;
    case 8: turn_pixels<Pixel<1>>(src, dst, map); break;
    case 16: turn_pixels<Pixel<2>>(src, dst, map); break;
    case 24: turn_pixels<Pixel<3>>(src, dst, map); break;
    case 32: turn_pixels<Pixel<4>>(src, dst, map); break;
    case 64: turn_pixels<Pixel<8>>(src, dst, map); break;
    case 128: turn_pixels<Pixel<16>>(src, dst, map); break;
    default: fail(QStringLiteral("不支持旋转此像素格式（%1 位）").arg(src.depth()));
    }
}

// ---- TIFF -------------------------------------------------------------------

// libtiff writes into memory; the finished file goes out through QSaveFile,
// so a failure never leaves a half-written file behind.
struct MemoryFile {
    // The one state the mem_ callbacks share, handed to them as the client handle. pos may lie
    // beyond the end of data after a seek; the next write closes the gap.
    QByteArray data;
    qint64 pos = 0;
};

// Gives what is left, down to nothing at or past the end: with 100 bytes and pos at 90, a request
// for 20 returns 10.
tmsize_t mem_read(thandle_t h, void* buf, tmsize_t size)
{
    auto* f = static_cast<MemoryFile*>(h);
    const qint64 n = std::clamp<qint64>(f->data.size() - f->pos, 0, size);
    std::memcpy(buf, f->data.constData() + f->pos, size_t(n));
    f->pos += n;
    return tmsize_t(n);
}

// Overwrites in place where bytes exist and grows the array where they do not, because libtiff
// goes back to fill in offsets. With 100 bytes and pos at 108, writing 4 first adds 8 zeros and
// ends at 112.
tmsize_t mem_write(thandle_t h, void* buf, tmsize_t size)
{
    auto* f = static_cast<MemoryFile*>(h);
    if (f->pos > f->data.size())
        f->data.append(qsizetype(f->pos - f->data.size()), '\0');
    const qint64 end = f->pos + size;
    if (end > f->data.size())
        f->data.resize(qsizetype(end));
    std::memcpy(f->data.data() + f->pos, buf, size_t(size));
    f->pos = end;
    return size;
}

// toff_t is unsigned, so the offset is made signed first; otherwise a step backwards would count
// as a huge one forwards. A target before the start is refused and pos stays where it was.
toff_t mem_seek(thandle_t h, toff_t off, int whence)
{
    auto* f = static_cast<MemoryFile*>(h);
    qint64 target = qint64(off);
    if (whence == SEEK_CUR)
        target += f->pos;
    else if (whence == SEEK_END)
        target += f->data.size();
    if (target < 0)
        return toff_t(-1);
    f->pos = target;
    return toff_t(target);
}

// Nothing to release: encode_tiff owns the MemoryFile and still takes its data after the TIFF is
// closed.
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return toff_t(static_cast<MemoryFile*>(h)->data.size()); }
// Zero tells libtiff that mapping is not available, so it goes through mem_read instead.
int mem_map(thandle_t, void**, toff_t*) { return 0; }
void mem_unmap(thandle_t, void*, toff_t) {}

#if TIFFLIB_VERSION >= 20221213
// Keeps the first message, since later ones are often mere consequences of it. user is the QString
// in encode_tiff, which must outlive the handle. Returning 1 marks the error as handled, so
// libtiff's global handler does not report it as well.
int tiff_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap)
{
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    auto* message = static_cast<QString*>(user);
    if (message->isEmpty())
        *message = QString::fromUtf8(module ? module : "") + QStringLiteral(": ") + QString::fromUtf8(text);
    return 1;
}

// Warnings count as handled and are dropped.
int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }
#endif

// Opacity is part of the test: a transparent black must not pass, or its transparency would be
// lost in a plain black and white TIFF.
bool is_black(QRgb c) { return qAlpha(c) == 255 && (c & 0xffffff) == 0; }
bool is_white(QRgb c) { return qAlpha(c) == 255 && (c & 0xffffff) == 0xffffff; }

// True for an empty table too.
bool all_opaque(const QList<QRgb>& table)
{
    return std::all_of(table.begin(), table.end(), [](QRgb c) { return qAlpha(c) == 255; });
}

// How one frame goes into a TIFF directory.
struct TiffFrame {
    // May share its data with the source image when no conversion was needed.
    QImage pixels;        // rows written as they are
    int bits = 8;         // per sample
    int samples = 3;      // per pixel
    int photometric = PHOTOMETRIC_RGB;
    bool alpha = false;
    QList<QRgb> palette;  // for PHOTOMETRIC_PALETTE
};

// Chooses the smallest layout that keeps the colours for one-bit, palette and grey images. A case
// that cannot do so breaks out of the switch and ends in the 8-bit RGB or RGBA conversion below
// it.
TiffFrame tiff_layout(const QImage& image)
{
    TiffFrame f;
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: {
        // libtiff expects the leftmost pixel in the highest bit by default, which is Format_Mono's
        // order; this also evens out MonoLSB.
        f.pixels = image.convertToFormat(QImage::Format_Mono);
        f.bits = 1;
        f.samples = 1;
        QList<QRgb> table = f.pixels.colorTable();
        // The order of the two colours picks the photometric tag, so the bits go out unchanged and
        // need no inverting.
        if (table.size() == 2 && is_black(table[0]) && is_white(table[1])) {
            f.photometric = PHOTOMETRIC_MINISBLACK;
        } else if (table.size() == 2 && is_white(table[0]) && is_black(table[1])) {
            f.photometric = PHOTOMETRIC_MINISWHITE;
        } else if (all_opaque(table)) {
            // Other two colours: an 8-bit palette, which readers keep as a palette
            // (1-bit palettes tend to come back as RGB).
            f.pixels = f.pixels.convertToFormat(QImage::Format_Indexed8);
            f.bits = 8;
            f.photometric = PHOTOMETRIC_PALETTE;
            f.palette = f.pixels.colorTable();
        } else {
            break;  // transparent colours: written as RGBA below
        }
        return f;
    }
    case QImage::Format_Indexed8:
        // A TIFF colour map has no place for alpha, so a palette with any transparency goes to the
        // RGBA path.
        if (!all_opaque(image.colorTable()))
            break;
        f.pixels = image;
        f.samples = 1;
        f.photometric = PHOTOMETRIC_PALETTE;
        f.palette = image.colorTable();
        return f;
    case QImage::Format_Grayscale8:
        f.pixels = image;
        f.samples = 1;
        f.photometric = PHOTOMETRIC_MINISBLACK;
        return f;
    case QImage::Format_Grayscale16:
        f.pixels = image;
        f.bits = 16;
        f.samples = 1;
        f.photometric = PHOTOMETRIC_MINISBLACK;
        return f;
    default:
        break;
    }
    // For indexed images this looks at the colour table, so the transparent palettes that broke
    // out above are caught here.
    if (image.hasAlphaChannel()) {
        // Both the fixed R, G, B, A byte order and the alpha that is not premultiplied matter: the
        // file is tagged with unassociated alpha.
        f.pixels = image.convertToFormat(QImage::Format_RGBA8888);
        f.samples = 4;
        f.alpha = true;
    } else {
        f.pixels = image.convertToFormat(QImage::Format_RGB888);
    }
    f.photometric = PHOTOMETRIC_RGB;
    // Needed after a one-bit image broke out of the switch, which leaves bits at 1.
    f.bits = 8;
    return f;
}

// Writes one directory in libtiff's order: the tags, then the rows from top to bottom, then the
// directory itself. Layout tags cannot be changed once the first row is written.
void write_tiff_frame(TIFF* tif, const QImage& image, int index, int count, const QString& path)
{
    const TiffFrame f = tiff_layout(image);
    // A failed conversion gives a null image; this stops it before its zero size reaches the tags.
    if (f.pixels.isNull())
        fail(QStringLiteral("内存不足，无法写入 %1").arg(path));
    const int w = f.pixels.width();
    const int h = f.pixels.height();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(f.bits));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(f.samples));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(f.photometric));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    // Group 4 fax coding works on one-bit data only; the other layouts get LZW.
    const bool fax = f.bits == 1;
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(fax ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW));
    // The default strip size is worked out from the row size and the codec, so this must follow
    // the size, sample and compression tags.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (f.alpha) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    }
    if (f.photometric == PHOTOMETRIC_PALETTE) {
        // The colour map must hold 2^bits entries per channel, 256 for 8 bits, even if the palette
        // is shorter; the rest stay zero, which is black.
        const int entries = 1 << f.bits;
        std::vector<uint16_t> red(entries), green(entries), blue(entries);
        for (int i = 0; i < std::min<int>(entries, f.palette.size()); ++i) {
            // TIFF colour maps are 16-bit. Multiplying by 257 stretches the range exactly: 255
            // becomes 65535 and 128 becomes 32896.
            red[i] = uint16_t(qRed(f.palette[i]) * 257);
            green[i] = uint16_t(qGreen(f.palette[i]) * 257);
            blue[i] = uint16_t(qBlue(f.palette[i]) * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    // Qt counts dots per metre, the tag dots per inch: 11811 times 0.0254 is about 300. Without
    // both values no resolution is recorded.
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(image.dotsPerMeterX() * 0.0254));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(image.dotsPerMeterY() * 0.0254));
    }
    if (count > 1) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE));
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(index), uint16_t(count));
    }
    // libtiff may scramble the row it is given; hand it a copy.
    const size_t row_bytes = (size_t(w) * f.bits * f.samples + 7) / 8;
    std::vector<uchar> row(row_bytes);
    for (int y = 0; y < h; ++y) {
        std::memcpy(row.data(), f.pixels.constScanLine(y), row_bytes);
        if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0)
            fail(QStringLiteral("写入TIFF失败: %1").arg(path));
    }
    // Ends this frame's directory, so the tags set by the next call belong to a new one.
    if (!TIFFWriteDirectory(tif))
        fail(QStringLiteral("写入TIFF失败: %1").arg(path));
}

// Builds the whole file in memory and returns its bytes; path serves the error messages only.
QByteArray encode_tiff(const QString& path, const QList<QImage>& frames)
{
    // The uncompressed size stands in for the final one, which is not known yet. The limit of 3
    // GiB leaves room for headers and for data that grows under compression: two frames of 2 GiB
    // go out as BigTIFF.
    qint64 raw = 0;
    for (const QImage& frame : frames)
        raw += frame.sizeInBytes();
    // Past about 4 GB only BigTIFF can address the file.
    const char* mode = raw > (qint64(3) << 30) ? "w8" : "w";
    // memory and error must outlive tif, whose callbacks keep pointers to them.
    MemoryFile memory;
    QString error;
#if TIFFLIB_VERSION >= 20221213
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_error, &error);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_warning, nullptr);
    TIFF* tif = TIFFClientOpenExt("velmora", mode, &memory, mem_read, mem_write, mem_seek, mem_close,
                                  mem_size, mem_map, mem_unmap, options);
    // The handle has taken over the handlers by now, so the options can go whether or not opening
    // worked.
    TIFFOpenOptionsFree(options);
#else
    TIFF* tif = TIFFClientOpen("velmora", mode, &memory, mem_read, mem_write, mem_seek, mem_close,
                               mem_size, mem_map, mem_unmap);
#endif
    if (!tif)
        fail(QStringLiteral("无法创建TIFF %1: %2").arg(path, error));
    // The handle must be closed before the exception leaves, while memory still exists. If libtiff
    // gave a reason, it replaces the general message.
    try {
        for (int i = 0; i < frames.size(); ++i)
            write_tiff_frame(tif, frames[i], i, int(frames.size()), path);
    } catch (const ImageIoError&) {
        TIFFClose(tif);
        if (!error.isEmpty())
            fail(QStringLiteral("写入TIFF失败: %1: %2").arg(path, error));
        throw;
    }
    // TIFFClose writes what is still buffered and returns nothing, so a failure in it can show
    // only through error, and memory is complete only after it.
    TIFFClose(tif);
    if (!error.isEmpty())
        fail(QStringLiteral("写入TIFF失败: %1: %2").arg(path, error));
    return memory.data;
}

// ---- GIF --------------------------------------------------------------------

int gif_out(GifFileType* gif, const GifByteType* data, int length)
{
    // UserData is the device given to EGifOpen. The count is passed back as it is; giflib takes
    // any other than length as a failed write.
    auto* out = static_cast<QIODevice*>(gif->UserData);
    return int(out->write(reinterpret_cast<const char*>(data), length));
}

// A palette frame. Palette images go as they are; others get an exact palette when
// they have at most 256 colours (every pixel with alpha below 128 sharing one
// transparent entry), else Qt's quantisation, transparency kept as an extra entry.
QImage gif_frame(const QImage& image)
{
    // Returned untouched, so the indices may exceed the colour table; encode_gif allows for that.
    if (image.format() == QImage::Format_Indexed8)
        return image;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // Kept colours are forced opaque, so 0 can stand for transparent without clashing with black,
    // which is 0xff000000. A pixel 0x80ff0000 becomes 0xffff0000, while 0x10ff0000 becomes 0.
    const auto key = [](QRgb c) { return qAlpha(c) < 128 ? QRgb(0) : (c | 0xff000000u); };
    QImage out(argb.size(), QImage::Format_Indexed8);
    if (argb.isNull() || out.isNull())
        return QImage();
    // index finds a colour's place in table quickly; the two grow together, so a colour's value
    // here is its position there.
    QHash<QRgb, int> index;
    QList<QRgb> table;
    bool exact = true;
    bool transparent = false;
    for (int y = 0; exact && y < argb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        uchar* target = out.scanLine(y);
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb c = key(line[x]);
            transparent = transparent || c == 0;
            auto it = index.constFind(c);
            if (it == index.constEnd()) {
                // The 257th different colour ends the exact attempt: the break leaves the row and
                // the outer condition stops the rest.
                if (table.size() == 256) {
                    exact = false;
                    break;
                }
                it = index.insert(c, int(table.size()));
                table.append(c);
            }
            target[x] = uchar(*it);
        }
    }
    if (exact) {
        out.setColorTable(table);
        return out;
    }
    // The first pass stopped early, so its flag covers just the pixels seen up to then. Unless it
    // is already set, the whole picture is searched for a transparent pixel.
    for (int y = 0; !transparent && y < argb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        transparent = std::any_of(line, line + argb.width(), [](QRgb c) { return qAlpha(c) < 128; });
    }
    // Going through RGB32 drops the alpha first, so the quantiser works on opaque colours and
    // transparency is put back separately.
    QImage quantised = argb.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_Indexed8);
    // An index must fit in a byte, so the extra entry needs a free place: after 216 colours it
    // becomes number 216.
    if (transparent && !quantised.isNull() && quantised.colorCount() < 256) {
        QList<QRgb> colours = quantised.colorTable();
        const uchar clear = uchar(colours.size());
        colours.append(qRgba(0, 0, 0, 0));
        quantised.setColorTable(colours);
        for (int y = 0; y < argb.height(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            uchar* target = quantised.scanLine(y);
            for (int x = 0; x < argb.width(); ++x) {
                if (qAlpha(line[x]) < 128)
                    target[x] = clear;
            }
        }
    }
    return quantised;
}

// giflib has no text for codes it does not know; the number is shown then.
QString gif_text(int code)
{
    const char* text = GifErrorString(code);
    return text ? QString::fromUtf8(text) : QString::number(code);
}

// Writes straight to out in the order the format fixes: screen, loop extension, then for each
// frame its control block, descriptor and rows. The exits release gif, since nothing else owns it.
void encode_gif(QIODevice* out, const QString& path, const QList<QImage>& frames)
{
    int code = 0;
    GifFileType* gif = EGifOpen(out, gif_out, &code);
    if (!gif)
        fail(QStringLiteral("无法创建GIF %1: %2").arg(path, gif_text(code)));
    // The reason is read before EGifCloseFile, which frees gif. It ends in fail and so does not
    // return.
    const auto give_up = [&](const QString& what) {
        int ignored = 0;
        const QString reason = gif_text(gif->Error);
        EGifCloseFile(gif, &ignored);
        fail(QStringLiteral("%1 %2: %3").arg(what, path, reason));
    };
    // The screen takes the greatest width and the greatest height, possibly from different frames.
    // GIF stores both in 16 bits, hence the limit of 65535.
    int width = 0;
    int height = 0;
    for (const QImage& frame : frames) {
        width = std::max(width, frame.width());
        height = std::max(height, frame.height());
    }
    if (width > 65535 || height > 65535) {
        int ignored = 0;
        EGifCloseFile(gif, &ignored);
        fail(QStringLiteral("图片太大，GIF无法保存: %1").arg(path));
    }
    // Transparency, delays and looping are extensions of GIF89, and the version goes out with the
    // screen descriptor, so it is set first.
    EGifSetGifVersion(gif, true);
    // No global colour map: each frame brings its own.
    if (EGifPutScreenDesc(gif, width, height, 8, 0, nullptr) == GIF_ERROR)
        give_up(QStringLiteral("写入GIF失败"));
    if (frames.size() > 1) {
        // Loop forever, as animated GIFs do.
        static const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        // The block's identifier, 1, and then a 16-bit repeat count, where 0 means without end.
        static const GifByteType loop[] = {1, 0, 0};
        if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR
            || EGifPutExtensionBlock(gif, sizeof app, app) == GIF_ERROR
            || EGifPutExtensionBlock(gif, sizeof loop, loop) == GIF_ERROR
            || EGifPutExtensionTrailer(gif) == GIF_ERROR)
            give_up(QStringLiteral("写入GIF失败"));
    }
    for (const QImage& source : frames) {
        const QImage frame = gif_frame(source);
        if (frame.isNull()) {
            int ignored = 0;
            EGifCloseFile(gif, &ignored);
            fail(QStringLiteral("内存不足，无法写入 %1").arg(path));
        }
        const QList<QRgb> table = frame.colorTable();
        // Counts the highest index in use as well as the table length, so that no pixel points
        // outside the map.
        int used = std::max<int>(2, table.size());
        for (int y = 0; y < frame.height(); ++y) {
            const uchar* line = frame.constScanLine(y);
            used = std::max<int>(used, *std::max_element(line, line + frame.width()) + 1);
        }
        // GIF colour maps hold a power of two, at least 2: 5 colours need 8, 216 need 256.
        int map_size = 2;
        while (map_size < used)
            map_size *= 2;
        ColorMapObject* map = GifMakeMapObject(map_size, nullptr);
        if (!map)
            give_up(QStringLiteral("写入GIF失败"));
        int transparent = NO_TRANSPARENT_COLOR;
        for (int i = 0; i < map_size; ++i) {
            // Entries that only pad the map are black and do not take part in the search for the
            // transparent one.
            const QRgb c = i < table.size() ? table[i] : qRgb(0, 0, 0);
            map->Colors[i] = GifColorType{GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
            // GIF allows one transparent index per frame, so the first such entry wins.
            if (transparent == NO_TRANSPARENT_COLOR && i < table.size() && qAlpha(c) < 128)
                transparent = i;
        }
        // A control block applies to the image that follows it, so it goes out before the
        // descriptor.
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_BACKGROUND;  // every frame is a whole picture
        control.UserInputFlag = false;
        // In hundredths of a second, so a frame stays for a tenth of a second.
        control.DelayTime = 10;
        control.TransparentColor = transparent;
        GifByteType extension[4];
        const size_t extension_length = EGifGCBToExtension(&control, extension);
        const bool described = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(extension_length), extension) != GIF_ERROR
                               && EGifPutImageDesc(gif, 0, 0, frame.width(), frame.height(), false, map) != GIF_ERROR;
        // giflib has its own copy by now. Freeing here, before the check, covers both outcomes, as
        // give_up throws.
        GifFreeMapObject(map);
        if (!described)
            give_up(QStringLiteral("写入GIF失败"));
        // EGifPutLine wants a writable row, which the const frame cannot give without a copy.
        std::vector<GifPixelType> row(size_t(frame.width()));
        for (int y = 0; y < frame.height(); ++y) {
            std::memcpy(row.data(), frame.constScanLine(y), row.size());
            if (EGifPutLine(gif, row.data(), frame.width()) == GIF_ERROR)
                give_up(QStringLiteral("写入GIF失败"));
        }
    }
    // Closing writes the trailer, so it can still fail. gif is gone afterwards, which is why the
    // reason comes from code and not through give_up.
    if (EGifCloseFile(gif, &code) == GIF_ERROR)
        fail(QStringLiteral("写入GIF失败 %1: %2").arg(path, gif_text(code)));
}

// Returns the opened device so that a writer can be built on it in one expression. What is written
// goes to a temporary file until commit.
QSaveFile* open_output(QSaveFile& file, const QString& path)
{
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("无法写入文件 %1: %2").arg(path, file.errorString()));
    return &file;
}

// Puts the finished file in place of the old one. If an exception comes before this, QSaveFile's
// destructor throws the temporary away and the old file stays.
void commit(QSaveFile& file, const QString& path)
{
    if (!file.commit())
        fail(QStringLiteral("无法写入文件 %1: %2").arg(path, file.errorString()));
}

}  // namespace

void init()
{
    // Zero switches off Qt's limit on the memory for one decoded image. The setting is static, so
    // it holds for all readers in the process, and large pictures need it before they are read.
    QImageReader::setAllocationLimit(0);
}

ImageFile::ImageFile(const QString& path)
{
    QImageReader reader;
    configure(reader, path, true);
    if (!reader.canRead()) {
        // Taken before the second try resets the reader. It is the message shown when both tries
        // fail.
        const QString content_error = reader.errorString();
        configure(reader, path, false);
        if (!reader.canRead())
            fail(QStringLiteral("无法读取图片 %1: %2").arg(path, content_error));
        // Remembered so that later readers of this file recognise it in the same way.
        by_content_ = false;
    }
    // Qt reports 0 when a format cannot count its images; such a file is treated as having one.
    frame_count_ = std::max(1, reader.imageCount());
    path_ = path;
}

QImage ImageFile::frame(int index) const
{
    if (!is_open())
        fail(QStringLiteral("图片未打开"));
    if (index < 0 || index >= frame_count_)
        fail(QStringLiteral("帧 %1 超出范围（共 %2 帧）: %3").arg(index + 1).arg(frame_count_).arg(path_));
    QImageReader reader;
    configure(reader, path_, by_content_);
    // Readers that cannot jump (GIF) are walked forward frame by frame.
    if (index > 0 && !reader.jumpToImage(index)) {
        // For index 3, frames 0, 1 and 2 are decoded and dropped, and the read below gives frame
        // 3. Late frames of such a file therefore cost more.
        for (int i = 0; i < index; ++i) {
            if (reader.read().isNull())
                fail(QStringLiteral("无法读取图片 %1 的第 %2 帧: %3").arg(path_).arg(i + 1).arg(reader.errorString()));
        }
    }
    QImage image = reader.read();
    if (image.isNull())
        fail(QStringLiteral("无法读取图片 %1 的第 %2 帧: %3").arg(path_).arg(index + 1).arg(reader.errorString()));
    return image;
}

// Tries the header first and decodes the frame only if the reader cannot jump or does not know the
// size. A bad index or an unopened file also ends in frame, which throws the fitting error.
QSize ImageFile::frame_size(int index) const
{
    if (is_open() && index >= 0 && index < frame_count_) {
        QImageReader reader;
        configure(reader, path_, by_content_);
        if (index == 0 || reader.jumpToImage(index)) {
            const QSize size = reader.size();
            if (size.isValid())
                return size;
        }
    }
    return frame(index).size();
}

QImage to_rgb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB888);
}

// Gives 0 unless both axes agree and reach 99.5 dpi, because Qt fills in a screen resolution when
// the file has none. 3780 per metre is about 96 dpi and gives 0; 3937, which is 100 dpi rounded,
// gives 3.937.
double recorded_pixels_per_mm(const QImage& image)
{
    const int dpm = image.dotsPerMeterX();
    if (dpm != image.dotsPerMeterY() || dpm * 0.0254 < 99.5)
        return 0;
    return dpm / 1000.0;
}

QImage rotate_clockwise(const QImage& image, int degrees)
{
    if (degrees % 90 != 0)
        fail(QStringLiteral("旋转角度必须是90的倍数: %1").arg(degrees));
    // Brings any multiple into 0 to 3, negative ones included, as % keeps the sign: -90 gives -1
    // and then 3, 450 gives 5 and then 1.
    const int quarter = ((degrees / 90) % 4 + 4) % 4;
    if (image.isNull() || quarter == 0)
        return image;
    const int w = image.width();
    const int h = image.height();
    const bool swap = quarter != 2;
    QImage out(swap ? h : w, swap ? w : h, image.format());
    if (out.isNull())
        fail(QStringLiteral("内存不足，无法旋转 %1×%2 的图片").arg(w).arg(h));
    // turn copies raw pixels, so an indexed result would have no colours without this table.
    out.setColorTable(image.colorTable());
    // The resolution belongs to the axes, so it changes places with them on a turn by 90 or 270
    // degrees.
    out.setDotsPerMeterX(swap ? image.dotsPerMeterY() : image.dotsPerMeterX());
    out.setDotsPerMeterY(swap ? image.dotsPerMeterX() : image.dotsPerMeterY());
    out.setColorSpace(image.colorSpace());
    out.setDevicePixelRatio(image.devicePixelRatio());
    struct Point { int x, y; };
    // For 4 by 3 pixels the top left one, (0, 0), goes to (2, 0), the top right, at 90 degrees, to
    // (3, 2) at 180, and to (0, 3), the bottom left, at 270.
    if (quarter == 1)
        turn(image, out, [h](int x, int y) { return Point{h - 1 - y, x}; });
    else if (quarter == 2)
        turn(image, out, [w, h](int x, int y) { return Point{w - 1 - x, h - 1 - y}; });
    else
        turn(image, out, [w](int x, int y) { return Point{y, w - 1 - x}; });
    return out;
}

// ext_lower decides the format, whatever path ends in; it must carry its dot and be in lower case.
// The frames are checked before any output is opened.
void write_frames(const QString& path, const QString& ext_lower, const QList<QImage>& frames)
{
    if (frames.isEmpty())
        fail(QStringLiteral("没有要保存的图片: %1").arg(path));
    for (const QImage& frame : frames) {
        if (frame.isNull())
            fail(QStringLiteral("要保存的图片为空: %1").arg(path));
    }

    // Stays empty for the formats that take several frames and for unknown ones, which the
    // branches further down tell apart.
    QByteArray single_format;
    if (ext_lower == QLatin1String(".png"))
        single_format = "png";
    else if (ext_lower == QLatin1String(".jpg") || ext_lower == QLatin1String(".jpeg"))
        single_format = "jpeg";
    else if (ext_lower == QLatin1String(".bmp"))
        single_format = "bmp";

    if (!single_format.isEmpty()) {
        if (frames.size() != 1)
            fail(QStringLiteral("%1 格式只能保存单帧图片，而这里有 %2 帧: %3").arg(ext_lower).arg(frames.size()).arg(path));
        QSaveFile file(path);
        QImageWriter writer(open_output(file, path), single_format);
        if (!writer.write(frames.front()))
            fail(QStringLiteral("写入图片失败 %1: %2").arg(path, writer.errorString()));
        commit(file, path);
    } else if (ext_lower == QLatin1String(".tif") || ext_lower == QLatin1String(".tiff")) {
        // Encoded in full before the output is opened, so an encoding error does not touch the
        // disk.
        const QByteArray data = encode_tiff(path, frames);
        QSaveFile file(path);
        open_output(file, path);
        // A short write is an error too, not just a result of -1.
        if (file.write(data) != data.size())
            fail(QStringLiteral("无法写入文件 %1: %2").arg(path, file.errorString()));
        commit(file, path);
    } else if (ext_lower == QLatin1String(".gif")) {
        QSaveFile file(path);
        // Unlike TIFF, this goes to the temporary file while it is being encoded; an exception
        // skips the commit.
        encode_gif(open_output(file, path), path, frames);
        commit(file, path);
    } else {
        fail(QStringLiteral("不支持的图片格式: %1").arg(ext_lower));
    }
}

}  // namespace image_io
