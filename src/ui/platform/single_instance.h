#pragma once
// One window per user and program folder: a second start with files hands them to the window
// that is open (over a local socket) and ends at once.
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket's name for a program folder: one per user and folder, so that a portable copy
    // and an installed one keep their own windows.
    static QString serverName(const QString& appDir);

    explicit SingleInstance(const QString& name, QObject* parent = nullptr);

    // Hands `paths` to the instance listening under the name, in this order; true once it has
    // taken them. False at once when none listens.
    bool handOver(const QStringList& paths, int timeoutMs = 3000);
    // Listens for later starts; a socket left by an instance that ended without closing it is
    // replaced. False when no instance can listen (the window then simply runs alone).
    bool listen();

signals:
    // A later start's files, in the order it was given them.
    void pathsReceived(const QStringList& paths);

private:
    void readClient();

    QString m_name;
    QLocalServer* m_server = nullptr;
};
