#include "widgets/screenshot_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

// ---- geometry ----

SelectionBox normalized_selection(QPoint a, QPoint b)
{
    return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()), std::abs(b.y() - a.y())};
}

std::array<QPoint, 8> handle_points(const SelectionBox& b)
{
    const int mx = b.x + b.w / 2, my = b.y + b.h / 2;
    return {QPoint(b.x, b.y),       QPoint(mx, b.y),         QPoint(b.right(), b.y),
            QPoint(b.x, my),        QPoint(b.right(), my),   QPoint(b.x, b.bottom()),
            QPoint(mx, b.bottom()), QPoint(b.right(), b.bottom())};
}

int handle_at(const SelectionBox& box, QPoint p)
{
    const auto points = handle_points(box);
    for (int i = 0; i < int(points.size()); ++i)
        if (std::abs(p.x() - points[i].x()) <= HIT_TOLERANCE && std::abs(p.y() - points[i].y()) <= HIT_TOLERANCE)
            return i;
    return -1;
}

std::optional<Edge> border_at(const SelectionBox& b, QPoint p)
{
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

bool inside_selection(const SelectionBox& b, QPoint p)
{
    if (b.w <= 2 || b.h <= 2)
        return false;
    return b.x + 1 < p.x() && p.x() < b.right() - 1 && b.y + 1 < p.y() && p.y() < b.bottom() - 1;
}

CornerRect dragged_rect(DragMode mode, int handle, Edge edge, const CornerRect& start, int dx, int dy)
{
    auto [x1, y1, x2, y2] = start;
    switch (mode) {
    case DragMode::Move:
        x1 += dx, x2 += dx, y1 += dy, y2 += dy;
        break;
    case DragMode::Border:
        switch (edge) {
        case Edge::Top: y1 += dy; break;
        case Edge::Bottom: y2 += dy; break;
        case Edge::Left: x1 += dx; break;
        case Edge::Right: x2 += dx; break;
        }
        break;
    case DragMode::Handle:
        switch (handle) {
        case HANDLE_TOPLEFT: x1 += dx, y1 += dy; break;
        case HANDLE_TOPMID: y1 += dy; break;
        case HANDLE_TOPRIGHT: x2 += dx, y1 += dy; break;
        case HANDLE_MIDLEFT: x1 += dx; break;
        case HANDLE_MIDRIGHT: x2 += dx; break;
        case HANDLE_BOTTOMLEFT: x1 += dx, y2 += dy; break;
        case HANDLE_BOTTOMMID: y2 += dy; break;
        case HANDLE_BOTTOMRIGHT: x2 += dx, y2 += dy; break;
        default: break;
        }
        break;
    case DragMode::None:
        break;
    }
    return {x1, y1, x2, y2};
}

bool is_large_enough(const CornerRect& r)
{
    return std::abs(r[2] - r[0]) >= MIN_SELECTION && std::abs(r[3] - r[1]) >= MIN_SELECTION;
}

Qt::CursorShape handle_cursor(int handle)
{
    switch (handle) {
    case HANDLE_TOPLEFT:
    case HANDLE_BOTTOMRIGHT: return Qt::SizeFDiagCursor;
    case HANDLE_TOPRIGHT:
    case HANDLE_BOTTOMLEFT: return Qt::SizeBDiagCursor;
    case HANDLE_TOPMID:
    case HANDLE_BOTTOMMID: return Qt::SizeVerCursor;
    default: return Qt::SizeHorCursor;
    }
}

Qt::CursorShape edge_cursor(Edge edge)
{
    return edge == Edge::Top || edge == Edge::Bottom ? Qt::SizeVerCursor : Qt::SizeHorCursor;
}

std::optional<Qt::CursorShape> hover_cursor(const std::optional<SelectionBox>& box, QPoint p)
{
    if (!box)
        return std::nullopt;
    const SelectionBox& b = *box;
    if (const int h = handle_at(b, p); h >= 0)
        return handle_cursor(h);
    if (const auto edge = border_at(b, p))
        return edge_cursor(*edge);
    auto within = [&](int margin) {
        return b.x - margin <= p.x() && p.x() <= b.right() + margin && b.y - margin <= p.y() && p.y() <= b.bottom() + margin;
    };
    if (within(0))
        return Qt::SizeAllCursor;
    if (within(2))
        return Qt::ForbiddenCursor;
    return std::nullopt;
}

CaptureButtons place_capture_buttons(const SelectionBox& box, QSize overlay)
{
    constexpr int margin = 10, gap = 5;
    constexpr int pair_width = margin + BUTTON_W + gap + BUTTON_W + margin;  // 125
    constexpr int left_of_right_edge = 110;
    int left = box.right() - left_of_right_edge;
    int top = box.bottom() + margin;
    if (left < 0 || left + pair_width > overlay.width())
        left = std::max(margin, (overlay.width() - pair_width) / 2);
    if (top + BUTTON_H > overlay.height())
        top = std::max(box.y - (BUTTON_H + margin), margin);
    if (top < margin)
        top = margin;
    return {QRect(left, top, BUTTON_W, BUTTON_H), QRect(left + BUTTON_W + gap, top, BUTTON_W, BUTTON_H)};
}

namespace {

// Button rectangles count their far edges too.
bool in_button(const std::optional<QRect>& r, QPoint p)
{
    return r && r->x() <= p.x() && p.x() <= r->x() + r->width() && r->y() <= p.y() && p.y() <= r->y() + r->height();
}

const QColor kGreen(0, 220, 0);

}  // namespace

// ---- the overlay ----

ScreenshotWindow::ScreenshotWindow(const QPixmap& screen_image, QPoint screen_origin, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      full_pixmap(screen_image),
      win_offset(screen_origin)
{
    setFocusPolicy(Qt::StrongFocus);
    // Device-pixel size: with display scaling the overlay reaches past the screen, which
    // is harmless, and the whole image stays reachable.
    setGeometry(QRect(win_offset, full_pixmap.size()));
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);

    _click_timer = new QTimer(this);
    _click_timer->setSingleShot(true);
    _click_timer->setInterval(CLICK_DELAY_MS);
    connect(_click_timer, &QTimer::timeout, this, &ScreenshotWindow::_process_pending_click);
}

ScreenshotWindow::~ScreenshotWindow() = default;

std::optional<SelectionBox> ScreenshotWindow::selection_box() const
{
    if (!has_selection())
        return std::nullopt;
    return normalized_selection(*start_pos, *end_pos);
}

void ScreenshotWindow::do_capture()
{
    if (_closed_emitted)
        return;
    const auto box = selection_box();
    if (!box || box->w < MIN_SELECTION || box->h < MIN_SELECTION) {
        cancel_capture();
        return;
    }
    const QPoint at = pos();
    capture_rect = CaptureRect{box->x + at.x(), box->y + at.y(), box->right() + at.x(), box->bottom() + at.y()};
    close();
}

void ScreenshotWindow::cancel_capture()
{
    if (_closed_emitted)
        return;
    capture_rect.reset();
    close();
}

void ScreenshotWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    _click_timer->stop();
    if (!_closed_emitted) {
        _closed_emitted = true;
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

void ScreenshotWindow::_start_drag(DragMode mode, QPoint press)
{
    // In order first, so that the grabbed part is the one that moves.
    const SelectionBox box = *selection_box();
    start_pos = QPoint(box.x, box.y);
    end_pos = QPoint(box.right(), box.bottom());
    _drag_mode = mode;
    _drag_start_pos = press;
    _drag_start_rect = {start_pos->x(), start_pos->y(), end_pos->x(), end_pos->y()};
    update();
}

void ScreenshotWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    if (in_button(_btn_cancel, p)) {
        cancel_capture();
        return;
    }
    if (in_button(_btn_ok, p)) {
        do_capture();
        return;
    }
    if (const auto box = selection_box()) {
        if (const int h = handle_at(*box, p); h >= 0) {
            _dragging_handle = h;
            _start_drag(DragMode::Handle, p);
            return;
        }
        if (const auto edge = border_at(*box, p)) {
            _dragging_edge = *edge;
            _start_drag(DragMode::Border, p);
            return;
        }
        if (inside_selection(*box, p)) {
            _start_drag(DragMode::Move, p);
            return;
        }
        _pending_click = p;
        if (!_click_timer->isActive())
            _click_timer->start();
        return;
    }
    if (_selection_completed)
        return;
    _pending_click = p;
    _click_timer->start();
}

void ScreenshotWindow::_process_pending_click()
{
    if (_pending_click && !has_selection()) {
        // A single click: the selection starts here and its end follows the pointer.
        start_pos = end_pos = *_pending_click;
        is_mouse_down = true;
    }
    _pending_click.reset();
    update();
}

void ScreenshotWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!isVisible() || event->buttons() == Qt::RightButton)
        return;
    const QPoint p = event->position().toPoint();

    if (_drag_mode != DragMode::None) {
        const int dx = p.x() - _drag_start_pos.x(), dy = p.y() - _drag_start_pos.y();
        const CornerRect wanted = dragged_rect(_drag_mode, _dragging_handle, _dragging_edge, _drag_start_rect, dx, dy);
        if (is_large_enough(wanted)) {
            start_pos = QPoint(wanted[0], wanted[1]);
            end_pos = QPoint(wanted[2], wanted[3]);
            update();
        }
        _drag_start_pos = p;
        _drag_start_rect = {start_pos->x(), start_pos->y(), end_pos->x(), end_pos->y()};
        _set_drag_cursor();
        return;
    }

    if (_pending_click && !is_mouse_down) {
        start_pos = end_pos = *_pending_click;
        is_mouse_down = true;
        _pending_click.reset();
        _click_timer->stop();
    }
    if (is_mouse_down) {
        end_pos = p;
        update();
    }
    _update_hover_cursor(p);
}

void ScreenshotWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isVisible() || event->button() == Qt::RightButton || _selection_completed)
        return;
    if (_drag_mode != DragMode::None) {
        _drag_mode = DragMode::None;
        _dragging_handle = -1;
        _drag_start_pos = QPoint();
        _drag_start_rect = {};
        update();
        return;
    }
    if (is_mouse_down) {
        is_mouse_down = false;
        end_pos = event->position().toPoint();
        update();
    }
}

void ScreenshotWindow::mouseDoubleClickEvent(QMouseEvent*)
{
    _click_timer->stop();
    _pending_click.reset();
    is_mouse_down = false;
    _selection_completed = true;
    do_capture();
}

void ScreenshotWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        cancel_capture();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        do_capture();
        break;
    default:
        break;
    }
}

void ScreenshotWindow::_apply_cursor(std::optional<Qt::CursorShape> shape)
{
    if (shape)
        setCursor(*shape);
    else
        unsetCursor();
}

void ScreenshotWindow::_update_hover_cursor(QPoint p)
{
    _apply_cursor(hover_cursor(selection_box(), p));
}

void ScreenshotWindow::_set_drag_cursor()
{
    switch (_drag_mode) {
    case DragMode::Move: setCursor(Qt::SizeAllCursor); break;
    case DragMode::Border: setCursor(edge_cursor(_dragging_edge)); break;
    case DragMode::Handle: setCursor(handle_cursor(_dragging_handle)); break;
    case DragMode::None: break;
    }
}

void ScreenshotWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (full_pixmap.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.drawPixmap(0, 0, full_pixmap);

    const auto selected = selection_box();
    if (!selected || selected->w < 1 || selected->h < 1)
        return;
    const SelectionBox& b = *selected;
    const int W = width(), H = height();

    const QColor shade(0, 0, 0, 100);
    painter.fillRect(QRect(0, 0, W, b.y), shade);
    painter.fillRect(QRect(0, b.y, b.x, b.h), shade);
    painter.fillRect(QRect(b.right(), b.y, W - b.right(), b.h), shade);
    painter.fillRect(QRect(0, b.bottom(), W, H - b.bottom()), shade);

    painter.setPen(QPen(kGreen, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(b.x, b.y, b.w, b.h));

    painter.setPen(QPen(kGreen, 1));
    painter.setBrush(kGreen);
    for (const QPoint& h : handle_points(b))
        painter.drawRect(QRect(h.x() - 4, h.y() - 4, 8, 8));

    const CaptureButtons buttons = place_capture_buttons(b, size());
    _btn_cancel = buttons.cancel;
    _btn_ok = buttons.ok;
    painter.setPen(Qt::NoPen);
    painter.fillRect(buttons.cancel, QColor(80, 80, 80));
    painter.fillRect(buttons.ok, QColor(0, 180, 0));
    painter.setPen(Qt::white);
    painter.drawText(buttons.cancel, Qt::AlignCenter, QStringLiteral("X"));
    painter.drawText(buttons.ok, Qt::AlignCenter, QStringLiteral("OK"));
}
