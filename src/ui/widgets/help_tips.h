#pragma once
// The window's two kinds of tips: the green text of a "?" help button, shown while the
// pointer rests on it (30 s at most), and a short floating notice under an anchor widget.
#include <QLabel>
#include <QObject>
#include <QPointer>

class QTimer;
class QWidget;

class HelpTips : public QObject {
    Q_OBJECT
public:
    // Tips are children of `window`.
    explicit HelpTips(QWidget* window);

    // Floating notices appear under `anchor` (or in the window's middle without one).
    void setAnchor(QWidget* anchor) { m_anchor = anchor; }
    // A notice for 2 s; a new one replaces the last.
    void showFloatingTip(const QString& text, bool success = false, bool error = false);
    QLabel* floatingTip() const { return m_floatingTip; }

    void showHelp(QWidget* button, const QString& text);
    void hideHelp();

protected:
    // Help buttons made with makeHelpButton(…, this) report the pointer here.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    QPointer<QWidget> m_anchor;
    QLabel* m_helpLabel = nullptr;
    QTimer* m_helpTimer = nullptr;
    QPointer<QLabel> m_floatingTip;
};
