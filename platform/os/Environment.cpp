/*
 * Reads, sets and removes process environment variables through Qt's environment functions, and
 * expands %NAME% references in text. Names that an environment entry cannot hold are turned away
 * before any call. Exact look-ups go through Qt; only the case-insensitive fallback walks the raw
 * environ array.
 */
#include "platform/os/Environment.h"

#include "platform/os/OSError.h"

#include <QByteArray>

#include <cerrno>

extern char **environ;

namespace {
// An environment entry is NAME=VALUE ending at a NUL, so an empty name, or one holding "=" or NUL,
// cannot be stored or found.
bool validName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('=')) && !name.contains(QChar(0));
}

// The value of the first variable whose name equals the given one ignoring case.
QString findIgnoringCase(const QString &name)
{
    // The eq > 0 test skips entries that start with "=". A null QString comes back when nothing
    // matches, and ExpandEnvironmentStrings reads that as "not set".
    for (char **entry = environ; entry && *entry; ++entry) {
        const QString item = QString::fromLocal8Bit(*entry);
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq > 0 && QStringView(item).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return item.mid(eq + 1);
    }
    return QString();
}
} // namespace

QString GetEnvironmentVariable(const QString &name)
{
    const QByteArray key = name.toLocal8Bit();
    if (!validName(name) || !qEnvironmentVariableIsSet(key.constData()))
        return QString();
    QString value = qEnvironmentVariable(key.constData());
    // A set variable always comes back non-null, so a caller can use isNull alone to mean "not
    // set".
    return value.isNull() ? QString(QLatin1String("")) : value;
}

bool EnvironmentVariableIsSet(const QString &name)
{
    return validName(name) && qEnvironmentVariableIsSet(name.toLocal8Bit().constData());
}

bool SetEnvironmentVariable(const QString &name, const QString &value)
{
    if (!validName(name)) {
        SetLastOSError(EINVAL);
        return false;
    }
    return qputenv(name.toLocal8Bit().constData(), value.toLocal8Bit());
}

bool UnsetEnvironmentVariable(const QString &name)
{
    if (!validName(name)) {
        SetLastOSError(EINVAL);
        return false;
    }
    return qunsetenv(name.toLocal8Bit().constData());
}

QString ExpandEnvironmentStrings(const QString &text)
{
    QString result;
    result.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('%'), pos);
        if (open < 0)
            break;
        result += QStringView(text).mid(pos, open - pos);
        const qsizetype close = text.indexOf(QLatin1Char('%'), open + 1);
        if (close < 0) {
            // This "%" has no partner, so the text from it onward is copied as written after the
            // loop.
            pos = open;
            break;
        }
        const QString name = text.mid(open + 1, close - open - 1);
        QString value = GetEnvironmentVariable(name);
        if (value.isNull() && validName(name))
            value = findIgnoringCase(name);
        // Example: in "100% of %HOME%", the first pair encloses " of ", which is not set. That "%"
        // is kept and the search resumes right after it, so the "%" before HOME opens the next
        // reference.
        if (value.isNull()) {
            // Not a reference: keep the "%" and let the closing one start the next reference.
            result += QLatin1Char('%');
            pos = open + 1;
        } else {
            result += value;
            pos = close + 1;
        }
    }
    result += QStringView(text).mid(pos);
    return result;
}
