#pragma once
// The page side of the window: the page toolbar above the viewer.
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class PdfViewer;

class PagePanel : public QWidget {
    Q_OBJECT
public:
    explicit PagePanel(QWidget* parent = nullptr);

    PdfViewer* viewer() const { return m_viewer; }
    // "第 n / count 页", n counted from 1.
    void showPage(int page, int pageCount);
    QString pageText() const;
    // A widget placed at the toolbar's right end (the update notice).
    void addTrailingWidget(QWidget* widget);
    // Where the notices about saved rotations appear.
    QWidget* saveButton() const;

signals:
    void previousPageRequested();
    void nextPageRequested();
    void zoomInRequested();
    void zoomOutRequested();
    void fitWidthRequested();
    void rotateLeftRequested();
    void rotateRightRequested();
    void saveRotatedRequested();
    void screenshotRequested();

private:
    QHBoxLayout* m_bar = nullptr;
    QLabel* m_pageLabel = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_screenshotButton = nullptr;
    PdfViewer* m_viewer = nullptr;
};
