#pragma once
// The foot of the left column: the option to leave files that need checking under their
// names, the batch button, whose face fills up with a bar during a run, and the review and
// undo buttons below it. The same bar shows split and merge progress.
#include <QElapsedTimer>
#include <QWidget>

class QCheckBox;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

class BatchPanel : public QWidget {
    Q_OBJECT
public:
    explicit BatchPanel(QWidget* parent = nullptr);

    QPushButton* startButton() const { return m_start; }
    QPushButton* reviewButton() const { return m_review; }
    QProgressBar* progressBar() const { return m_bar; }
    QCheckBox* holdFlaggedBox() const { return m_holdFlagged; }
    QCheckBox* autoOrientBox() const { return m_autoOrient; }

    // "需核对的文件不改名": shown as stored, without holdFlaggedToggled.
    void setHoldFlagged(bool on);
    bool holdFlagged() const;
    // "读取前自动转正页面": shown as stored, without autoOrientToggled.
    void setAutoOrient(bool on);
    bool autoOrient() const;
    // The layout that holds the button and, between runs, the bar.
    QVBoxLayout* columnLayout() const { return m_layout; }

    // Green and enabled with files to rename, grey without.
    void setFilesPresent(bool present);
    void setReviewEnabled(bool enabled);
    // "停止" in red with the bar over the button's face; review and undo wait.
    void showRunning(int total);
    void showProgress(int done);
    void showIdle(bool canReview);
    // Split and merge: the bar below the button.
    void showToolProgress(int total);
    void hideProgress();

    // How long after a run ends a click on the button is taken as part of the stop (a double
    // click on 停止, or a click made while the run was ending) and starts nothing.
    static int quietAfterRunMs();

signals:
    // The button read 开始 when clicked (and not just after a run ended).
    void startRequested();
    // The button read 停止 when clicked.
    void stopRequested();
    void reviewRequested();
    void undoRequested();
    // The user ticked or unticked "需核对的文件不改名".
    void holdFlaggedToggled(bool on);
    void autoOrientToggled(bool on);

private:
    void takeBarOffButton();
    void onStartClicked();

    bool m_running = false;
    QElapsedTimer m_idleSince;  // since the last run ended

    QVBoxLayout* m_layout = nullptr;
    QCheckBox* m_holdFlagged = nullptr;
    QCheckBox* m_autoOrient = nullptr;
    QPushButton* m_start = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_review = nullptr;
    QPushButton* m_undo = nullptr;
};
