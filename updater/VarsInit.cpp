/*
 * Defines the shared start-up texts with their initial values, and the boot log helpers. The log
 * path is rebuilt from AppName and LogSuffix on each call, so values completed during start-up
 * apply from the next line written. Each WriteBootLog call opens the file, writes one line and
 * closes it.
 */
#include "updater/VarsInit.h"

#include "platform/core/DateTime.h"
#include "platform/core/Exception.h"
#include "platform/core/PlatformNames.h"
#include "platform/os/Files.h"
#include "platform/os/SpecialFolders.h"

#include <QFile>

QString AppName = QStringLiteral("ClientUpdater");
QString AppTitle = AppName;
QString ClientExeName = QStringLiteral("Navarch") + ExecutableSuffix;
QString Prefix;
QString CacheName;
QString RegName;
QString RegRootKey = QStringLiteral("\\Software\\NVX\\") + AppName + QStringLiteral("\\");
QString FormsRegKey;
QString GridsRegKey;
QString LogSuffix;
QString ClientIniFile = QStringLiteral("Qor2Clnt.ini");
QString InstanceName;

// Example: ("A", "B") gives "A_B", ("", "B") gives "B", and two empty names give an empty text.
QString JoinNames(const QString &AFirst, const QString &ASecond)
{
    if (ASecond.isEmpty())
        return AFirst;
    if (AFirst.isEmpty())
        return ASecond;
    return AFirst + QLatin1Char('_') + ASecond;
}

QString LogFolder()
{
    return RoamingAppDataPath() + QLatin1Char('/') + AppName + QStringLiteral("/ClientLog/");
}

void InitLogFolder()
{
    ForceDirectories(LogFolder());
}

QString BootLogFileName()
{
    // Example: LogSuffix "X" gives "QorBoot_X.log", an empty one "QorBoot.log".
    return LogFolder()
           + (LogSuffix.isEmpty()
                      ? QStringLiteral("QorBoot.log")
                      : QStringLiteral("QorBoot_") + LogSuffix + QStringLiteral(".log"));
}

void WriteBootLog(const QString &AMessage, bool ARewrite)
{
    try {
        // DateTimeToStr leaves the time out at midnight.
        const QString line = DateTimeToStr(Now()) + QLatin1Char(' ') + AMessage
                             + QStringLiteral("\r\n");
        QFile file(BootLogFileName());
        const auto mode = ARewrite ? QIODevice::WriteOnly | QIODevice::Truncate
                                   : QIODevice::WriteOnly | QIODevice::Append;
        // A file that cannot be opened just loses the line; the text is written encoded as UTF-8.
        if (file.open(mode))
            file.write(line.toUtf8());
    } catch (...) {
        // The log is a diagnostic aid: a line that cannot be written must not end a run.
    }
}

QString ExceptionLogText(const std::exception &E)
{
    // An Exception is named by its own class. Any other std::exception is named "Exception", with
    // what() decoded in the local 8-bit encoding.
    if (const auto *e = dynamic_cast<const Exception *>(&E))
        return QString::fromLatin1(e->ClassName()) + QStringLiteral(": ") + e->Message();
    return QStringLiteral("Exception: ") + QString::fromLocal8Bit(E.what());
}

void LogException(const std::exception &E)
{
    WriteBootLog(ExceptionLogText(E));
}
