#pragma once
// Shows every file's planned new name before a batch run renames anything; the user unticks
// files, corrects names in place and applies.
#include "rename/review.h"

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class ReviewFilterModel;
class ReviewModel;

// Where a window of `size` goes inside `available` so that it covers as little of `avoid` as
// it can: beside it (right, left, below, above, the first that does not touch it), otherwise
// the side where it covers least. Top left corner of the window's frame.
QPoint asidePosition(const QRect& available, const QSize& size, const QRect& avoid);

class ReviewDialog : public QDialog {
    Q_OBJECT
public:
    explicit ReviewDialog(const review::ReviewTable& table, QWidget* parent = nullptr);
    ~ReviewDialog() override;

    ReviewModel* model() const { return m_model; }
    QSortFilterProxyModel* proxy() const;
    ReviewFilterModel* filter() const { return m_proxy; }
    QCheckBox* needsCheckOnlyBox() const { return m_needsCheckOnly; }
    QPushButton* refreshButton() const { return m_refreshButton; }
    QTableView* view() const { return m_view; }
    QPushButton* applyButton() const { return m_applyButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* exportButton() const { return m_exportButton; }
    QPushButton* importButton() const { return m_importButton; }

    // "导出计划" and "导入计划" without their file dialogs: write the plan as it stands to
    // `path` (CSV, or JSON for a .json name), or take the names of the plan at `path`. The
    // outcome is shown under the table; false when the file could not be written or read.
    bool exportPlan(const QString& path);
    bool importPlan(const QString& path);
    QLabel* messageLabel() const { return m_messageLabel; }
    QLabel* summaryLabel() const { return m_summaryLabel; }

    // What "应用" does: renames the ticked files a few at a time between the window's events,
    // then shows each row's result and emits renamesApplied.
    void applyRenames();
    bool isApplying() const;
    // The applied renames are written to a journal in `folder` first; empty: no journal.
    void setJournalFolder(const QString& folder) { m_journalFolder = folder; }
    // The regions read, in order, for the region columns' headers.
    void setRegionNames(const QStringList& names);
    // Moves the dialog off `avoid` (global coordinates, the page shown) as far as its screen allows.
    void moveAside(const QRect& avoid);

signals:
    // A row was activated (double-click, Enter): the file whose page should be shown.
    void pageRequested(const QString& path);
    // The renames are done; one result per file, in the order the files were given.
    void renamesApplied(const QList<review::ApplyResult>& results);

public slots:
    void reject() override;

private:
    void applySome();
    void finishApply();
    void showRefusal(int row, const QString& typed, const QString& message);
    void updateSummary();
    void showContextMenu(const QPoint& pos);
    void sizeColumns();
    void showNote(const QString& text, bool problem);
    QString planFolder() const;

    ReviewModel* m_model = nullptr;
    ReviewFilterModel* m_proxy = nullptr;
    QTableView* m_view = nullptr;
    QLabel* m_hintLabel = nullptr;
    QLabel* m_summaryLabel = nullptr;
    QLabel* m_messageLabel = nullptr;
    QCheckBox* m_needsCheckOnly = nullptr;
    QPushButton* m_refreshButton = nullptr;
    QPushButton* m_tickAllButton = nullptr;
    QPushButton* m_untickAllButton = nullptr;
    QPushButton* m_exportButton = nullptr;
    QPushButton* m_importButton = nullptr;
    QPushButton* m_applyButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QString m_journalFolder;
    std::unique_ptr<rename_core::Journal> m_journal;  // of the apply in progress
    bool m_stopRequested = false;
};
