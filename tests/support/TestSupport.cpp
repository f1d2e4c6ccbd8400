/*
 * Helpers shared by the tests: GoogleTest printers for Qt strings, whole-file reading and writing,
 * running a tool through QProcess, catching an Exception's text, and environment variables set for
 * a scope. WriteFile and RunTool report problems as GoogleTest failures, not exceptions. TestHome
 * builds FDir first because members are initialised in declaration order, so each ScopedEnv can
 * point into it.
 */
#include "tests/support/TestSupport.h"

#include "platform/core/Exception.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}

void PrintTo(const QByteArray &value, std::ostream *os)
{
    *os << "QByteArray(\"" << value.toHex(' ').toStdString() << "\")";
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    // A missing file and an empty file give the same empty result.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // An ASSERT here returns only from WriteFile; the calling test keeps running but is marked
    // failed.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size()) << path.toStdString();
}

QByteArray RunTool(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << program.toStdString() << " did not start";
        return {};
    }
    process.write(input);
    // Closing the channel gives the tool end of input; a tool reading until then would otherwise
    // wait out the timeout.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString() << " did not finish";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

std::string MessageOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Exception &e) {
        // Only Exception is caught; any other exception reaches the caller.
        return std::string(e.ClassName()) + ": " + e.Message().toStdString();
    }
    return "no exception";
}

ScopedEnv::ScopedEnv(const char *name, const QByteArray &value)
    : FName(name)
{
    // FOld stays empty when the variable was unset, so the destructor unsets it rather than
    // setting it to an empty value.
    if (const char *old = std::getenv(name))
        FOld = QByteArray(old);
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (FOld)
        qputenv(FName.constData(), *FOld);
    else
        qunsetenv(FName.constData());
}

namespace {
QByteArray makeSubDir(const QTemporaryDir &dir, const char *name)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QDir().mkpath(path);
    return QFile::encodeName(path);
}
} // namespace

// FMachine names a file inside the registry folder, which FRegistry's makeSubDir has already
// created.
TestHome::TestHome()
    : FRegistry("BASALT_REGISTRY_DIR", makeSubDir(FDir, "registry"))
    , FMachine("BASALT_REGISTRY_MACHINE",
               QFile::encodeName(FDir.filePath("registry/HKEY_LOCAL_MACHINE.sqlite")))
    , FData("XDG_DATA_HOME", makeSubDir(FDir, "data"))
    , FConfig("XDG_CONFIG_HOME", makeSubDir(FDir, "config"))
    , FRuntime("XDG_RUNTIME_DIR", makeSubDir(FDir, "runtime"))
{}
