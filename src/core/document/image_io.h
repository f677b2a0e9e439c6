#pragma once
// The one image I/O module: frames for reading, quarter turns, and writing
// (Qt for single frames, libtiff for multi-page TIFF, giflib for GIF).
#include <QImage>
#include <QString>
#include <QList>
#include <stdexcept>

class ImageIoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace image_io {

// Lifts Qt's image allocation limit (scanned A0 sheets exceed the default). Call once at start.
void init();

// An image file opened for reading frames. Throws ImageIoError when Qt cannot read it.
// The format is told by the content, so a wrong extension does not matter. Only the
// header is checked here; a file damaged further in fails in frame().
class ImageFile {
public:
    ImageFile() = default;
    explicit ImageFile(const QString& path);
    bool is_open() const { return !path_.isEmpty(); }
    const QString& path() const { return path_; }
    // Number of frames (multi-page TIFF, animated GIF), otherwise 1.
    int frame_count() const { return frame_count_; }
    // Frame `index` in its own pixel format. Throws ImageIoError.
    QImage frame(int index) const;
    // Its size from the file's header, decoding the pixels only when the header does not tell.
    QSize frame_size(int index) const;
private:
    QString path_;
    int frame_count_ = 0;
    bool by_content_ = true;  // false: the format comes from the extension
};

// Frame as 8-bit RGB (an alpha channel is dropped).
QImage to_rgb(const QImage& image);

// Pixels per millimetre that the picture's file records; 0 when it records none (Qt then
// reports 72 dpi), an odd one (below 100 dpi) or different ones across and down.
double recorded_pixels_per_mm(const QImage& image);
// Clockwise quarter turns with the canvas enlarged; exact pixels, pixel format kept
// (a palette image stays a palette image). `degrees` is a multiple of 90.
QImage rotate_clockwise(const QImage& image, int degrees);
// Writes `frames` to `path` in the format named by `ext_lower` (".png", ".jpg", ".jpeg",
// ".bmp", ".tif", ".tiff", ".gif"). Several frames need TIFF or GIF. Throws ImageIoError.
// The file is replaced only when complete; a failure leaves `path` as it was.
// TIFF is lossless: black-and-white 1-bit frames stay 1-bit (CCITT G4), other 1-bit
// frames and palette frames become 8-bit palette, grey stays grey, others become
// RGB or RGBA (LZW). GIF frames that are not palette
// images are quantised to 256 colours (exact when they have no more); pixels with
// alpha below 128 become transparent. GIF has one canvas, the largest frame's size.
void write_frames(const QString& path, const QString& ext_lower, const QList<QImage>& frames);

}  // namespace image_io
