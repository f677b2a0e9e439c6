#include "widgets/common_ui.h"

#include "main_window.h"
#include "panels/page_panel.h"

#include <QMessageBox>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <cmath>

ClickableLabel::ClickableLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setMouseTracking(true);
}

void ClickableLabel::mousePressEvent(QMouseEvent* event)
{
    emit clicked();
    event->accept();
}

void showLineeditChineseMenu(QLineEdit* widget, const QPoint& position)
{
    QMenu menu(widget);
    menu.setStyleSheet(QStringLiteral(
        "QMenu { background-color: white; border: 1px solid #ccc; padding: 4px; }"
        "QMenu::item { padding: 4px 20px; }"
        "QMenu::item:selected { background-color: #e0e0e0; }"));
    const bool has_selection = widget->hasSelectedText();
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    const bool can_paste = clip && clip->hasText() && !clip->text().isEmpty();

    QAction* undo = menu.addAction(QStringLiteral("撤销"), widget, &QLineEdit::undo);
    undo->setEnabled(widget->isUndoAvailable());
    menu.addSeparator();
    menu.addAction(QStringLiteral("剪切"), widget, &QLineEdit::cut)->setEnabled(has_selection);
    menu.addAction(QStringLiteral("复制"), widget, &QLineEdit::copy)->setEnabled(has_selection);
    menu.addAction(QStringLiteral("粘贴"), widget, &QLineEdit::paste)->setEnabled(can_paste);
    menu.addAction(QStringLiteral("删除"), widget, [widget] { widget->del(); })->setEnabled(has_selection);
    menu.addSeparator();
    menu.addAction(QStringLiteral("全选"), widget, &QLineEdit::selectAll)->setEnabled(!widget->text().isEmpty());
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
    btn->setProperty(kHelpTextProperty, help_text);
    btn->installEventFilter(hover_watcher);
    return btn;
}

QPushButton* MainWindow::createHelpButton(const QString& tooltip_text, std::function<void()> clicked_slot)
{
    QPushButton* btn = makeHelpButton(tooltip_text, this);
    if (clicked_slot)
        connect(btn, &QPushButton::clicked, this, [slot = std::move(clicked_slot)] { slot(); });
    return btn;
}

void MainWindow::showPersistentTooltip(QWidget* btn, const QString& text)
{
    tooltipTimer->stop();
    tooltipLabel->setText(text);
    tooltipLabel->adjustSize();
    tooltipLabel->move(btn->mapToGlobal(QPoint(btn->width() - 1, btn->height() - 1)));
    tooltipLabel->raise();
    tooltipLabel->show();
    tooltipTimer->start(30000);
}

void MainWindow::hideTooltip()
{
    tooltipTimer->stop();
    tooltipLabel->hide();
}

void MainWindow::showFloatingTip(const QString& text, bool success, bool error)
{
    if (floatingTip) {
        floatingTip->deleteLater();
        floatingTip = nullptr;
    }
    auto* tip = new QLabel(text, this);
    tip->setObjectName(QStringLiteral("floatingTip"));
    QString fg = QStringLiteral("#333"), bg = QStringLiteral("#FFF8E1"), border = QStringLiteral("#FFE082");
    if (success) {
        fg = QStringLiteral("#2E7D32"), bg = QStringLiteral("#E8F5E9"), border = QStringLiteral("#A5D6A7");
    } else if (error) {
        fg = QStringLiteral("#C62828"), bg = QStringLiteral("#FFEBEE"), border = QStringLiteral("#EF9A9A");
    }
    tip->setStyleSheet(QStringLiteral("QLabel#floatingTip { color: %1; background-color: %2; border: 1px solid %3;"
                                      " border-radius: 4px; padding: 6px 12px; font-size: 13px; }")
                           .arg(fg, bg, border));
    tip->adjustSize();
    int x, y;
    if (QWidget* anchor = m_pagePanel ? m_pagePanel->saveButton() : nullptr) {
        const QPoint top_left = anchor->mapTo(this, QPoint(0, 0));
        x = top_left.x() + int(std::floor((anchor->width() - tip->width()) / 2.0));
        y = top_left.y() + anchor->height() + 4;
    } else {
        x = int(std::floor((width() - tip->width()) / 2.0));
        y = int(std::floor((height() - tip->height()) / 2.0));
    }
    tip->move(x, y);
    tip->show();
    tip->raise();
    floatingTip = tip;
    QTimer::singleShot(2000, this, [this] {
        if (floatingTip) {
            floatingTip->deleteLater();
            floatingTip = nullptr;
        }
    });
}

bool MainWindow::eventFilter(QObject* obj, QEvent* event)
{
    if (auto* widget = qobject_cast<QWidget*>(obj)) {
        const QVariant help = widget->property(kHelpTextProperty);
        if (help.isValid()) {
            if (event->type() == QEvent::Enter)
                showPersistentTooltip(widget, help.toString());
            else if (event->type() == QEvent::Leave)
                hideTooltip();
        }
    }
    return QMainWindow::eventFilter(obj, event);
}
