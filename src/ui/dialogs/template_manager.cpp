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
    : QDialog(parent), templates_dir(dir), default_template(default_path)
{
    setWindowTitle(QStringLiteral("模板管理"));
    setModal(true);
    setMinimumSize(500, 400);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("可用模板 (支持Ctrl/Shift多选):"), this));

    template_list = new QListWidget(this);
    template_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    template_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(template_list, &QListWidget::itemDoubleClicked, this, [this] { accept_template(); });
    connect(template_list, &QListWidget::customContextMenuRequested, this, &TemplateManagerDialog::show_context_menu);
    layout->addWidget(template_list);

    auto* buttons = new QHBoxLayout;
    btn_load = new QPushButton(QStringLiteral("加载选中"), this);
    btn_delete = new QPushButton(QStringLiteral("删除选中"), this);
    btn_delete->setStyleSheet(QStringLiteral("background-color: #ff6b6b; color: white;"));
    btn_cancel = new QPushButton(QStringLiteral("取消"), this);
    connect(btn_load, &QPushButton::clicked, this, &TemplateManagerDialog::accept_template);
    connect(btn_delete, &QPushButton::clicked, this, &TemplateManagerDialog::delete_selected_templates);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(btn_load);
    buttons->addWidget(btn_delete);
    buttons->addWidget(btn_cancel);
    layout->addLayout(buttons);

    load_templates();
}

namespace {

// "{name} ({count}个选区)" for a template file, or nothing when it cannot be read.
std::optional<QString> entry_text(const QString& path, const QString& file_name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    nlohmann::ordered_json j;
    try {
        j = nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!j.is_object())
        return std::nullopt;
    QString name = file_name.chopped(5);
    if (auto it = j.find("name"); it != j.end())
        name = it->is_string() ? QString::fromStdString(it->get<std::string>())
                               : QString::fromStdString(it->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    qsizetype count = 0;
    if (auto it = j.find("regions"); it != j.end() && it->is_array())
        count = static_cast<qsizetype>(it->size());
    return QStringLiteral("%1 (%2个选区)").arg(name).arg(count);
}

}  // namespace

void TemplateManagerDialog::load_templates()
{
    template_list->clear();
    const QDir dir(templates_dir);
    if (templates_dir.isEmpty() || !dir.exists())
        return;
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    int preselect = -1;
    for (const QString& file_name : entries) {
        if (!file_name.endsWith(QLatin1String(".json")))
            continue;
        const QString path = dir.filePath(file_name);
        const std::optional<QString> text = entry_text(path, file_name);
        if (!text)
            continue;
        auto* item = new QListWidgetItem(*text, template_list);
        item->setData(Qt::UserRole, path);
        if (preselect < 0 && path == default_template)
            preselect = template_list->count() - 1;
    }
    if (template_list->count() > 0)
        template_list->setCurrentRow(preselect >= 0 ? preselect : 0);
}

void TemplateManagerDialog::accept_template()
{
    const QList<QListWidgetItem*> selected = template_list->selectedItems();
    if (selected.isEmpty())
        return;
    selected_template = selected.first()->data(Qt::UserRole).toString();
    accept();
}

void TemplateManagerDialog::delete_selected_templates()
{
    const QList<QListWidgetItem*> selected = template_list->selectedItems();
    if (selected.isEmpty())
        return;
    for (QListWidgetItem* item : selected) {
        const QString path = item->data(Qt::UserRole).toString();
        QFile file(path);
        if (!file.remove())
            console_line(QStringLiteral("删除模板失败: %1, 错误: %2").arg(path, file.errorString()));
    }
    load_templates();
}

void TemplateManagerDialog::show_context_menu(const QPoint& pos)
{
    if (!template_list->itemAt(pos))
        return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("加载"), this, &TemplateManagerDialog::accept_template);
    menu.addAction(QStringLiteral("删除"), this, &TemplateManagerDialog::delete_selected_templates);
    menu.exec(template_list->viewport()->mapToGlobal(pos));
}
