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

// An image file opened for reading frames. Throws ImageIoError when it cannot be read.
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
private:
    QString path_;
    int frame_count_ = 0;
};

// Frame as 8-bit RGB.
QImage to_rgb(const QImage& image);
// Clockwise quarter turns with the canvas enlarged; exact pixels, pixel format kept
// (a palette image stays a palette image). `degrees` is a multiple of 90.
QImage rotate_clockwise(const QImage& image, int degrees);
// Writes `frames` to `path` in the format named by `ext_lower` (".png", ".jpg", ".jpeg",
// ".bmp", ".tif", ".tiff", ".gif"). Several frames need TIFF or GIF. Throws ImageIoError.
void write_frames(const QString& path, const QString& ext_lower, const QList<QImage>& frames);

}  // namespace image_io
