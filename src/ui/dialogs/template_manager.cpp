/*
 * Shows the JSON templates of one folder in a modal list and lets the user load one or delete
 * several. Each list item keeps its file path under Qt::UserRole, and loading and deleting go by
 * that path, not by the text shown. The list is filled at the end of construction and again after
 * a deletion, so a file that could not be removed turns up again. The chosen path is stored before
 * the dialog accepts, ready for the caller to read afterwards.
 */
#include "dialogs/template_manager.h"

#include "base/console.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>
#include <optional>

TemplateManagerDialog::TemplateManagerDialog(const QString& dir, const QString& default_path, QWidget* parent)
    : QDialog(parent), m_templatesDir(dir), m_defaultTemplate(default_path)
{
    setWindowTitle(QStringLiteral("模板管理"));
    setModal(true);
    setMinimumSize(500, 400);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("可用模板 (支持Ctrl/Shift多选):"), this));

    m_templateList = new QListWidget(this);
    m_templateList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Without this policy the list would not emit customContextMenuRequested, and showContextMenu
    // would not run.
    m_templateList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_templateList, &QListWidget::itemDoubleClicked, this, [this] { acceptTemplate(); });
    connect(m_templateList, &QListWidget::customContextMenuRequested, this, &TemplateManagerDialog::showContextMenu);
    layout->addWidget(m_templateList);

    auto* buttons = new QHBoxLayout;
    m_btnLoad = new QPushButton(QStringLiteral("加载选中"), this);
    m_btnDelete = new QPushButton(QStringLiteral("删除选中"), this);
    m_btnDelete->setStyleSheet(QStringLiteral("background-color: #ff6b6b; color: white;"));
    m_btnCancel = new QPushButton(QStringLiteral("取消"), this);
    connect(m_btnLoad, &QPushButton::clicked, this, &TemplateManagerDialog::acceptTemplate);
    connect(m_btnDelete, &QPushButton::clicked, this, &TemplateManagerDialog::deleteSelectedTemplates);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_btnLoad);
    buttons->addWidget(m_btnDelete);
    buttons->addWidget(m_btnCancel);
    layout->addLayout(buttons);

    loadTemplates();
}

namespace {

// "{name} ({count}个选区)" for a template file, or nothing when it cannot be read.
std::optional<QString> entryText(const QString& path, const QString& file_name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    nlohmann::ordered_json j;
    try {
        j = nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const std::exception&) {
        // Malformed JSON, an empty file included, makes parse throw; the file is then left out of
        // the list instead of stopping the fill.
        return std::nullopt;
    }
    if (!j.is_object())
        return std::nullopt;
    // Takes off the five characters of ".json", so "invoice.json" becomes "invoice". It relies on
    // loadTemplates having checked the ending, and serves only when the file has no "name" entry.
    // A name that is not a string is shown as its JSON text, so 12 gives "12".
    QString name = file_name.chopped(5);
    if (auto it = j.find("name"); it != j.end())
        name = it->is_string()
            ? QString::fromStdString(it->get<std::string>())
            : QString::fromStdString(it->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    // A template whose "regions" is absent or no array is still listed, with a count of 0.
    qsizetype count = 0;
    if (auto it = j.find("regions"); it != j.end() && it->is_array())
        count = static_cast<qsizetype>(it->size());
    return QStringLiteral("%1 (%2个选区)").arg(name).arg(count);
}

}  // namespace

void TemplateManagerDialog::loadTemplates()
{
    m_templateList->clear();
    const QDir dir(m_templatesDir);
    if (m_templatesDir.isEmpty() || !dir.exists())
        return;
    // Directories come along as well; one named like a template drops out when entryText fails to
    // open it.
    const QStringList entries
        = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    int preselect = -1;
    for (const QString& file_name : entries) {
        // The comparison is case-sensitive: "a.json" is taken, "a.JSON" is not.
        if (!file_name.endsWith(QLatin1String(".json")))
            continue;
        const QString path = dir.filePath(file_name);
        const std::optional<QString> text = entryText(path, file_name);
        if (!text)
            continue;
        auto* item = new QListWidgetItem(*text, m_templateList);
        item->setData(Qt::UserRole, path);
        // The item has just been appended, so its row is count() - 1. Paths are compared as plain
        // text, so the default must be spelled as dir.filePath builds it, or row 0 is selected
        // instead.
        if (preselect < 0 && path == m_defaultTemplate)
            preselect = m_templateList->count() - 1;
    }
    if (m_templateList->count() > 0)
        m_templateList->setCurrentRow(preselect >= 0 ? preselect : 0);
}

void TemplateManagerDialog::acceptTemplate()
{
    const QList<QListWidgetItem*> selected = m_templateList->selectedItems();
    if (selected.isEmpty())
        return;
    // Several entries may be selected, but only the first one returned is loaded. The path has to
    // be stored before accept(), which ends the dialog.
    m_selectedTemplate = selected.first()->data(Qt::UserRole).toString();
    accept();
}

void TemplateManagerDialog::deleteSelectedTemplates()
{
    const QList<QListWidgetItem*> selected = m_templateList->selectedItems();
    if (selected.isEmpty())
        return;
    for (QListWidgetItem* item : selected) {
        const QString path = item->data(Qt::UserRole).toString();
        QFile file(path);
        if (!file.remove())
            console_line(QStringLiteral("删除模板失败: %1, 错误: %2").arg(path, file.errorString()));
    }
    // Clearing the list destroys the items that `selected` points to, so this must come after the
    // loop.
    loadTemplates();
}

void TemplateManagerDialog::showContextMenu(const QPoint& pos)
{
    if (!m_templateList->itemAt(pos))
        return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("加载"), this, &TemplateManagerDialog::acceptTemplate);
    menu.addAction(QStringLiteral("删除"), this, &TemplateManagerDialog::deleteSelectedTemplates);
    // The position arrives in the coordinates of the list's viewport, so the viewport does the
    // mapping. exec blocks until the menu closes, which is why the menu can live on the stack.
    menu.exec(m_templateList->viewport()->mapToGlobal(pos));
}
