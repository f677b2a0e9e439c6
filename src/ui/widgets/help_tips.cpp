/*
 * Shows two kinds of hints over a window: one reusable help label driven by pointer enter and
 * leave events, and throwaway notices made anew for each message. The event filter reads a
 * widget's help text from a dynamic property and passes it to the shared label, whose single-shot
 * timer hides it if no leave event does. The notice is a child of the window held through a
 * QPointer, which clears itself if the window deletes the label.
 */
#include "widgets/help_tips.h"

#include "widgets/common_ui.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <cmath>

HelpTips::HelpTips(QWidget* window) : QObject(window), m_window(window)
{
    m_helpLabel = new QLabel(window, Qt::ToolTip);
    // The label's corner lies on the button's last pixel, so it must not take mouse events there.
    m_helpLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_helpLabel->setStyleSheet(
        QStringLiteral("QLabel { color: #2e7d32; background-color: #e8f5e9; border: 1px solid #81c784;"
                       " padding: 6px 10px; font-size: 13px; border-radius: 4px; }"));
    m_helpLabel->hide();
    m_helpTimer = new QTimer(this);
    m_helpTimer->setSingleShot(true);
    connect(m_helpTimer, &QTimer::timeout, this, &HelpTips::hideHelp);
}

void HelpTips::showHelp(QWidget* button, const QString& text)
{
    m_helpTimer->stop();
    m_helpLabel->setText(text);
    m_helpLabel->adjustSize();
    m_helpLabel->move(button->mapToGlobal(QPoint(button->width() - 1, button->height() - 1)));
    m_helpLabel->raise();
    m_helpLabel->show();
    m_helpTimer->start(30000);
}

void HelpTips::hideHelp()
{
    m_helpTimer->stop();
    m_helpLabel->hide();
}

void HelpTips::showFloatingTip(const QString& text, bool success, bool error)
{
    // The pointer is cleared at once because deleteLater acts only when control is back in the
    // event loop.
    if (m_floatingTip) {
        m_floatingTip->deleteLater();
        m_floatingTip = nullptr;
    }
    auto* tip = new QLabel(text, m_window);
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
    // Sized after the style sheet is set, since padding and font count, and before the width is
    // used for centring.
    tip->adjustSize();
    int x = 0;
    int y = 0;
    if (m_anchor) {
        const QPoint top_left = m_anchor->mapTo(m_window, QPoint(0, 0));
        // Floor, not truncation: an anchor 100 wide with a tip 141 wide gives -20.5, which becomes
        // -21.
        x = top_left.x() + int(std::floor((m_anchor->width() - tip->width()) / 2.0));
        y = top_left.y() + m_anchor->height() + 4;
    } else {
        x = int(std::floor((m_window->width() - tip->width()) / 2.0));
        y = int(std::floor((m_window->height() - tip->height()) / 2.0));
    }
    tip->move(x, y);
    tip->show();
    tip->raise();
    m_floatingTip = tip;
    QTimer::singleShot(2000, this, [this] {
        if (m_floatingTip) {
            m_floatingTip->deleteLater();
            m_floatingTip = nullptr;
        }
    });
}

bool HelpTips::eventFilter(QObject* watched, QEvent* event)
{
    if (auto* widget = qobject_cast<QWidget*>(watched)) {
        const QVariant help = widget->property(kHelpTextProperty);
        if (help.isValid()) {
            if (event->type() == QEvent::Enter)
                showHelp(widget, help.toString());
            else if (event->type() == QEvent::Leave)
                hideHelp();
        }
    }
    // The event goes on to the button whether or not a tip was changed.
    return QObject::eventFilter(watched, event);
}
