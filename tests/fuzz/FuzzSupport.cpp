/*
 * Sets up the process state every fuzz target shares and supplies the replayed transport.
 * FuzzInitialize does its work once: it makes a temporary home with registry, data, config,
 * runtime and tmp folders and points the environment at them before the QApplication is built, so
 * later reads of those variables see the private paths. TReplayConnection hands out its queued
 * replies in order and then falls back to fixed answers. FuzzConnection builds one session over a
 * single connection on its first call and keeps that session current until the process exits.
 */
#include "tests/fuzz/FuzzSupport.h"

#include "platform/core/Exception.h"
#include "updater/server/NServerHandlers.h"
#include "updater/server/NServerMain.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> &Home()
{
    // A function-local static, so the atexit handler below can reset it; it stays null until
    // FuzzInitialize runs.
    static std::unique_ptr<QTemporaryDir> home;
    return home;
}

void SetEnv(const char *AName, const QString &AValue)
{
    // QFile::encodeName gives the path in the local file system encoding, which is the form the
    // process environment holds.
    qputenv(AName, QFile::encodeName(AValue));
}

} // namespace

void FuzzInitialize()
{
    static bool done = false;
    if (done)
        return;
    // The flag is set before the work, so any later call returns at once; the setup is not retried
    // even if something below throws.
    done = true;
    // QTemporaryDir replaces the trailing XXXXXX with a unique suffix and removes the folder with
    // its contents when destroyed.
    Home() = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qor-fuzz-XXXXXX"));
    const QDir home(Home()->path());
    for (const char *sub : {"registry", "data", "config", "runtime", "tmp"})
        home.mkpath(QString::fromLatin1(sub));
    SetEnv("BASALT_REGISTRY_DIR", home.filePath(QStringLiteral("registry")));
    SetEnv("BASALT_REGISTRY_MACHINE",
           home.filePath(QStringLiteral("registry/HKEY_LOCAL_MACHINE.sqlite")));
    SetEnv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")));
    SetEnv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")));
    SetEnv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("runtime")));
    // A message box or the server error dialog must never wait for a user.
    SetEnv("BASALT_DIALOG_LOG", QStringLiteral("/dev/null"));
    // Must come before the QApplication below, because the platform plugin is chosen when the
    // application object is created.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so they are statics that outlive the
    // application object.
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    // The home goes before the application object is torn down.
    std::atexit([] { Home().reset(); });
}

QString FuzzHome()
{
    // Empty before FuzzInitialize has made the home.
    return Home() ? Home()->path() : QString();
}

QString FuzzText(const uint8_t *AData, size_t ASize)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(ASize));
}

QStringList FuzzReplies(const uint8_t *AData, size_t ASize)
{
    // Two form feeds in a row, or one at either end, give empty replies; an input without any
    // gives a list of one.
    return FuzzText(AData, ASize).split(u'\f');
}

QString TReplayConnection::ProcessJob(const QString &ATask, bool)
{
    ++RequestCount;
    // Queued replies are used first, in order, whatever the task asks.
    if (!Replies.isEmpty())
        return Replies.takeFirst();
    // Only when FallbackGetFile is set and the task text holds exactly action="get_file".
    if (!FallbackGetFile.isEmpty() && ATask.contains(QLatin1String("action=\"get_file\"")))
        return FallbackGetFile;
    return QStringLiteral("error:<ERROR code=\"1\"><MESSAGE><![CDATA[replies used up]]></MESSAGE>"
                          "</ERROR>");
}

int TReplayConnection::StartJob(const QString &)
{
    throw Exception(QStringLiteral("background jobs are not part of the fuzzed replies"));
}

Variant TReplayConnection::GetJobStatus(int)
{
    throw Exception(QStringLiteral("background jobs are not part of the fuzzed replies"));
}

TReplayConnection &FuzzConnection()
{
    // Built on the first call and kept for the process; the connection exists before the session
    // that is given it.
    static const ComPtr<TReplayConnection> connection = MakeCom<TReplayConnection>();
    static const std::unique_ptr<TNServer> session = [] {
        InstallStandardServerErrorHandlers();
        auto server = std::make_unique<TNServer>();
        server->Init(ComPtr<INServerConnection>(connection));
        return server;
    }();
    // Built after the session, so as a static it is destroyed before the session.
    static const NServerScope scope(*session);
    return *connection;
}
