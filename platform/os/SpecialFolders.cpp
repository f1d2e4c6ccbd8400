/*
 * Derives the product's folders from environment variables on each call. It falls back to the
 * password database, /tmp or the home folder when a variable is unset or empty. Trailing slashes
 * are stripped so that paths join with a single "/".
 */
#include "platform/os/SpecialFolders.h"

#include "platform/os/Environment.h"

#include <QCryptographicHash>

#include <pwd.h>
#include <unistd.h>

namespace {
QString withoutTrailingSlash(QString path)
{
    // The root keeps its slash: "/data//" becomes "/data", while "/" stays "/".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString nonEmptyVariable(const char *name)
{
    return withoutTrailingSlash(GetEnvironmentVariable(QLatin1String(name)));
}
} // namespace

QString HomePath()
{
    const QString home = nonEmptyVariable("HOME");
    if (!home.isEmpty())
        return home;
    if (const passwd *entry = getpwuid(getuid()); entry && entry->pw_dir)
        return withoutTrailingSlash(QString::fromLocal8Bit(entry->pw_dir));
    // Without HOME and without a password entry the root serves as the home folder.
    return QStringLiteral("/");
}

QString RoamingAppDataPath()
{
    // Relative values are invalid for XDG variables and are ignored.
    const QString data = nonEmptyVariable("XDG_DATA_HOME");
    if (data.startsWith(QLatin1Char('/')))
        return data;
    return HomePath() + QStringLiteral("/.local/share");
}

QString TempPath()
{
    const QString temp = nonEmptyVariable("TMPDIR");
    return temp.isEmpty() ? QStringLiteral("/tmp") : temp;
}

QString RuntimePath()
{
    const QString runtime = nonEmptyVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? TempPath() : runtime;
}

QString RuntimeFilePath(const QString &name, const QString &suffix)
{
    // Short enough for a local socket address (108 bytes) under the usual run-time folders.
    constexpr qsizetype maxReadable = 48;
    // For "My App" with suffix ".lock" this gives "<run-time folder>/My_App.<8 hex digits>.lock".
    // Longer names keep only their first 48 characters in readable form, while the hash covers the
    // whole name.
    QString safe;
    for (const QChar c : name.left(maxReadable)) {
        const bool keep = (c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('-')
                          || c == QLatin1Char('_') || c == QLatin1Char('.');
        safe += keep ? c : QLatin1Char('_');
    }
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1)
                                    .toHex();
    return RuntimePath() + QLatin1Char('/') + safe + QLatin1Char('.')
           + QString::fromLatin1(hash.left(8)) + suffix;
}
