#pragma once
// Shows every file's planned new name before a batch run renames anything; the user unticks
// files, corrects names in place and applies.
#include "rename/review.h"

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class ReviewModel;

class ReviewDialog : public QDialog {
    Q_OBJECT
public:
    explicit ReviewDialog(const review::ReviewTable& table, QWidget* parent = nullptr);

    ReviewModel* model() const { return m_model; }
    QSortFilterProxyModel* proxy() const { return m_proxy; }
    QTableView* view() const { return m_view; }
    QPushButton* applyButton() const { return m_applyButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QLabel* messageLabel() const { return m_messageLabel; }
    QLabel* summaryLabel() const { return m_summaryLabel; }

    // What "应用" does: renames the ticked files, then shows each row's result.
    void applyRenames();
    // Apply writes a journal of its moves in the log folder (the window's runs do).
    void setJournalled(bool on) { m_journalled = on; }

signals:
    // A row was activated (double-click, Enter): the file whose page should be shown.
    void pageRequested(const QString& path);
    // The renames are done; one result per file, in the order the files were given.
    void renamesApplied(const QList<review::ApplyResult>& results);

public slots:
    void reject() override;

private:
    void showRefusal(int row, const QString& typed, const QString& message);
    void updateSummary();
    void showContextMenu(const QPoint& pos);

    ReviewModel* m_model = nullptr;
    QSortFilterProxyModel* m_proxy = nullptr;
    QTableView* m_view = nullptr;
    QLabel* m_hintLabel = nullptr;
    QLabel* m_summaryLabel = nullptr;
    QLabel* m_messageLabel = nullptr;
    QPushButton* m_tickAllButton = nullptr;
    QPushButton* m_untickAllButton = nullptr;
    QPushButton* m_applyButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    bool m_applying = false;
    bool m_journalled = false;
    bool m_stopRequested = false;
};
