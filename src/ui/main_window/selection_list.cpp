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
void store_regions(MainWindow& w)
{
    if (w.workspace->documentPath().isEmpty())
        return;
    w.workspace->setRegions(w.workspace->page(), w.viewer->get_selections_as_regions());
}
}  // namespace

void MainWindow::updateSelectionList()
{
    m_regionPanel->showRegions(workspace->regionsOf(workspace->page()));
}

void MainWindow::onSelectionListChanged()
{
    const int row = m_regionPanel->currentRow();
    if (row < 0 || row >= viewer->selection_items.size())
        return;
    for (int i = 0; i < viewer->selection_items.size(); ++i) {
        SelectionRectItem* item = viewer->selection_items[i];
        if (viewer->is_alive(item))
            item->setSelected(i == row);
    }
}

void MainWindow::renameSelection()
{
    const int row = m_regionPanel->currentRow();
    if (row < 0 || row >= viewer->selection_items.size() || !viewer->is_alive(viewer->selection_items[row]))
        return;
    SelectionRectItem* target = viewer->selection_items[row];
    QStringList other_names;
    for (SelectionRectItem* item : viewer->selection_items)
        if (item != target && viewer->is_alive(item) && !item->name.isEmpty())
            other_names.append(item->name);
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
    store_regions(*this);
}

namespace {
void swap_rows(MainWindow& w, int row, int other)
{
    QList<int> order;
    for (int i = 0; i < w.viewer->selection_items.size(); ++i)
        order.append(i);
    order.swapItemsAt(row, other);
    w.viewer->reorder_selections(order);
    store_regions(w);
    w.regionPanel()->setCurrentRow(other);
    w.onSelectionListChanged();
}
}  // namespace

void MainWindow::moveSelectionUp()
{
    const int row = m_regionPanel->currentRow();
    if (row > 0 && row < viewer->selection_items.size())
        swap_rows(*this, row, row - 1);
}

void MainWindow::moveSelectionDown()
{
    const int row = m_regionPanel->currentRow();
    if (row >= 0 && row + 1 < viewer->selection_items.size())
        swap_rows(*this, row, row + 1);
}

void MainWindow::deleteSelection()
{
    const int row = m_regionPanel->currentRow();
    if (row < 0 || row >= viewer->selection_items.size())
        return;
    viewer->remove_item(viewer->selection_items[row]);
    store_regions(*this);
}

void MainWindow::clearAllSelections()
{
    viewer->clear_all_selections();
    store_regions(*this);
}

void MainWindow::onSelectionAdded(SelectionRectItem*)
{
    store_regions(*this);
}

void MainWindow::onSelectionRemoved(int)
{
    store_regions(*this);
}

void MainWindow::onSelectionModified()
{
    store_regions(*this);
}

void MainWindow::onRegionsChanged(int page)
{
    if (!workspace->hasDocument() || page != workspace->page())
        return;
    // Edits came from the viewer, which shows them already; a change from elsewhere
    // (a template) is drawn again.
    if (viewer->get_selections_as_regions() != workspace->regionsOf(page))
        restorePageSelections(page);
    updateSelectionList();
    extractAndPreview();
}
