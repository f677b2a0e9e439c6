#pragma once
// The template box: the current template's name and the save, load and folder buttons.
#include <QGroupBox>

class QLabel;
class QPushButton;

class TemplateBar : public QGroupBox {
    Q_OBJECT
public:
    explicit TemplateBar(QWidget* parent = nullptr);

    void showTemplateName(const QString& name);
    QString titleText() const;
    // Saving needs an open document.
    void setSaveEnabled(bool enabled);

signals:
    void saveRequested();
    void loadRequested();
    void folderRequested();

private:
    QLabel* m_title = nullptr;
    QPushButton* m_save = nullptr;
};
