#pragma once
#include <QDialog>
#include <QString>

class QListWidget;
class QPushButton;

// Lists the template files of a folder; loads one or deletes several.
class TemplateManagerDialog : public QDialog {
    Q_OBJECT
public:
    explicit TemplateManagerDialog(
        const QString& templates_dir, const QString& default_template = {}, QWidget* parent = nullptr);

    // Refills the list from the folder, in the file system's order, and preselects.
    void loadTemplates();
    // The first selected entry becomes selected_template; the dialog closes as accepted.
    void acceptTemplate();
    // Deletes the files of all selected entries, then lists again.
    void deleteSelectedTemplates();

    // Empty until one is chosen.
    const QString& selectedTemplate() const { return m_selectedTemplate; }
    QListWidget* templateList() const { return m_templateList; }

private:
    void showContextMenu(const QPoint& pos);

    QString m_templatesDir;
    QString m_defaultTemplate;
    QString m_selectedTemplate;

    QListWidget* m_templateList = nullptr;
    QPushButton* m_btnLoad = nullptr;
    QPushButton* m_btnDelete = nullptr;
    QPushButton* m_btnCancel = nullptr;
};
