#pragma once
#include <QLabel>

class QLineEdit;
class QPushButton;

// A label that reports a press of any mouse button and swallows it.
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickableLabel(const QString& text = {}, QWidget* parent = nullptr);
signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The Chinese edit menu of single-line boxes, built anew at each request.
void showLineeditChineseMenu(QLineEdit* widget, const QPoint& position);

// Property name under which help buttons carry their tooltip text.
inline constexpr const char* kHelpTextProperty = "velmora_help_text";

// The small round "?" button; `hover_watcher` (the window) gets its events to show
// `help_text` while the pointer is on it.
QPushButton* makeHelpButton(const QString& help_text, QObject* hover_watcher, QWidget* parent = nullptr);
