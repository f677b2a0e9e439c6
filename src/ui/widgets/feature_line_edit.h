#pragma once
// The prefix and suffix boxes of the feature-rule rows.
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

class FeatureLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit FeatureLineEdit(QWidget* parent = nullptr);
    ~FeatureLineEdit() override;

    // The tip that shows the whole text while it does not fit; null when none shows.
    QLabel* overflow_tip() const { return _tip; }
    // Where the tip's top-left corner goes, in screen coordinates.
    QPoint tip_position() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool text_overflows() const;
    void show_tip();
    void hide_tip();
    void on_text_changed();

    QPointer<QLabel> _tip;
};
