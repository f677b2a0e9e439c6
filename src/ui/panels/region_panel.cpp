/*
 * Shows the regions handed in by showRegions() and turns what the user does to them into signals;
 * it changes no region itself. Its copies of the patterns and corners are indexed by list row and
 * replaced only by showRegions(), the texts only by showRegionTexts(). A change of the current row
 * refreshes the pattern row and the corner combo from these copies. A pattern passes from the
 * combo or the edit field through one check, and only a usable one that differs from the stored
 * one is sent out.
 */
#include "panels/region_panel.h"

#include "naming/region_check.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The combo's first entry; the presets follow, the free pattern last.
constexpr int kNoPattern = 0;

// The presets include the free pattern as their last item, and "无" stands before them all. With 5
// presets the combo has entries 0 to 5, and the free one is 5, the size itself.
int customIndex()
{
    return int(pattern_presets().size());
}

}  // namespace

int patternComboIndex(const QString& pattern)
{
    if (pattern.isEmpty())
        return kNoPattern;
    const QList<PatternPreset>& presets = pattern_presets();
    // A preset at i is shown by entry i + 1, so a match at i = 2 gives 3. Presets without a
    // pattern are passed over, and text that matches none falls through to the free entry.
    for (int i = 0; i < presets.size(); ++i)
        if (!presets[i].pattern.isEmpty() && presets[i].pattern == pattern)
            return i + 1;
    return customIndex();
}

QString patternTestText(const std::optional<QString>& text, const QString& pattern)
{
    // The checks run from the pattern to the text: a missing or unusable pattern is reported even
    // when nothing has been read. A missing text differs from an empty one, which is still tested.
    if (pattern.isEmpty())
        return QStringLiteral("无模式: 读出的文字原样使用");
    const QString problem = pattern_problem(pattern);
    if (!problem.isEmpty())
        return problem;
    if (!text)
        return QStringLiteral("测试: 尚未读出该选区的文字");
    const PatternResult result = apply_pattern(*text, pattern);
    QString shown = result.text;
    // A label would break the line here, so each line break in the result is shown as a visible
    // mark instead.
    shown.replace(QLatin1Char('\n'), QStringLiteral(" ⏎ "));
    // Both values go into one arg() call: chained calls would also replace a "%2" that happens to
    // stand in the text read.
    return QStringLiteral("测试: %1（%2）").arg(shown, pattern_outcome_words(result.outcome));
}

// The list has to exist before the two build functions run, since they connect to it and read its
// current row. They also add their rows to m_layout, so the order of the calls is the order on
// screen.
RegionPanel::RegionPanel(QWidget* parent) : QGroupBox(QStringLiteral("选区管理（可排序、可命名）"), parent)
{
    m_layout = new QVBoxLayout(this);
    auto* listRow = new QHBoxLayout();
    m_list = new QListWidget(this);
    m_list->setMaximumHeight(100);
    m_list->setAccessibleName(title());
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { emit renameRequested(); });
    // Connected before the panel's own refresh slots, so directly connected listeners hear of the
    // new row before the pattern row and the corner combo show it.
    connect(m_list, &QListWidget::currentRowChanged, this, &RegionPanel::currentRowChanged);
    connect(m_list, &QWidget::customContextMenuRequested, this, &RegionPanel::showListMenu);
    listRow->addWidget(m_list);
    auto* listButtons = new QVBoxLayout();
    auto* up = new QPushButton(QStringLiteral("上移"), this);
    auto* down = new QPushButton(QStringLiteral("下移"), this);
    auto* remove = new QPushButton(QStringLiteral("删除"), this);
    auto* rename = new QPushButton(QStringLiteral("命名"), this);
    connect(up, &QPushButton::clicked, this, &RegionPanel::moveUpRequested);
    connect(down, &QPushButton::clicked, this, &RegionPanel::moveDownRequested);
    connect(remove, &QPushButton::clicked, this, &RegionPanel::deleteRequested);
    connect(rename, &QPushButton::clicked, this, &RegionPanel::renameRequested);
    for (QPushButton* b : {up, down, remove, rename}) {
        b->setMaximumWidth(60);
        listButtons->addWidget(b);
    }
    listButtons->addStretch();
    listRow->addLayout(listButtons);
    m_layout->addLayout(listRow);

    auto* clear = new QPushButton(QStringLiteral("清除所有选区"), this);
    connect(clear, &QPushButton::clicked, this, &RegionPanel::clearRequested);
    m_layout->addWidget(clear);

    buildPatternRow();
    buildAnchorRow();

    auto* previewLabel = new QLabel(QStringLiteral("提取内容预览:"), this);
    m_layout->addWidget(previewLabel);
    m_preview = new QTextEdit(this);
    previewLabel->setBuddy(m_preview);
    m_preview->setReadOnly(true);
    m_preview->setAccessibleName(QStringLiteral("提取内容预览"));
    m_preview->setPlaceholderText(QStringLiteral("请在右侧PDF或图片上框选区域"));
    m_preview->setMinimumHeight(80);
    m_preview->setMaximumHeight(120);
    m_preview->setLineWrapMode(QTextEdit::NoWrap);
    m_preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_preview->setAlignment(Qt::AlignLeft);
    m_preview->setContextMenuPolicy(Qt::CustomContextMenu);
    m_preview->installEventFilter(this);
    connect(m_preview, &QWidget::customContextMenuRequested, this, &RegionPanel::showPreviewMenu);
    m_layout->addWidget(m_preview);
}

void RegionPanel::buildPatternRow()
{
    auto* comboRow = new QHBoxLayout();
    auto* label = new QLabel(QStringLiteral("模式:"), this);
    m_patternCombo = new QComboBox(this);
    label->setBuddy(m_patternCombo);
    m_patternCombo->setAccessibleName(QStringLiteral("选区模式"));
    m_patternCombo->setToolTip(QStringLiteral("选中选区的文字须含有的格式；识别有误时按格式修正形近字"));
    m_patternCombo->addItem(QStringLiteral("无"));
    for (const PatternPreset& preset : pattern_presets())
        m_patternCombo->addItem(preset.label);
    // Long preset labels must not widen the left column.
    m_patternCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_patternCombo->setMinimumContentsLength(12);
    comboRow->addWidget(label);
    comboRow->addWidget(m_patternCombo, 3);

    // Beside the choice: the left column has little height to spare.
    m_patternEdit = new QLineEdit(this);
    m_patternEdit->setAccessibleName(QStringLiteral("模式表达式"));
    m_patternEdit->setPlaceholderText(QStringLiteral("正则表达式"));
    m_patternEdit->setToolTip(QStringLiteral("选中选区的文字须含有的正则表达式；选“自定义”后可编辑"));
    // Typing is allowed only while the free pattern is chosen; refreshPatternRow() and
    // onPatternComboChanged() switch this.
    m_patternEdit->setReadOnly(true);
    comboRow->addWidget(m_patternEdit, 2);
    m_layout->addLayout(comboRow);

    m_patternTest = new QLabel(this);
    m_patternTest->setAccessibleName(QStringLiteral("模式测试"));
    m_patternTest->setWordWrap(true);
    m_patternTest->setTextFormat(Qt::PlainText);
    m_patternTest->setStyleSheet(QStringLiteral("color: #666;"));
    m_patternTest->hide();  // until there is a region to test
    m_layout->addWidget(m_patternTest);

    // currentIndexChanged also fires when code sets the index, so refreshPatternRow() has to block
    // it. textEdited fires for typing only, so setText() needs no such guard.
    connect(m_patternCombo, &QComboBox::currentIndexChanged, this, &RegionPanel::onPatternComboChanged);
    connect(m_patternEdit, &QLineEdit::textEdited, this, &RegionPanel::onPatternEdited);
    connect(m_list, &QListWidget::currentRowChanged, this, &RegionPanel::refreshPatternRow);
    // With no row selected yet, this disables both inputs from the start.
    refreshPatternRow();
}

void RegionPanel::showRegions(const QList<SelectionRegion>& regions)
{
    const int row = m_list->currentRow();
    {
        // Clearing and refilling would otherwise report row changes while the copies are half
        // filled. As the blocked signals also drive the two refresh functions, these are called by
        // hand below.
        const QSignalBlocker blocker(m_list);
        m_list->clear();
        m_patterns.clear();
        m_anchors.clear();
        for (int i = 0; i < regions.size(); ++i) {
            m_anchors.append(regions[i].anchor.corner);
            auto* item = new QListWidgetItem(QStringLiteral("%1. %2").arg(i + 1).arg(regions[i].name));
            item->setData(Qt::UserRole, i);
            m_list->addItem(item);
            m_patterns.append(regions[i].pattern);
        }
        // The row is kept by position, not by region. If row 2 was current and only two regions
        // remain, no row is selected here and both rows below the list fall back to their disabled
        // state.
        if (row >= 0 && row < m_list->count())
            m_list->setCurrentRow(row);
    }
    refreshPatternRow();
    refreshAnchorRow();
}

void RegionPanel::buildAnchorRow()
{
    auto* row = new QHBoxLayout();
    auto* label = new QLabel(QStringLiteral("定位:"), this);
    m_anchorCombo = new QComboBox(this);
    label->setBuddy(m_anchorCombo);
    m_anchorCombo->setAccessibleName(QStringLiteral("选区定位"));
    m_anchorCombo->setToolTip(QStringLiteral("按页面比例，或按到页面一角的毫米距离定位选中选区：图框在右下角时，"
                                             "选“右下角”后 A3 上画的选区在 A2、A1、A0 图纸上也落在图框上"));
    // Each entry carries its corner as data, and both directions go through that data, so the
    // entries can be reordered without touching the handlers; only the entry for no corner must
    // stay first, as the fallback index 0.
    m_anchorCombo->addItem(QStringLiteral("按页面比例"), int(AnchorCorner::None));
    m_anchorCombo->addItem(QStringLiteral("右下角（毫米）"), int(AnchorCorner::BottomRight));
    m_anchorCombo->addItem(QStringLiteral("左下角（毫米）"), int(AnchorCorner::BottomLeft));
    m_anchorCombo->addItem(QStringLiteral("右上角（毫米）"), int(AnchorCorner::TopRight));
    m_anchorCombo->addItem(QStringLiteral("左上角（毫米）"), int(AnchorCorner::TopLeft));
    row->addWidget(label);
    row->addWidget(m_anchorCombo, 1);
    m_layout->addLayout(row);
    // activated comes from the user only, never from refreshAnchorRow(). It also comes when the
    // shown entry is picked again, so anchorChosen() may repeat the corner already set.
    connect(m_anchorCombo, &QComboBox::activated, this, [this](int index) {
        const int row = m_list->currentRow();
        if (row >= 0 && row < m_anchors.size())
            emit anchorChosen(row, AnchorCorner(m_anchorCombo->itemData(index).toInt()));
    });
    connect(m_list, &QListWidget::currentRowChanged, this, &RegionPanel::refreshAnchorRow);
    refreshAnchorRow();
}

void RegionPanel::refreshAnchorRow()
{
    const int row = m_list->currentRow();
    const bool valid = row >= 0 && row < m_anchors.size();
    const QSignalBlocker blocker(m_anchorCombo);
    m_anchorCombo->setEnabled(valid);
    // Without a valid row the combo goes back to entry 0, the page fractions.
    m_anchorCombo->setCurrentIndex(valid ? m_anchorCombo->findData(int(m_anchors.at(row))) : 0);
}

void RegionPanel::showRegionTexts(const QStringList& texts)
{
    // Rows index straight into this list, so the texts must come in the same order as the regions
    // given to showRegions().
    m_texts = texts;
    updatePatternTest();
}

void RegionPanel::refreshPatternRow()
{
    const int row = m_list->currentRow();
    const bool valid = row >= 0 && row < m_patterns.size();
    m_patternCombo->setEnabled(valid);
    m_patternEdit->setEnabled(valid);
    // Setting the index below would otherwise run onPatternComboChanged(), which treats it as a
    // choice by the user: it could take the focus and send out a pattern.
    const QSignalBlocker blocker(m_patternCombo);
    if (!valid) {
        // Forgetting the row makes the next valid one count as new, so its stored pattern is
        // loaded whatever the field holds.
        m_patternRow = -1;
        m_patternCombo->setCurrentIndex(kNoPattern);
        m_patternEdit->clear();
        m_patternEdit->setReadOnly(true);
        updatePatternTest();
        return;
    }
    const QString stored = m_patterns.at(row);
    const QString shown = m_patternEdit->text();
    // The same region: what the row shows stays when it is what is stored (the free
    // pattern may show a preset's text) or a draft that is not usable yet.
    const bool keep
        = row == m_patternRow && (shown == stored || (!shown.isEmpty() && !pattern_problem(shown).isEmpty()));
    m_patternRow = row;
    // With "A" stored and an unfinished "[" typed, a refresh of the same row leaves "[" in place.
    // An empty field, or a usable text that differs from the stored one, gives way to what is
    // stored, and so does any draft once another row is current.
    if (!keep) {
        const int index = patternComboIndex(stored);
        m_patternCombo->setCurrentIndex(index);
        m_patternEdit->setText(stored);
        m_patternEdit->setReadOnly(index != customIndex());
    }
    updatePatternTest();
}

void RegionPanel::onPatternComboChanged(int index)
{
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_patterns.size())
        return;
    const bool custom = index == customIndex();
    m_patternEdit->setReadOnly(!custom);
    // Entry 0 empties the field, and entry 3 copies the pattern of preset 2. The free entry leaves
    // the text alone.
    if (index == kNoPattern)
        m_patternEdit->clear();
    else if (!custom)
        m_patternEdit->setText(pattern_presets().at(index - 1).pattern);
    if (custom) {
        // The text shown (a preset's, or none) is the start of the free pattern.
        m_patternEdit->setFocus();
    }
    // Text set by code emits no textEdited, so the handler is called directly; a choice in the
    // combo thus passes the same check as typing.
    onPatternEdited(m_patternEdit->text());
}

void RegionPanel::onPatternEdited(const QString& text)
{
    // Comes before any return, so the test line also follows a draft that is then held back.
    updatePatternTest();
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_patterns.size())
        return;
    // A pattern that cannot be used is shown with its problem and never stored.
    if (!text.isEmpty() && !pattern_problem(text).isEmpty())
        return;
    // The copy in m_patterns is not changed here; it follows with the next showRegions().
    // Comparing first keeps a choice that changes nothing, such as opening a preset as the free
    // pattern, from being sent out.
    if (text != m_patterns.at(row))
        emit patternChosen(row, text);
}

void RegionPanel::updatePatternTest()
{
    const int row = m_list->currentRow();
    // The line is hidden only when there are no regions; with regions but no selection it tells
    // the user to select one.
    m_patternTest->setVisible(!m_patterns.isEmpty());
    if (row < 0 || row >= m_patterns.size()) {
        m_patternTest->setText(m_patterns.isEmpty() ? QString() : QStringLiteral("在列表中选中一个选区可设置模式"));
        return;
    }
    // A list of 2 texts has none for row 2, which becomes "not read yet" rather than an empty
    // text. The pattern tested is the one in the field, so a draft is judged before it is stored.
    const std::optional<QString> text = row < m_texts.size() ? std::optional<QString>(m_texts.at(row)) : std::nullopt;
    m_patternTest->setText(patternTestText(text, m_patternEdit->text()));
}

int RegionPanel::currentRow() const
{
    return m_list->currentRow();
}

void RegionPanel::setCurrentRow(int row)
{
    m_list->setCurrentRow(row);
}

void RegionPanel::showPreview(const QString& text, bool selected)
{
    m_preview->setPlainText(text);
    if (selected)
        m_preview->selectAll();
}

void RegionPanel::clearPreview()
{
    m_preview->clear();
}

void RegionPanel::addOptions(QWidget* options)
{
    m_layout->addWidget(options);
}

bool RegionPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_preview) {
        if (event->type() == QEvent::ContextMenu) {
            // Only the ends are kept, start before end, so the direction in which the user
            // selected is lost.
            const QTextCursor cursor = m_preview->textCursor();
            m_savedSelectionStart = cursor.selectionStart();
            m_savedSelectionEnd = cursor.selectionEnd();
            m_menuShowing = true;
        } else if (event->type() == QEvent::MouseButtonPress && m_menuShowing) {
            if (m_savedSelectionStart >= 0 && m_savedSelectionEnd >= 0) {
                QTextCursor cursor = m_preview->textCursor();
                const auto length = int(m_preview->toPlainText().size());
                // The text may have become shorter since the ends were saved: 4 to 12 in a text of
                // 9 characters becomes 4 to 9. The first call moves the anchor too, and KeepAnchor
                // then stretches the selection from it.
                cursor.setPosition(std::min(m_savedSelectionStart, length));
                cursor.setPosition(std::min(m_savedSelectionEnd, length), QTextCursor::KeepAnchor);
                m_preview->setTextCursor(cursor);
            }
            m_menuShowing = false;
        }
    }
    // The event is passed on in each case; the filter only saves or restores the selection and
    // never swallows a click.
    return QGroupBox::eventFilter(watched, event);
}

void RegionPanel::showListMenu(const QPoint& position)
{
    // No menu opens over the empty part of the list.
    if (!m_list->itemAt(position))
        return;
    QMenu menu(this);
    QAction* rename = menu.addAction(QStringLiteral("重命名"));
    QAction* remove = menu.addAction(QStringLiteral("删除"));
    menu.addSeparator();
    QAction* clear = menu.addAction(QStringLiteral("清空所有"));
    // exec() waits for the choice and returns null when the menu is dismissed, which matches none
    // of the branches. The requests carry no row, so the receiver has to ask for the current one.
    QAction* chosen = menu.exec(m_list->mapToGlobal(position));
    if (chosen == rename)
        emit renameRequested();
    else if (chosen == remove)
        emit deleteRequested();
    else if (chosen == clear)
        emit clearRequested();
}

void RegionPanel::showPreviewMenu(const QPoint& position)
{
    // With nothing selected "复制" would have nothing to copy, so the whole text is taken; an
    // existing selection is left as it is.
    if (!m_preview->textCursor().hasSelection())
        m_preview->selectAll();
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("复制"));
    QAction* selectAll = menu.addAction(QStringLiteral("全选"));
    menu.addSeparator();
    QAction* clear = menu.addAction(QStringLiteral("清空"));
    QAction* chosen = menu.exec(m_preview->mapToGlobal(position));
    if (chosen == copy)
        m_preview->copy();
    else if (chosen == selectAll)
        m_preview->selectAll();
    else if (chosen == clear)
        m_preview->clear();
}
