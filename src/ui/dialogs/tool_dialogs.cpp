/*
 * Builds the confirmation dialogs for splitting and merging PDFs and reports which choices are
 * ticked; the files themselves are not touched here. Each constructor lays out the check boxes,
 * sets their first states and connects the rules that keep them consistent, and the getters read
 * the boxes directly. In the split dialog the two ways of cutting exclude each other but may both
 * be off. In the merge dialog onTypeChanged brings the class merge back when groups exist and
 * neither type is left ticked.
 */
#include "dialogs/tool_dialogs.h"

#include "build_config.h"
#include "widgets/common_ui.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The buttons belong to the dialog, but the returned row has no parent yet: the caller must add it
// to a layout, which then owns it. The default button lets Enter accept the dialog.
QHBoxLayout* okCancelRow(QDialog* dialog)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = new QPushButton(QStringLiteral("确定"), dialog);
    auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

}  // namespace

SplitDialog::SplitDialog(int count, QObject* helpWatcher, QWidget* parent) : QDialog(parent)
{
    QDialog* dialog = this;
    dialog->setWindowTitle(QStringLiteral("确认拆分"));
    dialog->setMinimumWidth(400);
    auto* layout = new QVBoxLayout(dialog);

    auto* message
        = new QLabel(QStringLiteral("发现 %1 个多页PDF文件，是否拆分为单页？\n\n"
                                    "拆分后的文件将保存在原文件所在目录，文件名格式：原文件名_1.pdf, 原文件名_2.pdf...")
                         .arg(count),
            dialog);
    message->setWordWrap(true);
    layout->addWidget(message);

    m_deleteSources = new QCheckBox(QStringLiteral("删除原文件至回收站"), dialog);
    m_deleteSources->setChecked(true);
    layout->addWidget(m_deleteSources);

    auto* line = new QFrame(dialog);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(line);

    auto* blank_row = new QHBoxLayout;
    m_blankSplit = new QCheckBox(QStringLiteral("按空白页切割"), dialog);
    m_blankSplit->setChecked(false);
    blank_row->addWidget(m_blankSplit);
    QPushButton* help = makeHelpButton(QStringLiteral("点击查看空白页切割教程"), helpWatcher, dialog);
    // QStringLiteral takes only a string literal, so the address macro must expand to one; it is
    // fixed when the program is built.
    connect(help, &QPushButton::clicked, this,
        [] { QDesktopServices::openUrl(QUrl(QStringLiteral(VELMORA_SPLIT_VIDEO_URL))); });
    blank_row->addWidget(help);
    blank_row->addStretch();
    layout->addLayout(blank_row);

    // The example in the text: of four scanned pages the third is blank, so pages 1 and 2 form one
    // file and page 4 another.
    auto* example = new QLabel(
        QStringLiteral("比如扫描时刻意加入空白纸做区隔标志，1/2/3空白/4 将得到1/2的pdf和4pdf 二个文档"), dialog);
    example->setWordWrap(true);
    example->setStyleSheet(QStringLiteral("color: #666; font-size: 13px;"));
    example->setIndent(20);
    layout->addWidget(example);

    m_textSplit = new QCheckBox(QStringLiteral("按选区文字切割"), dialog);
    m_textSplit->setChecked(false);
    layout->addWidget(m_textSplit);
    auto* textExample
        = new QLabel(QStringLiteral("读取每页第一个选区的文字（如图号），文字变化处开始新文件，"
                                    "文件以文字命名；读不到文字的页归入前一个文件。写入前先列出各文件的页码"),
            dialog);
    textExample->setWordWrap(true);
    textExample->setStyleSheet(QStringLiteral("color: #666; font-size: 13px;"));
    textExample->setIndent(20);
    layout->addWidget(textExample);
    // One way of cutting at a time.
    connect(m_textSplit, &QCheckBox::toggled, this, [this](bool on) {
        // Only ticking acts. Clearing the other box emits its toggled signal with false, which
        // does nothing in the handler below, so the two cannot call each other endlessly.
        // Unticking a box leaves the other alone, so both can be off.
        if (on)
            m_blankSplit->setChecked(false);
    });
    connect(m_blankSplit, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            m_textSplit->setChecked(false);
    });

    layout->addLayout(okCancelRow(dialog));
}

bool SplitDialog::textSplit() const
{
    // A disabled box can still be ticked from code, so its tick counts only while the choice is on
    // offer.
    return m_textSplit->isEnabled() && m_textSplit->isChecked();
}

void SplitDialog::setTextSplitAvailable(bool available)
{
    m_textSplit->setEnabled(available);
    if (!available) {
        // Clears the tick along with disabling, so that the choice does not come back ticked when
        // it is offered again. The tooltip tells the user that a region has to be drawn first.
        m_textSplit->setChecked(false);
        m_textSplit->setToolTip(QStringLiteral("请先框选至少一个区域"));
    } else {
        m_textSplit->setToolTip(QString());
    }
}

bool SplitDialog::deleteSources() const
{
    return m_deleteSources->isChecked();
}

bool SplitDialog::blankSplit() const
{
    return m_blankSplit->isChecked();
}

MergeDialog::MergeDialog(const QList<MergeGroup>& groups, QWidget* parent) : QDialog(parent)
{
    const bool has_groups = !groups.isEmpty();
    QDialog* dialog = this;
    dialog->setWindowTitle(QStringLiteral("合并PDF"));
    dialog->setFixedWidth(380);
    auto* layout = new QVBoxLayout(dialog);

    auto* heading = new QLabel(has_groups ? QStringLiteral("检测到 %1 个可合并文件组").arg(groups.size())
                                          : QStringLiteral("未检测到可合并的文件组"),
        dialog);
    heading->setWordWrap(true);
    layout->addWidget(heading);

    QString detail;
    if (has_groups) {
        QStringList lines{QStringLiteral("检测到的组:")};
        // Names at most five groups, each by its first member, so a group must not be empty. With
        // 7 groups there are five lines and then one saying that 2 more exist.
        for (qsizetype i = 0; i < groups.size() && i < 5; ++i)
            lines.append(QStringLiteral("  %1...（%2个）")
                             .arg(QFileInfo(groups[i].members.first()).fileName())
                             .arg(groups[i].members.size()));
        if (groups.size() > 5)
            lines.append(QStringLiteral("  ... 还有 %1 组").arg(groups.size() - 5));
        detail = lines.join(QLatin1Char('\n'));
    } else {
        detail = QStringLiteral("需要类似 A, A_01 或 A, A-1 这样的命名规律");
    }
    auto* detail_label = new QLabel(detail, dialog);
    detail_label->setStyleSheet(QStringLiteral("color: #666; font-size: 11px;"));
    layout->addWidget(detail_label);

    layout->addSpacing(10);
    auto* row1 = new QHBoxLayout;
    m_classMerge = new QCheckBox(QStringLiteral("类合并（按基准名分组合并）"), dialog);
    m_deleteSources = new QCheckBox(QStringLiteral("删除原文件至回收站"), dialog);
    row1->addWidget(m_classMerge);
    row1->addWidget(m_deleteSources);
    row1->addStretch();
    layout->addLayout(row1);
    m_fullMerge = new QCheckBox(QStringLiteral("全合并（列表中所有合为一）"), dialog);
    layout->addWidget(m_fullMerge);

    // One type is ticked from the start: the class merge when there are groups, otherwise the full
    // merge, with the class merge disabled. onTypeChanged later reads that disabled state as the
    // sign that there are no groups.
    m_classMerge->setChecked(has_groups);
    m_classMerge->setEnabled(has_groups);
    m_deleteSources->setChecked(true);
    m_deleteSources->setEnabled(true);
    m_fullMerge->setChecked(!has_groups);
    // Connected after the initial states, so that setting them runs no rule.
    connect(m_classMerge, &QCheckBox::stateChanged, this, [this](int state) { onTypeChanged(m_classMerge, state); });
    connect(m_fullMerge, &QCheckBox::stateChanged, this, [this](int state) { onTypeChanged(m_fullMerge, state); });

    layout->addSpacing(15);
    layout->addLayout(okCancelRow(dialog));
}

bool MergeDialog::classMerge() const
{
    return m_classMerge->isChecked();
}

bool MergeDialog::fullMerge() const
{
    return m_fullMerge->isChecked();
}

bool MergeDialog::deleteSources() const
{
    return m_deleteSources->isChecked();
}

// The two merge types exclude each other; deleting the sources needs one of them, and
// without groups only the full merge can delete.
void MergeDialog::onTypeChanged(QCheckBox* sending, int state)
{
    if (state == Qt::Checked) {
        QCheckBox* other = sending == m_classMerge ? m_fullMerge : m_classMerge;
        // This emits the other box's stateChanged, so onTypeChanged runs nested for it before this
        // call goes on. The sending box is already ticked by then, so the nested call does not
        // find both types off and restores nothing.
        other->setChecked(false);
    }
    // Without groups, unticking the full merge disables and clears the delete box. Ticking it
    // again enables the box but does not tick it: the user has to choose deletion anew.
    if (!m_classMerge->isEnabled()) {
        m_deleteSources->setEnabled(m_fullMerge->isChecked());
        if (!m_fullMerge->isChecked())
            m_deleteSources->setChecked(false);
    }
    if (!m_classMerge->isChecked() && !m_fullMerge->isChecked()) {
        // With groups, unticking the only ticked type ends here: deletion is cleared first, then
        // the class merge is ticked, be it the one just unticked or not. The nested call this
        // causes leaves deletion cleared.
        m_deleteSources->setChecked(false);
        if (m_classMerge->isEnabled())
            m_classMerge->setChecked(true);
    }
}
