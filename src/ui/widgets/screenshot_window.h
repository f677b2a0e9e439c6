#pragma once
// The full-screen overlay on which the user marks the part of the screen to read.
// It knows nothing of OCR or documents: its one result is `capture_rect`.
#include "platform/capture_rect.h"

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <array>
#include <optional>

class QTimer;

// ---- geometry of the overlay, free of widgets ----

// A selection put in order: left, top, width, height (right = x + w, bottom = y + h).
struct SelectionBox {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    int right() const { return x + w; }
    int bottom() const { return y + h; }
    bool operator==(const SelectionBox&) const = default;
};

// The box spanned by two corners given in any order.
SelectionBox normalizedSelection(QPoint a, QPoint b);

// The eight handles, in the order of handlePoints.
enum class Handle { TopLeft, TopMid, TopRight, MidLeft, MidRight, BottomLeft, BottomMid, BottomRight };

enum class Edge { Top, Bottom, Left, Right };

// Pointer distance (both directions) within which a handle or border is hit.
inline constexpr int HIT_TOLERANCE = 8;
// Pixels at each end of an edge that belong to the corner handles.
inline constexpr int EDGE_END_RESERVE = 15;
// A selection must keep at least this size, in both directions.
inline constexpr int MIN_SELECTION = 2;
inline constexpr int CLICK_DELAY_MS = 300;

// The eight handle points, in handle order.
std::array<QPoint, 8> handlePoints(const SelectionBox& box);
// The first handle within HIT_TOLERANCE of `p`, or nothing.
std::optional<Handle> handleAt(const SelectionBox& box, QPoint p);
// The border under `p` (tested top, bottom, left, right), or nothing.
std::optional<Edge> borderAt(const SelectionBox& box, QPoint p);
// Strictly inside, one pixel in from the outline; never for boxes of 2 pixels or less.
bool insideSelection(const SelectionBox& box, QPoint p);

// Corner values x1, y1, x2, y2 of a selection.
using CornerRect = std::array<int, 4>;

enum class DragMode { None, Move, Border, Handle };

// The selection a drag step asks for: `start` moved by (dx, dy) in the dragged part
// (`handle` for DragMode::Handle, `edge` for DragMode::Border).
CornerRect draggedRect(DragMode mode, Handle handle, Edge edge, const CornerRect& start, int dx, int dy);
// At least MIN_SELECTION wide and high.
bool isLargeEnough(const CornerRect& r);

// Cursor over the selection; nothing means the overlay's own setting is removed.
std::optional<Qt::CursorShape> hoverCursor(const std::optional<SelectionBox>& box, QPoint p);
Qt::CursorShape handleCursor(Handle handle);
Qt::CursorShape edgeCursor(Edge edge);

// Where the X and OK buttons go for a selection on an overlay of `overlay` size.
struct CaptureButtons {
    QRect cancel;
    QRect ok;
};
inline constexpr int BUTTON_W = 50;
inline constexpr int BUTTON_H = 30;
CaptureButtons placeCaptureButtons(const SelectionBox& box, QSize overlay);

// ---- the overlay ----

class ScreenshotWindow : public QWidget {
    Q_OBJECT
public:
    // `screen_image`: the grabbed screen in device pixels, its device pixel ratio set
    // so that it covers the screen one to one. `screen_origin`: where to place the overlay.
    ScreenshotWindow(const QPixmap& screen_image, QPoint screen_origin, QWidget* parent = nullptr);
    ~ScreenshotWindow() override;

    void doCapture();
    void cancelCapture();

    // The selection as the user drags it, in overlay coordinates.
    const std::optional<QPoint>& startPos() const { return m_startPos; }
    const std::optional<QPoint>& endPos() const { return m_endPos; }
    bool isMouseDown() const { return m_isMouseDown; }
    DragMode dragMode() const { return m_dragMode; }
    std::optional<Handle> draggingHandle() const { return m_draggingHandle; }
    Edge draggingEdge() const { return m_draggingEdge; }
    // A click waiting to be told from a double click.
    const std::optional<QPoint>& pendingClick() const { return m_pendingClick; }
    // The cancel and OK buttons under a finished selection.
    const std::optional<QRect>& cancelButtonRect() const { return m_btnCancel; }
    const std::optional<QRect>& okButtonRect() const { return m_btnOk; }
    // Null after a cancel, and until the overlay finishes.
    const std::optional<CaptureRect>& captureRect() const { return m_captureRect; }
    QPoint winOffset() const { return m_winOffset; }

    bool hasSelection() const { return m_startPos && m_endPos; }
    std::optional<SelectionBox> selectionBox() const;

signals:
    // Every close, by whatever means; emitted once.
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPixmap m_fullPixmap;
    QPoint m_winOffset;
    std::optional<QPoint> m_startPos;
    std::optional<QPoint> m_endPos;
    bool m_isMouseDown = false;
    DragMode m_dragMode = DragMode::None;
    std::optional<Handle> m_draggingHandle;  // during a handle drag
    Edge m_draggingEdge = Edge::Top;  // during a border drag
    QPoint m_dragStartPos;
    CornerRect m_dragStartRect{};
    std::optional<QPoint> m_pendingClick;
    QTimer* m_clickTimer = nullptr;
    bool m_selectionCompleted = false;
    std::optional<QRect> m_btnCancel;
    std::optional<QRect> m_btnOk;
    std::optional<CaptureRect> m_captureRect;

    void processPendingClick();
    void startDrag(DragMode mode, QPoint press);
    void setDragCursor();
    void updateHoverCursor(QPoint p);
    void applyCursor(std::optional<Qt::CursorShape> shape);

    bool m_closedEmitted = false;
};
