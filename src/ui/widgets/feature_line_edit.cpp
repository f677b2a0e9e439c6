/*
 * A line edit that shows its whole text in a floating label when the box is too narrow for it, and
 * that undoes key presses leaving nothing but asterisks. Pointer, focus, text and resize events
 * lead to showTip or hideTip. showTip drops the old label before building a new one, so there is
 * at most one, held in m_tip.
 */
#include "widgets/feature_line_edit.h"

#include "widgets/common_ui.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <algorithm>
#include <cmath>

namespace {

bool onlyWildcards(const QString& text)
{
    // Empty text does not count, so the box can still be cleared: "**" gives true, "*a" and ""
    // give false.
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == QLatin1Char('*'); });
}

}  // namespace

FeatureLineEdit::FeatureLineEdit(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &FeatureLineEdit::onTextChanged);
}

FeatureLineEdit::~FeatureLineEdit()
{
    hideTip();
}

void FeatureLineEdit::keyPressEvent(QKeyEvent* event)
{
    // A rule made of wildcards only would match anything: refuse it from the keyboard.
    const QString before = text();
    const int cursor = cursorPosition();
    // The base class applies the key first and the resulting text is judged, which covers typing,
    // the paste shortcut and deleting: removing the "a" from "a*" leaves "*", so "a*" is put back.
    QLineEdit::keyPressEvent(event);
    const QString after = text();
    // Without the comparison, a mere cursor key would reset a text of asterisks that was set by
    // code.
    if (after != before && onlyWildcards(after)) {
        setText(before);
        // setText() moves the cursor to the end, so its old place is restored.
        setCursorPosition(cursor);
    }
}

void FeatureLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    showLineeditChineseMenu(this, event->pos());
    event->accept();
}

bool FeatureLineEdit::textOverflows() const
{
    // A box 200 pixels wide overflows once its text is wider than 190.
    return !text().isEmpty() && fontMetrics().horizontalAdvance(text()) > width() - 10;
}

QPoint FeatureLineEdit::tipPosition() const
{
    const int text_width = fontMetrics().horizontalAdvance(text());
    const int tip_width = std::min(text_width + 20, 300);
    const QPoint top_left = mapToGlobal(QPoint(0, 0));
    // Centres the tip over the box. For a box of 200 and a tip of 300 the offset is -50, so it
    // starts left of the box. floor() rounds negative halves down, where the cast alone would
    // round towards zero.
    const int x = top_left.x() + static_cast<int>(std::floor((width() - tip_width) / 2.0));
    return {x, top_left.y() - 35};
}

void FeatureLineEdit::showTip()
{
    hideTip();
    if (!textOverflows())
        return;
    // The tool tip flag makes the label a window of its own, so the box does not clip it, while
    // the box still owns it as parent.
    auto* tip = new QLabel(text(), this, Qt::ToolTip);
    tip->setAttribute(Qt::WA_TransparentForMouseEvents);
    tip->setStyleSheet(QStringLiteral("QLabel { background-color: #d4edda; color: #155724; border: 1px solid #c3e6cb;"
                                      " padding: 4px 8px; border-radius: 4px; font-size: 12px; }"));
    tip->adjustSize();
    tip->move(tipPosition());
    tip->show();
    m_tip = tip;
}

void FeatureLineEdit::hideTip()
{
    if (m_tip) {
        m_tip->hide();
        // m_tip is not reset by hand, so its type must turn null by itself when the label goes;
        // otherwise the next call would delete it twice.
        delete m_tip.data();
    }
}

void FeatureLineEdit::onTextChanged()
{
    // Text set while the user is elsewhere (start-up restore) raises no tip: nothing would hide it.
    if (isVisible() && (hasFocus() || underMouse()))
        showTip();
    else
        hideTip();
}

void FeatureLineEdit::enterEvent(QEnterEvent* event)
{
    QLineEdit::enterEvent(event);
    showTip();
}

void FeatureLineEdit::leaveEvent(QEvent* event)
{
    QLineEdit::leaveEvent(event);
    // Hides the tip even if the box still has focus; the next text change or pointer entry can
    // bring it back.
    hideTip();
}

void FeatureLineEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    showTip();
}

void FeatureLineEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    hideTip();
}

void FeatureLineEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    // A new width changes both the overflow test and the centring, so the tip is rebuilt, but only
    // under the pointer; focus alone does not count here.
    if (underMouse())
        showTip();
}
