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
    w.workspace->setRegions(w.workspace->page(), w.pdf_viewer->get_selections_as_regions());
}
}  // namespace

void MainWindow::update_selection_list()
{
    m_regionPanel->showRegions(workspace->regionsOf(workspace->page()));
}

void MainWindow::on_selection_list_changed()
{
    const int row = m_regionPanel->currentRow();
    if (row < 0 || row >= pdf_viewer->selection_items.size())
        return;
    for (int i = 0; i < pdf_viewer->selection_items.size(); ++i) {
        SelectionRectItem* item = pdf_viewer->selection_items[i];
        if (pdf_viewer->is_alive(item))
            item->setSelected(i == row);
    }
}

void MainWindow::rename_selection()
{
    const int row = m_regionPanel->currentRow();
    if (row < 0 || row >= pdf_viewer->selection_items.size() || !pdf_viewer->is_alive(pdf_viewer->selection_items[row]))
        return;
    SelectionRectItem* target = pdf_viewer->selection_items[row];
    QStringList other_names;
    for (SelectionRectItem* item : pdf_viewer->selection_items)
        if (item != target && pdf_viewer->is_alive(item) && !item->name.isEmpty())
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
    for (int i = 0; i < w.pdf_viewer->selection_items.size(); ++i)
        order.append(i);
    order.swapItemsAt(row, other);
    w.pdf_viewer->reorder_selections(order);
    store_regions(w);
    w.regionPanel()->setCurrentRow(other);
    w.on_selection_list_changed();
}
}  // namespace

void MainWindow::move_selection_up()
{
    const int row = m_regionPanel->currentRow();
    if (row > 0 && row < pdf_viewer->selection_items.size())
        swap_rows(*this, row, row - 1);
}

void MainWindow::move_selection_down()
{
    const int row = m_regionPanel->currentRow();
    if (row >= 0 && row + 1 < pdf_viewer->selection_items.size())
        swap_rows(*this, row, row + 1);
}

void MainWindow::delete_selection()
{
    const int row = m_regionPanel->currentRow();
    if (row < 0 || row >= pdf_viewer->selection_items.size())
        return;
    pdf_viewer->remove_item(pdf_viewer->selection_items[row]);
    store_regions(*this);
}

void MainWindow::clear_all_selections()
{
    pdf_viewer->clear_all_selections();
    store_regions(*this);
}

void MainWindow::on_selection_added(SelectionRectItem*)
{
    store_regions(*this);
}

void MainWindow::on_selection_removed(int)
{
    store_regions(*this);
}

void MainWindow::on_selection_modified()
{
    store_regions(*this);
}

void MainWindow::on_regions_changed(int page)
{
    if (!workspace->hasDocument() || page != workspace->page())
        return;
    // Edits came from the viewer, which shows them already; a change from elsewhere
    // (a template) is drawn again.
    if (pdf_viewer->get_selections_as_regions() != workspace->regionsOf(page))
        restore_page_selections(page);
    update_selection_list();
    extract_and_preview();
}
