#pragma once
// Turning the page shown and saving the turns into the file: the pending turns live in the
// workspace until saved; a PDF takes every turned page at once, an image its pixels.
#include <QObject>
#include <QString>

class Workspace;

class RotationController : public QObject {
    Q_OBJECT
public:
    explicit RotationController(Workspace* workspace, QObject* parent = nullptr);

    // Turns the page shown by a quarter (-90 left, 90 right).
    void turn(int delta);
    // Saves the pending turns of the open file; tells the outcome through the signals.
    void save();

signals:
    // A short notice: nothing to save, or what was saved.
    void notice(const QString& text, bool success);
    // The file is open in another program: nothing was written.
    void fileLocked(const QString& text);
    void saveFailed(const QString& message);

private:
    void savePdf();
    void saveImage(int rotation);

    Workspace* m_workspace;
};
