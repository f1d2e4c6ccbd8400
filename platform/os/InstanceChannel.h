#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// The message channel to the running instance of a program: the running instance listens under
// its instance name, and a second start sends it a text (for example "come to the front") instead
// of opening another window. It is a local socket in the run-time folder (RuntimeFilePath), so
// only processes of this user reach it. A socket left behind by an instance that crashed is
// recognised (nobody answers on it) and replaced.
//
// A listening channel lives on the thread that owns it, which needs an event loop; the received
// texts arrive there through messageReceived. send may be called from any thread.
class InstanceChannel : public QObject
{
    Q_OBJECT

public:
    explicit InstanceChannel(QObject *parent = nullptr);
    ~InstanceChannel() override;

    // Starts listening under the name; false when another live instance already listens there or
    // the socket cannot be made.
    bool listen(const QString &instanceName);
    void close();
    bool isListening() const;

    // Delivers one text to the instance listening under the name; false when none listens or the
    // text could not be written within the timeout.
    static bool send(const QString &instanceName, const QString &message, int timeoutMs = 2000);

    // The socket's path for an instance name.
    static QString socketPath(const QString &instanceName);

signals:
    void messageReceived(const QString &message);

private:
    void acceptConnections();

    std::unique_ptr<QLocalServer> FServer;
};
