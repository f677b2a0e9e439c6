/*
 * Shows a screen picture in a frameless overlay and lets the user pick a rectangle, which is
 * stored in screen coordinates before the window closes. Free functions hold the geometry: hit
 * tests, dragging, cursors and button placement. The widget keeps two corner points in either
 * order and a drag mode; a press is tried against the buttons, handles, edges and inside, in that
 * order, and moves update the corners. A click timer sits between press and selection so that a
 * double click can capture instead. Painting also records where the buttons are for the next
 * press.
 */
#include "widgets/screenshot_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

// ---- geometry ----

SelectionBox normalizedSelection(QPoint a, QPoint b)
{
    // Points (30, 40) and (10, 90) give x 10, y 40, w 20, h 50; equal points give a box of zero
    // size.
    return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()), std::abs(b.y() - a.y())};
}

std::array<QPoint, 8> handlePoints(const SelectionBox& b)
{
    const int mx = b.x + b.w / 2, my = b.y + b.h / 2;
    // handleAt turns an index in this array into a Handle, so the order here must match the enum:
    // top row, the two sides, then bottom row, each from left to right.
    return {QPoint(b.x, b.y), QPoint(mx, b.y), QPoint(b.right(), b.y), QPoint(b.x, my), QPoint(b.right(), my),
        QPoint(b.x, b.bottom()), QPoint(mx, b.bottom()), QPoint(b.right(), b.bottom())};
}

std::optional<Handle> handleAt(const SelectionBox& box, QPoint p)
{
    const auto points = handlePoints(box);
    for (int i = 0; i < int(points.size()); ++i)
        if (std::abs(p.x() - points[i].x()) <= HIT_TOLERANCE && std::abs(p.y() - points[i].y()) <= HIT_TOLERANCE)
            return Handle(i);
    return std::nullopt;
}

std::optional<Edge> borderAt(const SelectionBox& b, QPoint p)
{
    // The ends of each side are left to the handles. A side shorter than twice EDGE_END_RESERVE
    // has no stretch to grab.
    const bool along_x = b.x + EDGE_END_RESERVE <= p.x() && p.x() <= b.right() - EDGE_END_RESERVE;
    const bool along_y = b.y + EDGE_END_RESERVE <= p.y() && p.y() <= b.bottom() - EDGE_END_RESERVE;
    if (along_x && std::abs(p.y() - b.y) <= HIT_TOLERANCE)
        return Edge::Top;
    if (along_x && std::abs(p.y() - b.bottom()) <= HIT_TOLERANCE)
        return Edge::Bottom;
    if (along_y && std::abs(p.x() - b.x) <= HIT_TOLERANCE)
        return Edge::Left;
    if (along_y && std::abs(p.x() - b.right()) <= HIT_TOLERANCE)
        return Edge::Right;
    return std::nullopt;
}

bool insideSelection(const SelectionBox& b, QPoint p)
{
    if (b.w <= 2 || b.h <= 2)
        return false;
    // Strict by one more pixel: with x 10 and right() 110, the inside runs from 12 to 108.
    return b.x + 1 < p.x() && p.x() < b.right() - 1 && b.y + 1 < p.y() && p.y() < b.bottom() - 1;
}

CornerRect draggedRect(DragMode mode, Handle handle, Edge edge, const CornerRect& start, int dx, int dy)
{
    // The result is not put back in order: a left edge pulled past the right one yields x1 > x2,
    // and the same edge goes on moving. The edge names fit only if start is ordered, which
    // startDrag sees to when a drag begins.
    auto [x1, y1, x2, y2] = start;
    switch (mode) {
    case DragMode::Move:
        x1 += dx, x2 += dx, y1 += dy, y2 += dy;
        break;
    case DragMode::Border:
        switch (edge) {
        case Edge::Top:
            y1 += dy;
            break;
        case Edge::Bottom:
            y2 += dy;
            break;
        case Edge::Left:
            x1 += dx;
            break;
        case Edge::Right:
            x2 += dx;
            break;
        }
        break;
    case DragMode::Handle:
        switch (handle) {
        case Handle::TopLeft:
            x1 += dx, y1 += dy;
            break;
        case Handle::TopMid:
            y1 += dy;
            break;
        case Handle::TopRight:
            x2 += dx, y1 += dy;
            break;
        case Handle::MidLeft:
            x1 += dx;
            break;
        case Handle::MidRight:
            x2 += dx;
            break;
        case Handle::BottomLeft:
            x1 += dx, y2 += dy;
            break;
        case Handle::BottomMid:
            y2 += dy;
            break;
        case Handle::BottomRight:
            x2 += dx, y2 += dy;
            break;
        }
        break;
    case DragMode::None:
        break;
    }
    return {x1, y1, x2, y2};
}

bool isLargeEnough(const CornerRect& r)
{
    // Absolute values, so a rectangle turned inside out by a drag is judged by its size alone.
    return std::abs(r[2] - r[0]) >= MIN_SELECTION && std::abs(r[3] - r[1]) >= MIN_SELECTION;
}

Qt::CursorShape handleCursor(Handle handle)
{
    switch (handle) {
    case Handle::TopLeft:
    case Handle::BottomRight:
        return Qt::SizeFDiagCursor;
    case Handle::TopRight:
    case Handle::BottomLeft:
        return Qt::SizeBDiagCursor;
    case Handle::TopMid:
    case Handle::BottomMid:
        return Qt::SizeVerCursor;
    case Handle::MidLeft:
    case Handle::MidRight:
        break;
    }
    return Qt::SizeHorCursor;
}

Qt::CursorShape edgeCursor(Edge edge)
{
    return edge == Edge::Top || edge == Edge::Bottom ? Qt::SizeVerCursor : Qt::SizeHorCursor;
}

std::optional<Qt::CursorShape> hoverCursor(const std::optional<SelectionBox>& box, QPoint p)
{
    if (!box)
        return std::nullopt;
    const SelectionBox& b = *box;
    if (const auto h = handleAt(b, p))
        return handleCursor(*h);
    if (const auto edge = borderAt(b, p))
        return edgeCursor(*edge);
    auto within = [&](int margin) {
        return b.x - margin <= p.x() && p.x() <= b.right() + margin && b.y - margin <= p.y()
            && p.y() <= b.bottom() + margin;
    };
    if (within(0))
        return Qt::SizeAllCursor;
    // A thin ring just outside, reached only where neither a handle nor an edge was hit.
    if (within(2))
        return Qt::ForbiddenCursor;
    return std::nullopt;
}

CaptureButtons placeCaptureButtons(const SelectionBox& box, QSize overlay)
{
    constexpr int margin = 10, gap = 5;
    constexpr int pair_width = margin + BUTTON_W + gap + BUTTON_W + margin;  // 125
    constexpr int left_of_right_edge = 110;
    // With right() 500 Cancel starts at 390 and OK at 445, ending at 495, 5 short of the box's
    // edge. With right() 100 left would be -10, so on an overlay 1920 wide the pair is centred,
    // with left at 897.
    int left = box.right() - left_of_right_edge;
    int top = box.bottom() + margin;
    if (left < 0 || left + pair_width > overlay.width())
        left = std::max(margin, (overlay.width() - pair_width) / 2);
    // No room below: the pair goes above the box, or to 10 from the top when there is none there
    // either, where it may cover part of the selection.
    if (top + BUTTON_H > overlay.height())
        top = std::max(box.y - (BUTTON_H + margin), margin);
    if (top < margin)
        top = margin;
    return {QRect(left, top, BUTTON_W, BUTTON_H), QRect(left + BUTTON_W + gap, top, BUTTON_W, BUTTON_H)};
}

namespace {

// Button rectangles count their far edges too.
bool inButton(const std::optional<QRect>& r, QPoint p)
{
    return r && r->x() <= p.x() && p.x() <= r->x() + r->width() && r->y() <= p.y() && p.y() <= r->y() + r->height();
}

const QColor kGreen(0, 220, 0);

}  // namespace

// ---- the overlay ----

ScreenshotWindow::ScreenshotWindow(const QPixmap& screen_image, QPoint screen_origin, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_fullPixmap(screen_image),
      m_winOffset(screen_origin)
{
    setFocusPolicy(Qt::StrongFocus);
    // Device-pixel size: with display scaling the overlay reaches past the screen, which
    // is harmless, and the whole image stays reachable.
    setGeometry(QRect(m_winOffset, m_fullPixmap.size()));
    setCursor(Qt::CrossCursor);
    // Moves must arrive with no button held: the hover cursor and a selection begun by a single
    // click depend on them.
    setMouseTracking(true);

    m_clickTimer = new QTimer(this);
    m_clickTimer->setSingleShot(true);
    m_clickTimer->setInterval(CLICK_DELAY_MS);
    connect(m_clickTimer, &QTimer::timeout, this, &ScreenshotWindow::processPendingClick);
}

ScreenshotWindow::~ScreenshotWindow() = default;

std::optional<SelectionBox> ScreenshotWindow::selectionBox() const
{
    if (!hasSelection())
        return std::nullopt;
    return normalizedSelection(*m_startPos, *m_endPos);
}

void ScreenshotWindow::doCapture()
{
    // Once closed has been sent, a late key or second click must not change the result.
    if (m_closedEmitted)
        return;
    const auto box = selectionBox();
    if (!box || box->w < MIN_SELECTION || box->h < MIN_SELECTION) {
        cancelCapture();
        return;
    }
    // Overlay to screen coordinates, stored as two corners: a box at 10, 20 of 100 by 50 on an
    // overlay at 1920, 0 gives 1930, 20, 2030, 70. It must be set before close(), as closeEvent
    // sends the signal during that call.
    const QPoint at = pos();
    m_captureRect = CaptureRect{box->x + at.x(), box->y + at.y(), box->right() + at.x(), box->bottom() + at.y()};
    close();
}

void ScreenshotWindow::cancelCapture()
{
    if (m_closedEmitted)
        return;
    m_captureRect.reset();
    close();
}

void ScreenshotWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    m_clickTimer->stop();
    // The flag goes up before the signal, so a receiver that calls close() again causes no second
    // one.
    if (!m_closedEmitted) {
        m_closedEmitted = true;
        emit closed();
    }
}

void ScreenshotWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

// Needs an existing selection, as the box is read unchecked. With start (100, 80) and end (20, 30)
// the left edge belongs to the end point; after ordering it is x1, the one draggedRect moves for
// Edge::Left.
void ScreenshotWindow::startDrag(DragMode mode, QPoint press)
{
    // In order first, so that the grabbed part is the one that moves.
    const SelectionBox box = *selectionBox();
    m_startPos = QPoint(box.x, box.y);
    m_endPos = QPoint(box.right(), box.bottom());
    m_dragMode = mode;
    m_dragStartPos = press;
    m_dragStartRect = {m_startPos->x(), m_startPos->y(), m_endPos->x(), m_endPos->y()};
    update();
}

void ScreenshotWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    // Buttons come first because placeCaptureButtons may put them over the box. Their rectangles
    // are those of the last paint.
    if (inButton(m_btnCancel, p)) {
        cancelCapture();
        return;
    }
    if (inButton(m_btnOk, p)) {
        doCapture();
        return;
    }
    if (const auto box = selectionBox()) {
        if (const auto h = handleAt(*box, p)) {
            m_draggingHandle = h;
            startDrag(DragMode::Handle, p);
            return;
        }
        if (const auto edge = borderAt(*box, p)) {
            m_draggingEdge = *edge;
            startDrag(DragMode::Border, p);
            return;
        }
        if (insideSelection(*box, p)) {
            startDrag(DragMode::Move, p);
            return;
        }
        // A press outside the box keeps the old selection unless the pointer moves before the
        // timer fires; then mouseMoveEvent can start a new one here.
        m_pendingClick = p;
        if (!m_clickTimer->isActive())
            m_clickTimer->start();
        return;
    }
    if (m_selectionCompleted)
        return;
    m_pendingClick = p;
    // Waits CLICK_DELAY_MS so that a second click can still become a double click, which stops the
    // timer.
    m_clickTimer->start();
}

void ScreenshotWindow::processPendingClick()
{
    if (m_pendingClick && !hasSelection()) {
        // A single click: the selection starts here and its end follows the pointer.
        m_startPos = m_endPos = *m_pendingClick;
        m_isMouseDown = true;
    }
    m_pendingClick.reset();
    update();
}

void ScreenshotWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!isVisible() || event->buttons() == Qt::RightButton)
        return;
    const QPoint p = event->position().toPoint();

    if (m_dragMode != DragMode::None) {
        const int dx = p.x() - m_dragStartPos.x(), dy = p.y() - m_dragStartPos.y();
        const CornerRect wanted = draggedRect(
            m_dragMode, m_draggingHandle.value_or(Handle::TopLeft), m_draggingEdge, m_dragStartRect, dx, dy);
        // A rectangle that is too small is refused whole and the last one stays.
        if (isLargeEnough(wanted)) {
            m_startPos = QPoint(wanted[0], wanted[1]);
            m_endPos = QPoint(wanted[2], wanted[3]);
            update();
        }
        m_dragStartPos = p;
        m_dragStartRect = {m_startPos->x(), m_startPos->y(), m_endPos->x(), m_endPos->y()};
        setDragCursor();
        return;
    }

    // Moving before the timer fires settles that this is a drag, not a click; the start is the
    // press point, not the present one.
    if (m_pendingClick && !m_isMouseDown) {
        m_startPos = m_endPos = *m_pendingClick;
        m_isMouseDown = true;
        m_pendingClick.reset();
        m_clickTimer->stop();
    }
    if (m_isMouseDown) {
        m_endPos = p;
        update();
    }
    updateHoverCursor(p);
}

void ScreenshotWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isVisible() || event->button() == Qt::RightButton || m_selectionCompleted)
        return;
    if (m_dragMode != DragMode::None) {
        m_dragMode = DragMode::None;
        m_draggingHandle.reset();
        m_dragStartPos = QPoint();
        m_dragStartRect = {};
        update();
        return;
    }
    if (m_isMouseDown) {
        m_isMouseDown = false;
        m_endPos = event->position().toPoint();
        update();
    }
}

void ScreenshotWindow::mouseDoubleClickEvent(QMouseEvent*)
{
    m_clickTimer->stop();
    m_pendingClick.reset();
    m_isMouseDown = false;
    // Keeps the release that follows a double click from changing the selection.
    m_selectionCompleted = true;
    doCapture();
}

void ScreenshotWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        cancelCapture();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        doCapture();
        break;
    default:
        break;
    }
}

void ScreenshotWindow::applyCursor(std::optional<Qt::CursorShape> shape)
{
    if (shape)
        setCursor(*shape);
    else
        unsetCursor();
}

void ScreenshotWindow::updateHoverCursor(QPoint p)
{
    applyCursor(hoverCursor(selectionBox(), p));
}

void ScreenshotWindow::setDragCursor()
{
    switch (m_dragMode) {
    case DragMode::Move:
        setCursor(Qt::SizeAllCursor);
        break;
    case DragMode::Border:
        setCursor(edgeCursor(m_draggingEdge));
        break;
    case DragMode::Handle:
        if (m_draggingHandle)
            setCursor(handleCursor(*m_draggingHandle));
        break;
    case DragMode::None:
        break;
    }
}

void ScreenshotWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_fullPixmap.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.drawPixmap(0, 0, m_fullPixmap);

    const auto selected = selectionBox();
    if (!selected || selected->w < 1 || selected->h < 1)
        return;
    const SelectionBox& b = *selected;
    const int W = width(), H = height();

    const QColor shade(0, 0, 0, 100);
    // Four pieces that do not overlap, since shading twice would come out darker: full-width
    // strips above and below, and side pieces only as tall as the box.
    painter.fillRect(QRect(0, 0, W, b.y), shade);
    painter.fillRect(QRect(0, b.y, b.x, b.h), shade);
    painter.fillRect(QRect(b.right(), b.y, W - b.right(), b.h), shade);
    painter.fillRect(QRect(0, b.bottom(), W, H - b.bottom()), shade);

    painter.setPen(QPen(kGreen, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(b.x, b.y, b.w, b.h));

    painter.setPen(QPen(kGreen, 1));
    painter.setBrush(kGreen);
    for (const QPoint& h : handlePoints(b))
        painter.drawRect(QRect(h.x() - 4, h.y() - 4, 8, 8));

    // Placed anew for each painted selection and kept for mousePressEvent, so a press is tested
    // against what was drawn.
    const CaptureButtons buttons = placeCaptureButtons(b, size());
    m_btnCancel = buttons.cancel;
    m_btnOk = buttons.ok;
    painter.setPen(Qt::NoPen);
    painter.fillRect(buttons.cancel, QColor(80, 80, 80));
    painter.fillRect(buttons.ok, QColor(0, 180, 0));
    painter.setPen(Qt::white);
    painter.drawText(buttons.cancel, Qt::AlignCenter, QStringLiteral("X"));
    painter.drawText(buttons.ok, Qt::AlignCenter, QStringLiteral("OK"));
}
