/*
 * Builds the batch controls and switches them between idle and running. One button both starts and
 * stops a run, and m_running decides which request a click sends. The window is expected to call
 * showRunning, then showProgress, then showIdle; the panel itself renames nothing and only emits
 * requests. A single progress bar serves two places: it lies over the button during a run and sits
 * below it otherwise, so showIdle has to move it back.
 */
#include "panels/batch_panel.h"

#include "widgets/styles.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

BatchPanel::BatchPanel(QWidget* parent) : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(5);

    m_holdFlagged = new QCheckBox(QStringLiteral("需核对的文件不改名"), this);
    m_holdFlagged->setToolTip(
        QStringLiteral("识别把握低、不符合模式、修正过形近字、有选区为空或重名的文件保留原名，列在失败文件中"));
    connect(m_holdFlagged, &QCheckBox::toggled, this, &BatchPanel::holdFlaggedToggled);
    m_layout->addWidget(m_holdFlagged);

    m_autoOrient = new QCheckBox(QStringLiteral("读取前自动转正页面"), this);
    // Ticked before the signal is connected, so the default isn't reported as a choice of the
    // user.
    m_autoOrient->setChecked(true);
    m_autoOrient->setToolTip(
        QStringLiteral("选区读不出或识别把握低时，先判断扫描页是否横放或倒置，"
                       "在内存中转正后再读（不改动文件）；批量重命名、预览名单和按文字拆分都适用"));
    connect(m_autoOrient, &QCheckBox::toggled, this, &BatchPanel::autoOrientToggled);
    m_layout->addWidget(m_autoOrient);

    m_start = new QPushButton(QStringLiteral("开始批量重命名"), this);
    // There are no files yet; setFilesPresent enables the button later.
    m_start->setEnabled(false);
    m_start->setStyleSheet(batchButtonStyle(QStringLiteral("#4CAF50")));
    connect(m_start, &QPushButton::clicked, this, &BatchPanel::onStartClicked);
    m_layout->addWidget(m_start);

    m_bar = new QProgressBar(this);
    // The style sheet below selects the bar by this name, so the two must change together.
    m_bar->setObjectName(QStringLiteral("btn_progress"));
    m_bar->setTextVisible(false);
    m_bar->setStyleSheet(QStringLiteral(
        "QProgressBar#btn_progress { border: none; background: transparent; border-radius: 4px; }"
        "QProgressBar#btn_progress::chunk { background-color: rgba(255, 255, 255, 77); border-radius: 4px; }"));
    m_bar->hide();
    m_layout->addWidget(m_bar);

    // The careful way: every new name on one table first; and the way back.
    auto* row = new QHBoxLayout();
    m_review = new QPushButton(QStringLiteral("预览并核对新名称"), this);
    m_review->setStyleSheet(compactButtonStyle());
    m_review->setToolTip(QStringLiteral("先读取全部文件，在表格中核对、修改新名称，确认后再重命名"));
    m_review->setEnabled(false);
    connect(m_review, &QPushButton::clicked, this, &BatchPanel::reviewRequested);
    m_undo = new QPushButton(QStringLiteral("撤销上次重命名"), this);
    m_undo->setStyleSheet(compactButtonStyle());
    m_undo->setToolTip(QStringLiteral("把上一次批量重命名改过的文件全部改回原名"));
    connect(m_undo, &QPushButton::clicked, this, &BatchPanel::undoRequested);
    row->addWidget(m_review);
    row->addWidget(m_undo);
    m_layout->addLayout(row);
}

void BatchPanel::setFilesPresent(bool present)
{
    m_start->setEnabled(present);
    m_start->setStyleSheet(present ? batchButtonStyle(QStringLiteral("#4CAF50"))
                                   : batchButtonStyle(QStringLiteral("#999999"), QStringLiteral("#cccccc")));
}

void BatchPanel::setHoldFlagged(bool on)
{
    // The blocker silences the box until the method returns, so showing a stored value doesn't
    // come back as a user's change.
    const QSignalBlocker blocker(m_holdFlagged);
    m_holdFlagged->setChecked(on);
}

bool BatchPanel::holdFlagged() const
{
    return m_holdFlagged->isChecked();
}

void BatchPanel::setAutoOrient(bool on)
{
    const QSignalBlocker blocker(m_autoOrient);
    m_autoOrient->setChecked(on);
}

bool BatchPanel::autoOrient() const
{
    return m_autoOrient->isChecked();
}

void BatchPanel::setReviewEnabled(bool enabled)
{
    m_review->setEnabled(enabled);
}

int BatchPanel::quietAfterRunMs()
{
    // At least 600 ms, or longer where the system's double-click interval is longer: 500 gives
    // 600, 900 gives 900.
    return std::max(QApplication::doubleClickInterval(), 600);
}

void BatchPanel::onStartClicked()
{
    // Stopping is checked first, so the quiet time after a run never holds back a stop.
    if (m_running) {
        emit stopRequested();
        return;
    }
    // The timer is invalid until a first run has ended, so the very first start isn't delayed.
    // After that, a click 200 ms after the end is dropped.
    if (m_idleSince.isValid() && m_idleSince.elapsed() < quietAfterRunMs())
        return;
    emit startRequested();
}

void BatchPanel::showRunning(int total)
{
    m_running = true;
    m_start->setText(QStringLiteral("停止"));
    m_start->setStyleSheet(batchButtonStyle(QStringLiteral("#f44336")));
    // Reviewing, undoing and both options wait until showIdle gives them back.
    m_review->setEnabled(false);
    m_undo->setEnabled(false);
    m_holdFlagged->setEnabled(false);  // the run keeps what it started with
    m_autoOrient->setEnabled(false);
    m_bar->setMaximum(total);
    m_bar->setValue(0);
    // Over the button's face, so that the button seems to fill up.
    m_bar->setParent(m_start);
    // As a child of the button the bar is placed in the button's own coordinates, so 0, 0 is its
    // top left corner. No layout sizes it there.
    m_bar->setGeometry(QRect(QPoint(0, 0), m_start->size()));
    m_bar->raise();
    m_bar->show();
}

void BatchPanel::showProgress(int done)
{
    // The button may have been resized since the run began, and the bar over it has to follow by
    // hand. Below the button the layout does this.
    if (m_bar->parentWidget() == m_start)
        m_bar->resize(m_start->size());
    m_bar->setValue(done);
}

void BatchPanel::showIdle(bool canReview)
{
    // The quiet time starts just when a run really ends; calling this while already idle doesn't
    // restart it and so blocks no click.
    if (m_running)
        m_idleSince.start();
    m_running = false;
    takeBarOffButton();
    m_start->setText(QStringLiteral("开始批量重命名"));
    m_start->setStyleSheet(batchButtonStyle(QStringLiteral("#4CAF50")));
    m_review->setEnabled(canReview);
    m_undo->setEnabled(true);
    m_holdFlagged->setEnabled(true);
    m_autoOrient->setEnabled(true);
}

// For tools other than the batch run: m_running stays as it is, so the button keeps its meaning.
void BatchPanel::showToolProgress(int total)
{
    m_bar->setMaximum(total);
    m_bar->setValue(0);
    m_bar->show();
}

void BatchPanel::hideProgress()
{
    m_bar->hide();
}

// The bar goes back to its place below the button (hidden) rather than belonging to no
// widget, where showing it would open a window of its own.
void BatchPanel::takeBarOffButton()
{
    m_bar->hide();
    // Already back in the column, so inserting it a second time is avoided.
    if (m_bar->parentWidget() != m_start)
        return;
    m_bar->setParent(this);
    // The position is looked up from the button, so the bar lands directly below it even if rows
    // are added above.
    m_layout->insertWidget(m_layout->indexOf(m_start) + 1, m_bar);
    m_bar->hide();
}
