#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <iosfwd>
#include <optional>

// Lets GoogleTest print QString values readably in failure messages.
void PrintTo(const QString &value, std::ostream *os);
void PrintTo(const QByteArray &value, std::ostream *os);

// Sets an environment variable for the life of the object and restores the previous value.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QByteArray &value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    QByteArray FName;
    std::optional<QByteArray> FOld;
};

// A temporary home for one test: its own folder, with the registry, XDG folders and temporary
// folder pointing inside it, so that nothing touches the user's real settings.
class TestHome
{
public:
    TestHome();
    QString path() const { return FDir.path(); }
    QString file(const QString &relative) const { return FDir.filePath(relative); }

private:
    QTemporaryDir FDir;
    ScopedEnv FRegistry;
    ScopedEnv FMachine;
    ScopedEnv FData;
    ScopedEnv FConfig;
    ScopedEnv FRuntime;
};
