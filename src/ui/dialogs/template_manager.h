#pragma once
#include <QDialog>
#include <QString>

class QListWidget;
class QPushButton;

// Lists the template files of a folder; loads one or deletes several.
class TemplateManagerDialog : public QDialog {
    Q_OBJECT
public:
    explicit TemplateManagerDialog(const QString& templates_dir, const QString& default_template = {},
                                   QWidget* parent = nullptr);

    // Refills the list from the folder, in the file system's order, and preselects.
    void load_templates();
    // The first selected entry becomes selected_template; the dialog closes as accepted.
    void accept_template();
    // Deletes the files of all selected entries, then lists again.
    void delete_selected_templates();

    QString templates_dir;
    QString default_template;
    QString selected_template;  // empty until one is chosen

    QListWidget* template_list = nullptr;
    QPushButton* btn_load = nullptr;
    QPushButton* btn_delete = nullptr;
    QPushButton* btn_cancel = nullptr;

private:
    void show_context_menu(const QPoint& pos);
};
