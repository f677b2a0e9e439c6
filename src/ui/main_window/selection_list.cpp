/*
 * Keeps the region list, the rectangles in the viewer and the regions stored in the workspace in
 * step. A row of the list serves as an index into the viewer's selectionItems, so both must have
 * the same order. Edits are made in the viewer first and then written to the workspace as the
 * whole page's regions; the workspace's change then comes back through onRegionsChanged, which
 * refreshes the list and the preview.
 */
#include "widgets/common_ui.h"
#include "main_window.h"
#include "panels/region_panel.h"
#include "widgets/pdf_viewer.h"
#include "widgets/selection_rect_item.h"

#include <QMessageBox>
#include <QGraphicsScene>
#include <QInputDialog>

namespace {
// Every edit of the page's regions is stored as the viewer shows it, also an emptied list,
// so removed regions stay removed; the workspace's signal refreshes the list and preview.
void storeRegions(MainWindow& w)
{
    // Without a document path there is no page to store regions for.
    if (w.workspace->documentPath().isEmpty())
        return;
    w.workspace->setRegions(w.workspace->page(), w.viewer->getSelectionsAsRegions());
}
}  // namespace

void MainWindow::updateSelectionList()
{
    m_regionPanel->showRegions(workspace->regionsOf(workspace->page()));
}

void MainWindow::onSelectionListChanged()
{
    // No current row gives -1, and the list can be longer than the viewer's items, so both ends
    // are checked before indexing.
    const int row = m_regionPanel->currentRow();
    if (row < 0 || row >= viewer->selectionItems.size())
        return;
    // Every live item is set, not just the chosen one, so the others lose their selection.
    for (int i = 0; i < viewer->selectionItems.size(); ++i) {
        SelectionRectItem* item = viewer->selectionItems[i];
        if (viewer->isAlive(item))
            item->setSelected(i == row);
    }
}

void MainWindow::renameSelection()
{
    const int row = m_regionPanel->currentRow();
    if (row < 0 || row >= viewer->selectionItems.size() || !viewer->isAlive(viewer->selectionItems[row]))
        return;
    SelectionRectItem* target = viewer->selectionItems[row];
    // The target's own name is left out, so confirming it unchanged isn't refused as a duplicate;
    // unnamed regions don't count either.
    QStringList other_names;
    for (SelectionRectItem* item : viewer->selectionItems)
        if (item != target && viewer->isAlive(item) && !item->name.isEmpty())
            other_names.append(item->name);
    // Asks again until the name is unique; cancelling or entering nothing leaves the old name and
    // stores nothing.
    for (;;) {
        bool ok = false;
        const QString name = QInputDialog::getText(this, QStringLiteral("命名选区"), QStringLiteral("请输入选区名称:"),
                                                   QLineEdit::Normal, target->name, &ok);
        if (!ok || name.isEmpty())
            return;
        if (other_names.contains(name)) {
            QMessageBox::warning(this, QStringLiteral("警告"), QStringLiteral("选区名称已存在，不能保存为已有名称"));
            continue;
        }
        target->name = name;
        break;
    }
    storeRegions(*this);
}

namespace {
// Both rows must be valid indexes, which the callers check. With four items, moving row 2 up gives
// the order 0, 2, 1, 3.
void swapRows(MainWindow& w, int row, int other)
{
    QList<int> order;
    for (int i = 0; i < w.viewer->selectionItems.size(); ++i)
        order.append(i);
    order.swapItemsAt(row, other);
    w.viewer->reorderSelections(order);
    storeRegions(w);
    // The current row follows the moved region, so pressing the same button again moves it
    // further. This comes after storing, which can refill the list.
    w.regionPanel()->setCurrentRow(other);
    w.onSelectionListChanged();
}
}  // namespace

void MainWindow::moveSelectionUp()
{
    const int row = m_regionPanel->currentRow();
    if (row > 0 && row < viewer->selectionItems.size())
        swapRows(*this, row, row - 1);
}

void MainWindow::moveSelectionDown()
{
    const int row = m_regionPanel->currentRow();
    // The last row can't go down: with three items, row 2 gives 3 < 3, which is false.
    if (row >= 0 && row + 1 < viewer->selectionItems.size())
        swapRows(*this, row, row + 1);
}

void MainWindow::deleteSelection()
{
    const int row = m_regionPanel->currentRow();
    if (row < 0 || row >= viewer->selectionItems.size())
        return;
    viewer->removeItem(viewer->selectionItems[row]);
    storeRegions(*this);
}

void MainWindow::clearAllSelections()
{
    viewer->clearAllSelections();
    storeRegions(*this);
}

void MainWindow::onSelectionAdded(SelectionRectItem*)
{
    storeRegions(*this);
}

void MainWindow::onSelectionRemoved(int)
{
    storeRegions(*this);
}

void MainWindow::onSelectionModified()
{
    storeRegions(*this);
}

void MainWindow::onRegionsChanged(int page)
{
    // A change on another page needs no redraw here, since the list and viewer show just the
    // current one.
    if (!workspace->hasDocument() || page != workspace->page())
        return;
    // Edits came from the viewer, which shows them already; a change from elsewhere
    // (a template) is drawn again.
    if (viewer->getSelectionsAsRegions() != workspace->regionsOf(page))
        restorePageSelections(page);
    updateSelectionList();
    extractAndPreview();
}
