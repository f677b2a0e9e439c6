/*
 * Builds and runs the window in which a batch's planned names are checked, corrected and applied.
 * Edits, ticks and imports go through ReviewModel to its table; the model's signals come back to
 * refresh the summary, the messages and the apply button. The view shows a sorting and filtering
 * proxy, so rows are mapped to the source before the model is asked about them. Applying runs in
 * short slices on the event loop, from applyRenames through applySome to finishApply, after which
 * the same window shows the results and can no longer change the plan.
 */
#include "dialogs/review_dialog.h"

#include "dialogs/review_model.h"
#include "rename/rename_journal.h"
#include "rename/rename_plan.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

using review::ApplyStatus;
using review::PlanStatus;

namespace {

// The disabled rule is needed beside the general one: without it the button would stay green while
// there is nothing to apply.
constexpr auto kApplyStyle
    = "QPushButton { background-color: #4CAF50; color: white; font-weight: bold; padding: 6px 20px; border-radius: 4px; }"
      "QPushButton:disabled { background-color: #999999; color: #cccccc; }";

// Rows tall enough for a region's picture when the reading kept them.
constexpr int kPictureRowHeight = 40;

// An empty rectangle, which is also what intersected() gives for two that do not overlap, counts
// as 0. The product is taken in 64 bits so that large sizes cannot overflow an int.
qint64 area(const QRect& r)
{
    return r.isEmpty() ? 0 : qint64(r.width()) * r.height();
}

}  // namespace

// Tries the four sides in turn, pushes each position onto the screen and keeps the one with the
// least overlap. Example: on a 1920x1080 screen at 0,0, a 1100x640 window avoiding 700x800 at
// 100,100 tries 800,100 first; the limits are 820 and 440, so it stays there and covers nothing.
QPoint asidePosition(const QRect& available, const QSize& size, const QRect& avoid)
{
    // Inside the screen, as far as the window fits on it.
    auto clamped = [&](QPoint p) {
        // The outer max keeps the upper limit from falling below the lower one, which std::clamp
        // requires. A window wider than the screen gets left() for both limits, so its left edge
        // stays visible; the same holds for its top edge below.
        const int right = std::max(available.left(), available.left() + available.width() - size.width());
        const int bottom = std::max(available.top(), available.top() + available.height() - size.height());
        return QPoint(std::clamp(p.x(), available.left(), right), std::clamp(p.y(), available.top(), bottom));
    };
    // The sides are reckoned as left plus width and top plus height because QRect::right() and
    // bottom() lie one pixel short of them.
    const QPoint candidates[] = {
        {avoid.left() + avoid.width(), avoid.top()},  // right
        {avoid.left() - size.width(), avoid.top()},  // left
        {avoid.left(), avoid.top() + avoid.height()},  // below
        {avoid.left(), avoid.top() - size.height()},  // above
    };
    QPoint best;
    // -1 stands for "nothing tried yet", so the first candidate is taken whatever it covers.
    qint64 bestCover = -1;
    for (const QPoint& candidate : candidates) {
        const QPoint p = clamped(candidate);
        const qint64 cover = area(QRect(p, size).intersected(avoid));
        // The strict comparison lets the earlier side win a tie, which gives the order of the list
        // its meaning.
        if (bestCover < 0 || cover < bestCover) {
            best = p;
            bestCover = cover;
        }
    }
    return best;
}

ReviewDialog::ReviewDialog(const review::ReviewTable& table, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("核对新文件名"));
    resize(1100, 640);
    auto* layout = new QVBoxLayout(this);

    m_hintLabel
        = new QLabel(QStringLiteral("勾选的文件将按新文件名重命名。单击选中的新文件名可修改，双击行查看该文件的页面；"
                                    "橙色底的行识别置信度低，“需核对”列写明要核对的原因。"),
            this);
    m_hintLabel->setWordWrap(true);
    m_hintLabel->setStyleSheet(QStringLiteral("color: #666; font-size: 13px;"));
    layout->addWidget(m_hintLabel);

    // The model gets its table before the view and the header are set up: sizeColumns() below
    // needs the region count that setTable() works out.
    m_model = new ReviewModel(this);
    m_model->setTable(table);
    m_proxy = new ReviewFilterModel(this);
    m_proxy->setSourceModel(m_model);
    // Sorting goes by SortRole rather than by the displayed text, so confidences compare as
    // numbers and states by their enum value.
    m_proxy->setSortRole(ReviewModel::SortRole);
    m_proxy->setSortLocaleAware(true);

    m_view = new QTableView(this);
    m_view->setModel(m_proxy);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A click on an already selected cell or the edit key opens the editor. Double-click is left
    // out because it activates the row, which asks for the file's page.
    m_view->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    m_view->setWordWrap(false);
    m_view->setAlternatingRowColors(false);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    // Fixed row heights and column widths: nothing is measured over all rows.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One row with pictures is enough to make all rows tall, since they share one height. With a
    // font 16 pixels high the rows are 24 without pictures and 40 with them.
    const bool pictures = std::any_of(table.rows().cbegin(), table.rows().cend(),
        [](const review::ReviewRow& r) { return !r.reading.crops.isEmpty(); });
    m_view->verticalHeader()->setDefaultSectionSize(
        std::max(m_view->fontMetrics().height() + 8, pictures ? kPictureRowHeight : 0));
    QHeaderView* header = m_view->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    sizeColumns();
    // The table starts in run order; a header click sorts, the vertical header keeps the run's numbers.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    // Turning sorting on sorts at once by the header's indicator, so the indicator has to be
    // cleared to -1 before this call or the run order would be lost.
    m_view->setSortingEnabled(true);
    layout->addWidget(m_view, 1);

    m_messageLabel = new QLabel(this);
    m_messageLabel->setStyleSheet(QStringLiteral("color: #f44336;"));
    m_messageLabel->setWordWrap(true);
    m_messageLabel->hide();
    layout->addWidget(m_messageLabel);

    m_summaryLabel = new QLabel(this);
    layout->addWidget(m_summaryLabel);

    auto* buttons = new QHBoxLayout;
    m_needsCheckOnly = new QCheckBox(QStringLiteral("只看需核对"), this);
    m_needsCheckOnly->setToolTip(
        QStringLiteral("只列出识别把握低、不符合模式、修正过形近字、有选区为空、重名或没有新名称的文件"));
    connect(m_needsCheckOnly, &QCheckBox::toggled, m_proxy, &ReviewFilterModel::setNeedsCheckOnly);
    buttons->addWidget(m_needsCheckOnly);
    m_tickAllButton = new QPushButton(QStringLiteral("全选"), this);
    m_untickAllButton = new QPushButton(QStringLiteral("全不选"), this);
    m_refreshButton = new QPushButton(QStringLiteral("刷新"), this);
    m_refreshButton->setToolTip(QStringLiteral("按磁盘上现有的文件重新核对新名称，已修改的名称保留"));
    m_exportButton = new QPushButton(QStringLiteral("导出计划"), this);
    m_exportButton->setToolTip(
        QStringLiteral("把新文件名写入 CSV 表格（或 JSON），可在表格程序中核对修改，再用“导入计划”取回"));
    m_importButton = new QPushButton(QStringLiteral("导入计划"), this);
    m_importButton->setToolTip(QStringLiteral(
        "取回核对过的计划：有新文件名的行按它改名，删除的行和没有新文件名的行不改名；导出后被修改过的文件不改名"));
    m_applyButton = new QPushButton(QStringLiteral("应用"), this);
    m_cancelButton = new QPushButton(QStringLiteral("取消"), this);
    m_applyButton->setStyleSheet(QString::fromLatin1(kApplyStyle));
    // Enter on a row shows its page; it must never press "应用" on its way up.
    for (QPushButton* b : {m_tickAllButton, m_untickAllButton, m_refreshButton, m_exportButton, m_importButton,
             m_applyButton, m_cancelButton})
        b->setAutoDefault(false);
    buttons->addWidget(m_tickAllButton);
    buttons->addWidget(m_untickAllButton);
    buttons->addWidget(m_refreshButton);
    buttons->addWidget(m_exportButton);
    buttons->addWidget(m_importButton);
    buttons->addStretch();
    buttons->addWidget(m_applyButton);
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);

    connect(m_tickAllButton, &QPushButton::clicked, this, [this] { m_model->setAllTicked(true); });
    connect(m_untickAllButton, &QPushButton::clicked, this, [this] { m_model->setAllTicked(false); });
    connect(m_refreshButton, &QPushButton::clicked, m_model, &ReviewModel::refresh);
    connect(m_applyButton, &QPushButton::clicked, this, &ReviewDialog::applyRenames);
    connect(m_exportButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出计划"),
            QDir(planFolder()).filePath(QStringLiteral("改名计划.csv")),
            QStringLiteral("CSV 表格 (*.csv);;JSON (*.json)"));
        if (!path.isEmpty())
            exportPlan(path);
    });
    connect(m_importButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("导入计划"), planFolder(), QStringLiteral("改名计划 (*.csv *.json);;所有文件 (*)"));
        if (!path.isEmpty())
            importPlan(path);
    });
    // One button serves three states: it cancels before the renames, stops them while they run,
    // since reject() then only sets the stop flag, and closes with accept() once there are
    // results.
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        if (m_model->isApplied())
            accept();
        else
            reject();
    });
    connect(m_model, &ReviewModel::editRefused, this, &ReviewDialog::showRefusal);
    connect(m_model, &ReviewModel::planChanged, this, &ReviewDialog::updateSummary);
    // Changes are announced as ranges of columns, so the test asks whether the new name column
    // lies inside the range. The label is the context object, which ends the connection when the
    // label is destroyed.
    connect(m_model, &QAbstractItemModel::dataChanged, m_messageLabel,
        [this](const QModelIndex& from, const QModelIndex& to) {
            // An accepted edit clears the last refusal.
            if (from.column() <= ReviewModel::NewNameColumn && to.column() >= ReviewModel::NewNameColumn)
                m_messageLabel->hide();
        });
    // The view hands out proxy indexes. Without mapToSource a sorted or filtered table would open
    // another file's page.
    connect(m_view, &QAbstractItemView::activated, this,
        [this](const QModelIndex& index) { emit pageRequested(m_model->pathAt(m_proxy->mapToSource(index).row())); });
    connect(m_view, &QWidget::customContextMenuRequested, this, &ReviewDialog::showContextMenu);
    // setTable() emitted planChanged before the connection above existed, so the first summary and
    // the apply button's state have to be set by hand.
    updateSummary();
}

// Defined here because the header only forward-declares ReviewFilterModel, and the conversion to
// its base class needs the full type.
QSortFilterProxyModel* ReviewDialog::proxy() const
{
    return m_proxy;
}

// Called again after setRegionNames(), as more names can add columns that have no width of their
// own yet. This also undoes widths the user has dragged.
void ReviewDialog::sizeColumns()
{
    // Fixed widths: nothing is measured over all rows.
    QHeaderView* header = m_view->horizontalHeader();
    header->resizeSection(ReviewModel::TickColumn, 48);
    header->resizeSection(ReviewModel::FileColumn, 200);
    header->resizeSection(ReviewModel::NewNameColumn, 220);
    header->resizeSection(ReviewModel::StatusColumn, 200);
    header->resizeSection(ReviewModel::FlagsColumn, 140);
    header->resizeSection(ReviewModel::ConfidenceColumn, 70);
    for (int region = 0; region < m_model->regionCount(); ++region) {
        header->resizeSection(ReviewModel::regionColumn(region), 240);
        header->resizeSection(ReviewModel::readingColumn(region), 140);
    }
}

void ReviewDialog::setRegionNames(const QStringList& names)
{
    m_model->setRegionNames(names);
    sizeColumns();
}

// The screen is chosen by the centre of the page to avoid, not by where the dialog is now, so the
// dialog can change screens. If that centre lies on no screen, the dialog's own screen is used.
void ReviewDialog::moveAside(const QRect& avoid)
{
    QScreen* shown = QGuiApplication::screenAt(avoid.center());
    if (!shown)
        shown = screen();
    if (!shown)
        return;
    // move() places the window's frame, so the size is taken with the frame and not from size().
    move(asidePosition(shown->availableGeometry(), frameGeometry().size(), avoid));
}

// `row` is a row of the source model, counted from 0; the message adds 1 to match the numbers in
// the vertical header.
void ReviewDialog::showRefusal(int row, const QString& typed, const QString& message)
{
    showNote(QStringLiteral("第 %1 行的新文件名未采用: %2").arg(row + 1).arg(message), true);
    // The view closes the editor after the refusal: open it again with what was typed, so
    // that a slip is corrected rather than typed anew.
    QTimer::singleShot(0, this, [this, row, typed] {
        // The proxy index is looked up when the timer fires, not before, because sorting or
        // filtering may have moved the row meanwhile. It is invalid when the filter hides the row,
        // and then no editor is opened.
        const QModelIndex index = m_proxy->mapFromSource(m_model->index(row, ReviewModel::NewNameColumn));
        if (!index.isValid() || m_model->isApplied())
            return;
        m_view->setCurrentIndex(index);
        m_view->edit(index);
        // The new editor starts with the model's name, so the typed text is put in afterwards. The
        // cast gives null if no line editor has the focus, and the text is then dropped.
        if (auto* editor = qobject_cast<QLineEdit*>(m_view->focusWidget()))
            editor->setText(typed);
    });
}

// The folder of the table's first file, whatever the view's sorting, or the home folder for an
// empty table. It is only where the file dialogs start.
QString ReviewDialog::planFolder() const
{
    const review::ReviewTable& t = m_model->table();
    return t.size() > 0 ? QFileInfo(t.row(0).reading.path).absolutePath() : QDir::homePath();
}

// Refusals, exports and imports share this one label, so the latest note replaces the one before.
// Red marks a problem, green a success.
void ReviewDialog::showNote(const QString& text, bool problem)
{
    m_messageLabel->setStyleSheet(problem ? QStringLiteral("color: #f44336;") : QStringLiteral("color: #2e7d32;"));
    m_messageLabel->setText(text);
    m_messageLabel->show();
}

// The plan is built from the whole table, including rows the filter hides, and with the names
// edited so far.
bool ReviewDialog::exportPlan(const QString& path)
{
    try {
        rename_plan::write_plan(path, rename_plan::plan_from_review(m_model->table(), m_model->regionNames()));
    } catch (const rename_plan::PlanError& e) {
        showNote(e.message(), true);
        return false;
    }
    showNote(QStringLiteral("计划已写入 %1").arg(QDir::toNativeSeparators(path)), false);
    return true;
}

// The result tells whether the plan could be read and taken up, not whether each row was: with
// some rows refused it is still true, and the note lists them in red.
bool ReviewDialog::importPlan(const QString& path)
{
    if (m_model->isApplied() || isApplying())
        return false;
    rename_plan::ImportReport report;
    try {
        report = m_model->importPlan(rename_plan::read_plan(path));
    } catch (const rename_plan::PlanError& e) {
        showNote(e.message(), true);
        return false;
    }
    QString text
        = QStringLiteral("已导入计划: %1 个文件按计划改名，%2 个文件不改名").arg(report.taken).arg(report.unticked);
    if (report.not_in_table > 0)
        text += QStringLiteral("；计划中 %1 行的文件不在本表中，未导入").arg(report.not_in_table);
    if (!report.problems.isEmpty()) {
        // The note lists at most ten problems. With 12 of them it shows ten lines and then the
        // total of 12; with exactly ten the closing line is left out.
        QStringList shown = report.problems.mid(0, 10);
        if (report.problems.size() > shown.size())
            shown.append(QStringLiteral("…… 共 %1 行").arg(report.problems.size()));
        text += QStringLiteral("\n以下行未采用:\n") + shown.join(u'\n');
    }
    // The note has to come after the import: the model's dataChanged signals during the import
    // hide the label.
    showNote(text, !report.problems.isEmpty());
    return true;
}

// Has two forms, chosen by isApplied(): counts of the results afterwards, counts of the plan
// before. It runs on each planChanged, so it must give the right text and button state from the
// model alone.
void ReviewDialog::updateSummary()
{
    const review::ReviewTable& t = m_model->table();
    if (m_model->isApplied()) {
        qsizetype renamed = 0, numbered = 0, moved = 0, failed = 0, untouched = 0;
        for (const review::ApplyResult& r : m_model->results()) {
            renamed += r.status == ApplyStatus::Renamed;
            numbered += r.status == ApplyStatus::Numbered;
            // A part of the numbered files, not a further group: those whose result differs from
            // the one reviewed. It is therefore shown in brackets and not added to the total.
            moved += r.status == ApplyStatus::Numbered && r.differs_from_review;
            failed += r.status == ApplyStatus::Failed;
            untouched += r.status == ApplyStatus::Skipped || r.status == ApplyStatus::Unchanged;
        }
        QString text = QStringLiteral("完成: 已改名 %1，编号 %2，失败 %3，未改名 %4")
                           .arg(renamed)
                           .arg(numbered)
                           .arg(failed)
                           .arg(untouched);
        if (moved)
            text += QStringLiteral("（%1 个文件的名称在核对后被占用，已改用下一个编号）").arg(moved);
        m_summaryLabel->setText(text);
        return;
    }
    // Only these two states lead to a rename. With 0 and 0 there is nothing to do and the apply
    // button stays disabled.
    const qsizetype changes = t.count(PlanStatus::Rename) + t.count(PlanStatus::Numbered);
    const auto toCheck
        = std::count_if(t.rows().cbegin(), t.rows().cend(), [](const review::ReviewRow& r) { return r.needs_check(); });
    m_summaryLabel->setText(
        QStringLiteral("共 %1 个文件: 将改名 %2，编号 %3，不变 %4，失败 %5，未勾选 %6；置信度低 %7，需核对 %8")
            .arg(t.size())
            .arg(t.count(PlanStatus::Rename))
            .arg(t.count(PlanStatus::Numbered))
            .arg(t.count(PlanStatus::Unchanged))
            .arg(t.count(PlanStatus::Failed))
            .arg(t.count(PlanStatus::Unticked))
            .arg(t.low_confidence_count())
            .arg(toCheck));
    // The test for a running apply keeps a late refresh of the summary from enabling the button
    // again in the middle of the renames.
    m_applyButton->setEnabled(changes > 0 && !isApplying());
}

// `pos` is in the viewport's coordinates, as a scroll area reports it, which is why indexAt()
// takes it as it is and the menu is placed through the viewport.
void ReviewDialog::showContextMenu(const QPoint& pos)
{
    const QModelIndex index = m_view->indexAt(pos);
    if (!index.isValid() || m_model->isApplied())
        return;
    const int row = m_proxy->mapToSource(index).row();
    QMenu menu(this);
    QAction* show = menu.addAction(QStringLiteral("查看页面"));
    QAction* reset = menu.addAction(QStringLiteral("恢复识别的名称"));
    reset->setEnabled(m_model->table().row(row).edited());
    // exec() returns null when the menu is dismissed; that equals neither action, so nothing
    // happens.
    QAction* chosen = menu.exec(m_view->viewport()->mapToGlobal(pos));
    if (chosen == show)
        emit pageRequested(m_model->pathAt(row));
    else if (chosen == reset)
        m_model->resetName(row);
}

// Prepares the window and starts the first slice; the renames themselves happen in applySome().
// The guard makes a second call harmless while the renames run or after they are done.
void ReviewDialog::applyRenames()
{
    if (isApplying() || m_model->isApplied())
        return;
    m_stopRequested = false;
    m_messageLabel->hide();
    m_applyButton->setEnabled(false);
    m_tickAllButton->setEnabled(false);
    m_untickAllButton->setEnabled(false);
    m_refreshButton->setEnabled(false);
    m_exportButton->setEnabled(false);
    m_importButton->setEnabled(false);
    m_cancelButton->setText(QStringLiteral("停止"));
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Each override cursor needs one restore: finishApply() does it, or the destructor if the
    // dialog is destroyed before that.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Without a folder m_journal stays null, and applyNext() is given a null journal.
    if (!m_journalFolder.isEmpty())
        m_journal = std::make_unique<rename_core::Journal>(m_journalFolder, QString());
    m_model->beginApply();
    // Going through the event loop lets the window paint its new state before the first file is
    // touched.
    QTimer::singleShot(0, this, &ReviewDialog::applySome);
}

// The model can still be asked here, because child objects are deleted later, in the base class
// destructor. A pending slice is dropped with the dialog, as it is the timer's context.
ReviewDialog::~ReviewDialog()
{
    if (isApplying())
        QApplication::restoreOverrideCursor();
}

bool ReviewDialog::isApplying() const
{
    return m_model->isApplying();
}

// The clock is read before each file, so a file once begun is finished even past the limit. With
// 15 ms per file a slice starts files at 0 and 15 ms and ends at 30.
void ReviewDialog::applySome()
{
    // Slices of at most 20 ms: the window stays drawn, and "停止" ends the apply after the
    // file in hand.
    QElapsedTimer slice;
    slice.start();
    while (!m_stopRequested && slice.elapsed() < 20) {
        // False means that no file is left, which is the normal end of the renames.
        if (!m_model->applyNext(m_journal.get())) {
            finishApply();
            return;
        }
    }
    // The flag is set by reject() when the event loop runs between two slices; the next slice then
    // renames nothing and comes straight here.
    if (m_stopRequested) {
        finishApply();
        return;
    }
    m_summaryLabel->setText(
        QStringLiteral("正在改名 (%1/%2)").arg(m_model->appliedCount()).arg(m_model->toApplyCount()));
    QTimer::singleShot(0, this, &ReviewDialog::applySome);
}

// Reached after the last file or after a stop, and in both cases whatever results exist are shown.
// The signal goes out last, so receivers find the cursor restored, the journal closed and the
// window in its final state.
void ReviewDialog::finishApply()
{
    const QList<review::ApplyResult> results = m_model->finishApply();
    m_journal.reset();
    QApplication::restoreOverrideCursor();
    m_applyButton->hide();
    m_tickAllButton->hide();
    m_untickAllButton->hide();
    m_refreshButton->hide();
    m_exportButton->hide();
    m_importButton->hide();
    m_cancelButton->setText(QStringLiteral("关闭"));
    m_hintLabel->setText(QStringLiteral("改名已完成，“状态”列显示每个文件的结果。双击行查看该文件的页面。"));
    updateSummary();
    emit renamesApplied(results);
}

// Escape and the window's close button end up here as well, so the rules for closing hold for them
// too.
void ReviewDialog::reject()
{
    // Closing in the middle of the renames stops them; the dialog stays for their results.
    if (isApplying()) {
        m_stopRequested = true;
        return;
    }
    // Once files may have been renamed, closing counts as accepted, so the caller does not take it
    // for a cancelled review.
    if (m_model->isApplied()) {
        accept();
        return;
    }
    QDialog::reject();
}
