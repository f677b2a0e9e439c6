#include "widgets/feature_line_edit.h"

#include "widgets/common_ui.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <algorithm>
#include <cmath>

namespace {

bool only_wildcards(const QString& text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == QLatin1Char('*'); });
}

}  // namespace

FeatureLineEdit::FeatureLineEdit(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &FeatureLineEdit::on_text_changed);
}

FeatureLineEdit::~FeatureLineEdit()
{
    hide_tip();
}

void FeatureLineEdit::keyPressEvent(QKeyEvent* event)
{
    // A rule made of wildcards only would match anything: refuse it from the keyboard.
    const QString before = text();
    const int cursor = cursorPosition();
    QLineEdit::keyPressEvent(event);
    const QString after = text();
    if (after != before && only_wildcards(after)) {
        setText(before);
        setCursorPosition(cursor);
    }
}

void FeatureLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    show_lineedit_chinese_menu(this, event->pos());
    event->accept();
}

bool FeatureLineEdit::text_overflows() const
{
    return !text().isEmpty() && fontMetrics().horizontalAdvance(text()) > width() - 10;
}

QPoint FeatureLineEdit::tip_position() const
{
    const int text_width = fontMetrics().horizontalAdvance(text());
    const int tip_width = std::min(text_width + 20, 300);
    const QPoint top_left = mapToGlobal(QPoint(0, 0));
    const int x = top_left.x() + static_cast<int>(std::floor((width() - tip_width) / 2.0));
    return {x, top_left.y() - 35};
}

void FeatureLineEdit::show_tip()
{
    hide_tip();
    if (!text_overflows())
        return;
    auto* tip = new QLabel(text(), this, Qt::ToolTip);
    tip->setAttribute(Qt::WA_TransparentForMouseEvents);
    tip->setStyleSheet(QStringLiteral("QLabel { background-color: #d4edda; color: #155724; border: 1px solid #c3e6cb;"
                                      " padding: 4px 8px; border-radius: 4px; font-size: 12px; }"));
    tip->adjustSize();
    tip->move(tip_position());
    tip->show();
    _tip = tip;
}

void FeatureLineEdit::hide_tip()
{
    if (_tip) {
        _tip->hide();
        delete _tip.data();
    }
}

void FeatureLineEdit::on_text_changed()
{
    // Text set while the user is elsewhere (start-up restore) raises no tip: nothing would hide it.
    if (isVisible() && (hasFocus() || underMouse()))
        show_tip();
    else
        hide_tip();
}

void FeatureLineEdit::enterEvent(QEnterEvent* event)
{
    QLineEdit::enterEvent(event);
    show_tip();
}

void FeatureLineEdit::leaveEvent(QEvent* event)
{
    QLineEdit::leaveEvent(event);
    hide_tip();
}

void FeatureLineEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    show_tip();
}

void FeatureLineEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    hide_tip();
}

void FeatureLineEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    if (underMouse())
        show_tip();
}
