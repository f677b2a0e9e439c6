#pragma once
// Templates: saving the regions of the page shown with the separator under a name, loading
// one onto every page, and the folder they live in.
#include <QObject>
#include <QString>

class DocumentController;
class NamingPanel;
class TemplateBar;
class Workspace;
namespace settings {
class Store;
}

class TemplateController : public QObject {
    Q_OBJECT
public:
    struct Parts {
        TemplateBar* bar = nullptr;
        NamingPanel* naming = nullptr;
        DocumentController* documents = nullptr;
        settings::Store* settings = nullptr;
        QString ownFolder;  // the program's templates folder
    };
    TemplateController(Workspace* workspace, Parts parts, QWidget* window);

    // The chosen folder while it exists, else the program's own.
    QString folder() const;
    // Asks for a folder; true when one was chosen.
    bool chooseFolder();
    // Asks for a name (again while it is refused) and writes the template.
    void save();
    // The template manager; the template picked there is loaded.
    void chooseAndLoad();
    void load(const QString& path);

private:
    Workspace* m_workspace;
    Parts m_parts;
    QWidget* m_window;
};
