#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

namespace {

// One message each way: the paths as a QDataStream'd list, then one byte back once taken.
constexpr char kTaken = 'k';

}  // namespace

QString SingleInstance::serverName(const QString& appDir)
{
    const QByteArray who = (QDir::homePath() + u'\n' + QDir::cleanPath(QDir(appDir).absolutePath())).toUtf8();
    return QStringLiteral("velmora-")
        + QString::fromLatin1(QCryptographicHash::hash(who, QCryptographicHash::Sha1).toHex().left(16));
}

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent), m_name(name) {}

bool SingleInstance::handOver(const QStringList& paths, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << paths;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // Taken only when the window says so: a window that hangs leaves this start to open its own.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.read(1) == QByteArray(1, kTaken);
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // Nobody answered under the name (handOver failed or was not tried): a stale socket.
        QLocalSocket probe;
        probe.connectToServer(m_name);
        if (probe.waitForConnected(500))
            return false;
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = m_server->nextPendingConnection()) {
            client->setParent(this);
            connect(client, &QLocalSocket::readyRead, this, &SingleInstance::readClient);
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            if (client->bytesAvailable() > 0)
                readClient();
        }
    });
    return true;
}

void SingleInstance::readClient()
{
    // Every client whose whole message has come, in the order they connected.
    const QList<QLocalSocket*> clients = findChildren<QLocalSocket*>(QString(), Qt::FindDirectChildrenOnly);
    for (QLocalSocket* client : clients) {
        if (client->property("done").toBool() || client->bytesAvailable() == 0)
            continue;
        QDataStream in(client);
        in.startTransaction();
        QStringList paths;
        in >> paths;
        if (!in.commitTransaction())
            continue;
        client->setProperty("done", true);
        client->write(QByteArray(1, kTaken));
        client->flush();
        emit pathsReceived(paths);
    }
}
