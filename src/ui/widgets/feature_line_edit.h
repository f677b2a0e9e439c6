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
    QLabel* overflowTip() const { return m_tip; }
    // Where the tip's top-left corner goes, in screen coordinates.
    QPoint tipPosition() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool textOverflows() const;
    void showTip();
    void hideTip();
    void onTextChanged();

    QPointer<QLabel> m_tip;
};
