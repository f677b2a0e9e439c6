/*
 * Lays out a title line above three buttons and passes each click straight on as a signal. No
 * template work happens here: the code that handles the signals reports back through
 * showTemplateName and setSaveEnabled.
 */
#include "panels/template_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// `name` goes into rich text as it stands, so text from outside has to be escaped by the caller.
QString titleHtml(const QString& name)
{
    return QStringLiteral("<b>模板管理</b> <span style='color: #666;'>(当前模板: %1)</span>").arg(name);
}
}  // namespace

TemplateBar::TemplateBar(QWidget* parent) : QGroupBox(parent)
{
    auto* layout = new QVBoxLayout(this);
    m_title = new QLabel(titleHtml(QStringLiteral("无")), this);
    layout->addWidget(m_title);
    auto* buttons = new QHBoxLayout();
    m_save = new QPushButton(QStringLiteral("保存为模板"), this);
    m_save->setEnabled(false);
    auto* load = new QPushButton(QStringLiteral("加载模板"), this);
    auto* folder = new QPushButton(QStringLiteral("设置目录"), this);
    folder->setToolTip(QStringLiteral("设置模板保存目录"));
    connect(m_save, &QPushButton::clicked, this, &TemplateBar::saveRequested);
    connect(load, &QPushButton::clicked, this, &TemplateBar::loadRequested);
    connect(folder, &QPushButton::clicked, this, &TemplateBar::folderRequested);
    buttons->addWidget(m_save);
    buttons->addWidget(load);
    buttons->addWidget(folder);
    layout->addLayout(buttons);
}

void TemplateBar::showTemplateName(const QString& name)
{
    // Escaped so that a name like "a<b>" shows literally instead of being read as markup.
    m_title->setText(titleHtml(name.toHtmlEscaped()));
}

QString TemplateBar::titleText() const
{
    // Returns the label's HTML, tags included, not the bare name.
    return m_title->text();
}

void TemplateBar::setSaveEnabled(bool enabled)
{
    m_save->setEnabled(enabled);
}
