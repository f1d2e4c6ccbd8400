#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <QStringList>

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

// Lets GoogleTest print QString values readably in failure messages.
void PrintTo(const QString &value, std::ostream *os);
void PrintTo(const QByteArray &value, std::ostream *os);

// The whole content of a file; empty when it cannot be read.
QByteArray ReadFile(const QString &path);
// Writes the bytes as the whole content of the file; the test fails when it cannot.
void WriteFile(const QString &path, const QByteArray &bytes);

// Runs a tool with `input` on its standard input and returns its standard output; the test fails
// when the tool does not end normally with exit code 0.
QByteArray RunTool(const QString &program, const QStringList &arguments, const QByteArray &input);

// "ClassName: message" of the Exception the action raises, or "no exception".
std::string MessageOf(const std::function<void()> &action);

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
