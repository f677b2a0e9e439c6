/*
 * Builds the right side of the window: a toolbar for paging, zoom, rotation, saving and
 * screenshots, and the page viewer below it. Button clicks go straight to MainWindow slots. The
 * buttons, the page label and the viewer are kept in members for other methods to update, so this
 * must run before them.
 */
#include "main_window.h"
#include "widgets/pdf_viewer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QWidget* MainWindow::create_right_panel()
{
    auto* panel = new QWidget(this);
    auto* layout = new QVBoxLayout(panel);

    auto* toolbar = new QWidget(panel);
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(5, 2, 5, 2);
    bar->setSpacing(0);

    // Makes one toolbar button of the common size and connects it. It captures by reference, which
    // holds because it is only called within this function.
    auto make_button = [&](const QString& text, void (MainWindow::*slot)()) {
        auto* b = new QPushButton(text, toolbar);
        b->setFixedSize(75, 26);
        // Without padding and margin the caption has the full 75 pixels of the fixed width.
        b->setStyleSheet(QStringLiteral("QPushButton { padding: 0px; margin: 0px; }"));
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    btn_prev = make_button(QStringLiteral("上一页"), &MainWindow::prev_page);
    // Placeholder text until a document is loaded. The label has the same size as the buttons, so
    // the row does not shift when the page numbers grow.
    page_label = new QLabel(QStringLiteral("第 1 / 1 页"), toolbar);
    page_label->setFixedSize(75, 26);
    page_label->setAlignment(Qt::AlignCenter);
    page_label->setStyleSheet(QStringLiteral("QLabel { background: transparent; }"));
    btn_next = make_button(QStringLiteral("下一页"), &MainWindow::next_page);
    btn_zoom_in = make_button(QStringLiteral("放大"), &MainWindow::zoom_in);
    btn_zoom_out = make_button(QStringLiteral("缩小"), &MainWindow::zoom_out);
    btn_fit_width = make_button(QStringLiteral("适应宽度"), &MainWindow::fit_width);
    btn_rotate_left = make_button(QStringLiteral("左旋"), &MainWindow::rotate_left);
    btn_rotate_right = make_button(QStringLiteral("右旋"), &MainWindow::rotate_right);
    btn_save_rotated = make_button(QStringLiteral("保存"), &MainWindow::save_rotated);
    // This list sets the order on screen, while the order of creation above sets the default Tab
    // order; keep both alike. The layout's own spacing is 0, so the gaps come from here: nine
    // widgets of 75 plus 5 pixels take 720 before the screenshot button.
    for (QWidget* w : std::initializer_list<QWidget*>{btn_prev, page_label, btn_next, btn_zoom_in, btn_zoom_out,
                                                     btn_fit_width, btn_rotate_left, btn_rotate_right, btn_save_rotated}) {
        bar->addWidget(w);
        bar->addSpacing(5);
    }

    btn_screenshot = new QPushButton(QStringLiteral("截图"), toolbar);
    btn_screenshot->setFixedSize(50, 26);
    btn_screenshot->setCursor(Qt::PointingHandCursor);
    btn_screenshot->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #2196F3; color: white; font-weight: bold; border: none; border-radius: 4px; }"
        "QPushButton:hover { background-color: #1976D2; }"
        "QPushButton:pressed { background-color: #1565C0; }"));
    connect(btn_screenshot, &QPushButton::clicked, this, &MainWindow::start_screenshot);
    bar->addWidget(btn_screenshot);
    // The stretch takes up the spare width and pushes the update notice to the right edge.
    bar->addStretch();

    // A flat button styled as a link, not a label as its name says, so it can be clicked and
    // reached with the keyboard.
    update_label = new QPushButton(QStringLiteral("新版本可用..."), toolbar);
    update_label->setFlat(true);
    update_label->setCursor(Qt::PointingHandCursor);
    update_label->setStyleSheet(QStringLiteral(
        "QPushButton { color: #FF5722; text-decoration: underline; background: transparent; border: none;"
        " font-size: 13px; padding: 4px 8px; }"
        "QPushButton:hover { color: #E64A19; }"));
    // Hidden at the start; it takes no room in the toolbar until it is shown.
    update_label->hide();
    connect(update_label, &QPushButton::clicked, this, &MainWindow::on_update_clicked);
    bar->addWidget(update_label);

    layout->addWidget(toolbar);
    pdf_viewer = new PdfViewer(panel);
    pdf_viewer->setAccessibleName(QStringLiteral("页面视图"));
    // Stretch 1 gives the viewer the spare height; the toolbar keeps its own.
    layout->addWidget(pdf_viewer, 1);
    return panel;
}
