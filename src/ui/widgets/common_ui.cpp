/*
 * Holds small helpers shared by the widgets: a label that signals a press, an edit menu for line
 * edits, and a round help button. The help button displays nothing itself: it carries its text as
 * a property and sends its events through the filter object given to it.
 */
#include "widgets/common_ui.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <cmath>

ClickableLabel::ClickableLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setMouseTracking(true);
}

void ClickableLabel::mousePressEvent(QMouseEvent* event)
{
    // Sent on the press, not the release, and for whichever button was pressed. The base handler
    // is not called.
    emit clicked();
    event->accept();
}

void showLineeditChineseMenu(QLineEdit* widget, const QPoint& position)
{
    // Lives on the stack, since exec() below blocks until the menu closes. The enabled states are
    // therefore worked out once for each opening.
    QMenu menu(widget);
    menu.setStyleSheet(QStringLiteral("QMenu { background-color: white; border: 1px solid #ccc; padding: 4px; }"
                                      "QMenu::item { padding: 4px 20px; }"
                                      "QMenu::item:selected { background-color: #e0e0e0; }"));
    const bool has_selection = widget->hasSelectedText();
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    // A clipboard without text, such as one holding an image, leaves the paste entry disabled.
    const bool can_paste = clip && clip->hasText() && !clip->text().isEmpty();

    QAction* undo = menu.addAction(QStringLiteral("撤销"), widget, &QLineEdit::undo);
    undo->setEnabled(widget->isUndoAvailable());
    menu.addSeparator();
    menu.addAction(QStringLiteral("剪切"), widget, &QLineEdit::cut)->setEnabled(has_selection);
    menu.addAction(QStringLiteral("复制"), widget, &QLineEdit::copy)->setEnabled(has_selection);
    menu.addAction(QStringLiteral("粘贴"), widget, &QLineEdit::paste)->setEnabled(can_paste);
    // del() removes the selection if there is one, otherwise the character right of the cursor;
    // enabling the entry only with a selection rules out the second case.
    menu.addAction(QStringLiteral("删除"), widget, [widget] { widget->del(); })->setEnabled(has_selection);
    menu.addSeparator();
    menu.addAction(QStringLiteral("全选"), widget, &QLineEdit::selectAll)->setEnabled(!widget->text().isEmpty());
    // `position` is in the widget's own coordinates, while exec() expects global ones.
    menu.exec(widget->mapToGlobal(position));
}

QPushButton* makeHelpButton(const QString& help_text, QObject* hover_watcher, QWidget* parent)
{
    auto* btn = new QPushButton(QStringLiteral("?"), parent);
    btn->setFixedSize(13, 13);
    btn->setStyleSheet(QStringLiteral(
        "QPushButton { color: #4CAF50; border: 1px solid #4CAF50; background: transparent; border-radius: 6px;"
        " font-size: 11px; font-weight: bold; padding: 0px; text-align: center; }"
        "QPushButton:hover { background-color: #e8f5e9; }"));
    // The property must be set under this shared key, as the filter object has no other link from
    // the button to its text.
    btn->setProperty(kHelpTextProperty, help_text);
    btn->installEventFilter(hover_watcher);
    // A screen reader says what the button explains, not "?" for each of them.
    const QString first = help_text.section(QRegularExpression(QStringLiteral("[。\\n]")), 0, 0).trimmed();
    // The name is the text up to the first "。" or line break, cut to 24 characters: "甲。乙" gives
    // "说明: 甲". The description below keeps the whole text.
    btn->setAccessibleName(QStringLiteral("说明: %1").arg(first.left(24)));
    btn->setAccessibleDescription(help_text);
    return btn;
}
