#include "TestSupport.h"

#include <QDir>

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

ScopedEnv::ScopedEnv(const char *name, const QByteArray &value)
    : FName(name)
{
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

TestHome::TestHome()
    : FRegistry("BASALT_REGISTRY_DIR", makeSubDir(FDir, "registry"))
    , FMachine("BASALT_REGISTRY_MACHINE",
               QFile::encodeName(FDir.filePath("registry/HKEY_LOCAL_MACHINE.sqlite")))
    , FData("XDG_DATA_HOME", makeSubDir(FDir, "data"))
    , FConfig("XDG_CONFIG_HOME", makeSubDir(FDir, "config"))
    , FRuntime("XDG_RUNTIME_DIR", makeSubDir(FDir, "runtime"))
{}
