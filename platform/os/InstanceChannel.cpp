/*
 * Runs both ends of the instance channel over a local socket at RuntimeFilePath(name, ".sock").
 * listen makes the folder, and when a socket file is already there it probes it, refuses if
 * someone answers and removes it otherwise, then keeps a QLocalServer that only this user may
 * reach. acceptConnections gathers each client's bytes until that client disconnects and emits
 * them as one UTF-8 message. send connects, writes and disconnects, and that disconnect is what
 * ends the message for the receiver.
 */
#include "platform/os/InstanceChannel.h"

#include "platform/os/Files.h"
#include "platform/os/SpecialFolders.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace {
// A socket file nobody accepts on is what a crashed instance leaves behind.
bool someoneListens(const QString &path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    // Waits up to one second; abort drops the probe at once without a clean close.
    const bool connected = probe.waitForConnected(1000);
    probe.abort();
    return connected;
}
} // namespace

InstanceChannel::InstanceChannel(QObject *parent)
    : QObject(parent)
{}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::socketPath(const QString &instanceName)
{
    return RuntimeFilePath(instanceName, QStringLiteral(".sock"));
}

bool InstanceChannel::listen(const QString &instanceName)
{
    // Drops any earlier server, so a channel listens under at most one name.
    close();
    const QString path = socketPath(instanceName);
    if (!ForceDirectories(ExtractFileDir(path)))
        return false;
    // Listening would replace the socket file of a live instance, so look first.
    if (FileExists(path)) {
        if (someoneListens(path))
            return false;
        // Deletes the stale socket file, which listen would otherwise trip over.
        QLocalServer::removeServer(path);
    }
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path))
        return false;
    connect(server.get(), &QLocalServer::newConnection, this, &InstanceChannel::acceptConnections);
    // The server is kept only after listen succeeded, so isListening stays false after any
    // failure.
    FServer = std::move(server);
    return true;
}

void InstanceChannel::close()
{
    FServer.reset();
}

bool InstanceChannel::isListening() const
{
    return FServer && FServer->isListening();
}

void InstanceChannel::acceptConnections()
{
    // One newConnection signal can stand for several clients, so every pending one is taken.
    while (QLocalSocket *socket = FServer->nextPendingConnection()) {
        // A message is everything the sender writes before it disconnects.
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            const QString message = QString::fromUtf8(socket->readAll());
            socket->deleteLater();
            emit messageReceived(message);
        });
        // A socket already disconnected will not emit disconnected again, so its message is
        // delivered here.
        if (socket->state() != QLocalSocket::ConnectedState) {
            // Already gone before we looked: everything it sent is buffered.
            const QString message = QString::fromUtf8(socket->readAll());
            socket->deleteLater();
            emit messageReceived(message);
        }
    }
}

bool InstanceChannel::send(const QString &instanceName, const QString &message, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath(instanceName));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(message.toUtf8());
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs))
            return false;
    }
    // Disconnecting flushes and closes, which tells the receiver the text is complete.
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}
