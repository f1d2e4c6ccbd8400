/*
 * Runs the development application server as a child process for the HTTP tests and reads back
 * what it recorded. The constructor starts the binary on port 0, with stderr and a request trace
 * written into a private temporary directory, and takes the chosen port from the first stdout
 * line. Requests turns the trace, one JSON object per line, into TRecord values, and LastRequest
 * and ConnectionCount are built on top of it. The destructor stops the process. UnusedPort finds a
 * loopback port where nothing listens.
 */
#include "tests/updater/server/HttpTestServer.h"

#include "tests/support/TestSupport.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>

#include <set>
#include <stdexcept>

QString TRecord::Header(const QString &AName) const
{
    // Requests stores header names in lower case, so lowering the asked name makes the lookup
    // ignore case; "Content-Type" finds "content-type".
    const auto it = Headers.find(AName.toLower());
    return it == Headers.end() ? QString() : it->second;
}

TAppServerProcess::TAppServerProcess(const QStringList &AArgs)
{
    // With stderr going to a file, Log() can add the server's own output to the start-up error.
    FProcess.setStandardErrorFile(FDir.filePath(QStringLiteral("log")));
    FProcess.start(QStringLiteral(APPSERVER_EXECUTABLE),
                   QStringList{QStringLiteral("--port"),
                               QStringLiteral("0"),
                               QStringLiteral("--trace"),
                               FDir.filePath(QStringLiteral("trace"))}
                           + AArgs);
    // Waits at most 10 s for a complete stdout line, and stops early if the process exits.
    const QDeadlineTimer deadline(10000);
    while (!FProcess.canReadLine() && !deadline.hasExpired()
           && FProcess.state() != QProcess::NotRunning)
        FProcess.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    const QString line = QString::fromUtf8(FProcess.readLine()).trimmed();
    const QRegularExpressionMatch match = QRegularExpression(
                                                  QStringLiteral(
                                                          "^listening on 127\\.0\\.0\\.1:(\\d+)$"))
                                                  .match(line);
    if (!match.hasMatch())
        throw std::runtime_error("appserver did not start: \"" + line.toStdString() + "\" "
                                 + Log().toStdString());
    FPort = match.captured(1).toInt();
}

TAppServerProcess::~TAppServerProcess()
{
    // The process is asked to stop first, killed if it is still running after 5 s, and then waited
    // for again.
    FProcess.terminate();
    if (!FProcess.waitForFinished(5000))
        FProcess.kill();
    FProcess.waitForFinished(5000);
}

QString TAppServerProcess::Url(const QString &APath) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(APath);
}

std::vector<TRecord> TAppServerProcess::Requests() const
{
    std::vector<TRecord> records;
    // The whole trace file is reread on every call. A blank or malformed line parses to an empty
    // object and is skipped.
    for (const QByteArray &line : ReadFile(FDir.filePath(QStringLiteral("trace"))).split('\n')) {
        const QJsonObject json = QJsonDocument::fromJson(line).object();
        if (json.isEmpty())
            continue;
        TRecord record;
        record.Method = json[u"method"].toString();
        record.Path = json[u"path"].toString();
        record.RemotePort = json[u"remote_port"].toInt();
        // The trace stores bodies as base64, so binary (framed) bodies come back byte for byte.
        record.Body = QByteArray::fromBase64(json[u"body"].toString().toLatin1());
        const QJsonObject headers = json[u"headers"].toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            record.Headers[it.key().toLower()] = it.value().toString();
        records.push_back(std::move(record));
    }
    return records;
}

TRecord TAppServerProcess::LastRequest() const
{
    auto records = Requests();
    // When there is no request yet, the result is a default TRecord: empty method and path, and
    // port 0.
    return records.empty() ? TRecord{} : std::move(records.back());
}

int TAppServerProcess::ConnectionCount() const
{
    // Each client socket has its own remote port, so three requests over two kept-alive sockets
    // count as 2.
    std::set<int> ports;
    for (const TRecord &record : Requests())
        ports.insert(record.RemotePort);
    return static_cast<int>(ports.size());
}

QString TAppServerProcess::Log() const
{
    return QString::fromUtf8(ReadFile(FDir.filePath(QStringLiteral("log"))));
}

int UnusedPort()
{
    // The listener is destroyed on return, which frees the port; the number stays free only until
    // something else binds it.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("cannot bind a loopback port");
    return server.serverPort();
}
