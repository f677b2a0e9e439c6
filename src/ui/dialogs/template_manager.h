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
    void loadTemplates();
    // The first selected entry becomes selected_template; the dialog closes as accepted.
    void acceptTemplate();
    // Deletes the files of all selected entries, then lists again.
    void deleteSelectedTemplates();

    QString templatesDir;
    QString defaultTemplate;
    QString selectedTemplate;  // empty until one is chosen

    QListWidget* templateList = nullptr;
    QPushButton* btnLoad = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void showContextMenu(const QPoint& pos);
};
