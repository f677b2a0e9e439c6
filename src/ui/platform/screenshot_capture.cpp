/*
 * Grabs the first screen, converts a marked rectangle from logical to device pixels, and flattens
 * the different shapes of an OCR answer into a list of texts. The functions share no state. The
 * origin returned with the grab is what captureCropRect needs to place the rectangle in the image,
 * and captureAnswerFrom builds the form that captureOcrTexts reads.
 */
#include "platform/screenshot_capture.h"

#include "ocr/ocr_engine.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <stdexcept>

ScreenGrab grabPrimaryScreen()
{
    // value(0) gives a null pointer on an empty list, which the check below turns into an
    // exception.
    QScreen* screen = QGuiApplication::screens().value(0);
    if (!screen)
        throw std::runtime_error("没有可用的屏幕");
    QPixmap pixmap = screen->grabWindow(0);
    if (pixmap.isNull())
        throw std::runtime_error("屏幕图像为空");
    // The ratio that makes the image cover the screen one to one, whatever the platform set.
    const QRect geometry = screen->geometry();
    // An image 2880 pixels wide on a screen 1920 wide gets the ratio 1.5. A zero width is skipped
    // because it would divide by zero.
    if (geometry.width() > 0)
        pixmap.setDevicePixelRatio(double(pixmap.width()) / geometry.width());
    return {pixmap, geometry.topLeft()};
}

QRect captureCropRect(const CaptureRect& capture, QPoint screen_origin, QSize image_px, QSize screen_logical)
{
    // An empty screen size falls back to a scale of 1 instead of dividing by zero.
    const double sx = screen_logical.width() > 0 ? double(image_px.width()) / screen_logical.width() : 1.0;
    const double sy = screen_logical.height() > 0 ? double(image_px.height()) / screen_logical.height() : 1.0;
    // The image holds this screen only: corners relative to its origin, then to device pixels.
    const int x1 = int((capture.left - screen_origin.x()) * sx);
    const int y1 = int((capture.top - screen_origin.y()) * sy);
    const int x2 = int((capture.right - screen_origin.x()) * sx);
    const int y2 = int((capture.bottom - screen_origin.y()) * sy);
    // The size is the difference of the truncated corners, not a scaled width. With origin 100,
    // scale 1.5, left 101 and right 200, x1 is 1, x2 is 150 and the width 149, while scaling the
    // width of 99 would give 148.
    return QRect(x1, y1, x2 - x1, y2 - y1);
}

namespace {

QVariant textLine(const QString& text)
{
    // The empty first element fills the place of the box, so the text lands at index 1, where
    // captureOcrTexts looks for it.
    return QVariantList{QVariant(), text};
}

bool isSequence(const QVariant& v)
{
    const int type = v.typeId();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

bool isMapping(const QVariant& v)
{
    const int type = v.typeId();
    return type == QMetaType::QVariantMap || type == QMetaType::QVariantHash;
}

}  // namespace

QStringList captureOcrTexts(const std::optional<CaptureOcrAnswer>& answer)
{
    if (!answer)
        return {};
    const bool pair = answer->pairLines.has_value();
    const QList<QStringList>& words = answer->wordResults;

    // The answer as lines: the pair's own, else one per word result, else one per line text.
    QVariantList lines;
    // A pair that is set wins even when it holds no lines; the result is then empty and the word
    // results are not consulted.
    if (pair) {
        lines = *answer->pairLines;
    } else if (!words.isEmpty()) {
        for (const QStringList& w : words)
            if (w.size() >= 2 && !w.first().isEmpty())
                lines.append(textLine(w.first()));
    } else {
        for (const QString& t : answer->lineTexts)
            lines.append(textLine(t));
    }

    QStringList texts;
    for (const QVariant& line : lines) {
        QString text;
        if (isSequence(line)) {
            // toList() also converts a QStringList, so both sequence types are read the same way.
            const QVariantList items = line.toList();
            if (items.size() >= 2)
                text = items.at(1).toString();
        } else if (isMapping(line)) {
            const QString key = QStringLiteral("text");
            text = (line.typeId() == QMetaType::QVariantHash ? line.toHash().value(key) : line.toMap().value(key))
                       .toString();
        }
        // Equal lines are all kept; only the word pass below skips texts already present.
        if (!text.isEmpty())
            texts.append(text);
    }

    // Word results that did not make a line of their own (a single element) still count.
    if (!pair)
        for (const QStringList& w : words)
            if (!w.isEmpty() && !w.first().isEmpty() && !texts.contains(w.first()))
                texts.append(w.first());
    return texts;
}

CaptureOcrAnswer captureAnswerFrom(const OcrResult& result)
{
    CaptureOcrAnswer answer;
    // The pair stays unset and the word results empty, so captureOcrTexts takes its line-text
    // branch.
    for (const OcrBox& box : result.boxes)
        answer.lineTexts.append(box.text);
    return answer;
}

QString screenshotCapturePath()
{
    return QDir::home().filePath(QStringLiteral("screenshot_capture.png"));
}
