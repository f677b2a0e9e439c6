#pragma once
// "截图": hides the window, grabs the primary screen, lets the user mark a part of it on
// the overlay, saves that part and reads it by OCR. The window hides and comes back, shows
// the saved image and puts the lines into the preview on the signals.
#include "platform/screenshot_capture.h"

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <functional>

class OcrService;
class ScreenshotWindow;

class CaptureController : public QObject {
    Q_OBJECT
public:
    // Reads captures with `ocr`'s shared engine.
    explicit CaptureController(OcrService& ocr, QObject* parent = nullptr);

    // What grabs the screen: the primary screen (grabPrimaryScreen) unless replaced (tests
    // feed a fixed image through it).
    void setScreenGrab(std::function<ScreenGrab()> grab);

    // Starts a capture: the window clears and hides, the screen is grabbed once it has gone.
    void start();
    // Reads the lines of a saved capture; `textsRead` or `nothingRead` follows, or `failed`
    // when the engine is missing or fails.
    void readText(const QString& path);

    // The overlay while the user marks the part to keep.
    ScreenshotWindow* overlay() const;
    // The grabbed screen, held from the grab until the overlay closes.
    const QPixmap& screenPixmap() const { return m_screenPixmap; }
    // The last saved capture.
    const QString& imagePath() const { return m_imagePath; }

signals:
    // A capture begins: the regions and the preview of the page shown go.
    void started();
    void windowHideRequested();
    // Show, raise and activate the window again.
    void windowRestoreRequested();
    // The grab, the save or the reading failed: a whole sentence for the user. The window is
    // back already.
    void failed(const QString& message);
    // The marked part is saved as this image file, to be shown as the open document.
    void captureSaved(const QString& path);
    void textsRead(const QStringList& texts);
    void nothingRead();

private:
    void grabAndShowOverlay();
    void onOverlayClosed();
    // The marked part was written as `path`, or failed with `error`.
    void onCaptureWritten(const QString& path, const QString& error);
    void onTextRead(const QStringList& texts, const QString& error);

    OcrService& m_ocr;
    std::function<ScreenGrab()> m_grab = grabPrimaryScreen;
    QPointer<ScreenshotWindow> m_overlay;
    QPixmap m_screenPixmap;
    QString m_imagePath;
    QThreadPool m_pool;  // last, so that it waits for its writing and reading before the rest goes
};
