/*
 * Puts a row of page, zoom, rotation, save and screenshot buttons above a viewer that takes the
 * remaining space. No page work happens here: a click leaves as one of the panel's request
 * signals, and the text between the page buttons changes only through showPage(). The panel keeps
 * no page number of its own, so pageText() reads back the label.
 */
#include "panels/page_panel.h"

#include "widgets/pdf_viewer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PagePanel::PagePanel(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);

    auto* toolbar = new QWidget(this);
    m_bar = new QHBoxLayout(toolbar);
    m_bar->setContentsMargins(5, 2, 5, 2);
    m_bar->setSpacing(0);

    // A click is connected straight to the given request signal, with no slot between; the signals
    // take no arguments, so the checked state of clicked() is dropped.
    auto makeButton = [&](const QString& text, void (PagePanel::*request)()) {
        auto* b = new QPushButton(text, toolbar);
        b->setFixedSize(75, 26);
        b->setStyleSheet(QStringLiteral("QPushButton { padding: 0px; margin: 0px; }"));
        connect(b, &QPushButton::clicked, this, request);
        return b;
    };
    QPushButton* prev = makeButton(QStringLiteral("上一页"), &PagePanel::previousPageRequested);
    m_pageLabel = new QLabel(QStringLiteral("第 1 / 1 页"), toolbar);
    m_pageLabel->setFixedSize(75, 26);
    m_pageLabel->setAlignment(Qt::AlignCenter);
    m_pageLabel->setStyleSheet(QStringLiteral("QLabel { background: transparent; }"));
    QPushButton* next = makeButton(QStringLiteral("下一页"), &PagePanel::nextPageRequested);
    QPushButton* zoomIn = makeButton(QStringLiteral("放大"), &PagePanel::zoomInRequested);
    QPushButton* zoomOut = makeButton(QStringLiteral("缩小"), &PagePanel::zoomOutRequested);
    QPushButton* fitWidth = makeButton(QStringLiteral("适应宽度"), &PagePanel::fitWidthRequested);
    QPushButton* rotateLeft = makeButton(QStringLiteral("左旋"), &PagePanel::rotateLeftRequested);
    QPushButton* rotateRight = makeButton(QStringLiteral("右旋"), &PagePanel::rotateRightRequested);
    m_saveButton = makeButton(QStringLiteral("保存"), &PagePanel::saveRotatedRequested);
    // The order here is the order on screen. The bar's own spacing is 0, so the gap of 5 after
    // each widget is added by hand.
    for (QWidget* w : std::initializer_list<QWidget*>{
             prev, m_pageLabel, next, zoomIn, zoomOut, fitWidth, rotateLeft, rotateRight, m_saveButton}) {
        m_bar->addWidget(w);
        m_bar->addSpacing(5);
    }

    m_screenshotButton = new QPushButton(QStringLiteral("截图"), toolbar);
    m_screenshotButton->setFixedSize(50, 26);
    m_screenshotButton->setCursor(Qt::PointingHandCursor);
    m_screenshotButton->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #2196F3; color: white; font-weight: bold; border: none; border-radius: 4px; }"
        "QPushButton:hover { background-color: #1976D2; }"
        "QPushButton:pressed { background-color: #1565C0; }"));
    connect(m_screenshotButton, &QPushButton::clicked, this, &PagePanel::screenshotRequested);
    m_bar->addWidget(m_screenshotButton);
    // Whatever addTrailingWidget() appends later comes after this stretch, which pushes it to the
    // right end.
    m_bar->addStretch();

    layout->addWidget(toolbar);
    m_viewer = new PdfViewer(this);
    m_viewer->setAccessibleName(QStringLiteral("页面视图"));
    layout->addWidget(m_viewer, 1);
}

void PagePanel::showPage(int page, int pageCount)
{
    // `page` counts from 0: page 0 of 12 reads "第 1 / 12 页".
    m_pageLabel->setText(QStringLiteral("第 %1 / %2 页").arg(page + 1).arg(pageCount));
}

QString PagePanel::pageText() const
{
    return m_pageLabel->text();
}

void PagePanel::addTrailingWidget(QWidget* widget)
{
    m_bar->addWidget(widget);
    // Tab moves from the screenshot button to it, as from any button of the bar.
    setTabOrder(m_screenshotButton, widget);
}

QWidget* PagePanel::saveButton() const
{
    return m_saveButton;
}
