/*
 * Prepares the process-wide state that the updater and the client modules share.
 * InitClientEnvironment works in a fixed order: it sets the client ini path, registers the control
 * libraries, builds the prefix-based names and the versioned registry root, installs the instance
 * handling, initialises TUpdaterParams and sets the format settings. When the version changes, the
 * settings of an older minor version are copied into the new registry key. InstallInstanceHandling
 * sets InstanceName, and IsClientInstanceRunning uses that name for its mutex, so it has to run
 * first. The single TInstanceHandling lives in a file-level pointer until
 * UninstallInstanceHandling.
 */
#include "updater/Client_Start.h"

#include "basalt/com/KsComObj.h"
#include "basalt/utils/KsParamStr.h"
#include "basalt/utils/NSysUtils.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/PlatformNames.h"
#include "platform/gui/Application.h"
#include "platform/os/InstanceChannel.h"
#include "platform/os/NamedMutex.h"
#include "platform/os/Process.h"
#include "platform/registry/RegistryStore.h"
#include "platform/text/StringList.h"
#include "updater/Updater_Params.h"
#include "updater/VarsInit.h"
#include "updater/server/ClientIniParams.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include <memory>

namespace {

// Empty parts are dropped, so a trailing or doubled backslash, such as the one VersionKey appends,
// gives no empty element: "A\B\" gives A and B.
QStringList KeyPath(const QString &AKey)
{
    return AKey.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// Works depth first and creates the target key before writing to it, so even an empty source
// subkey appears in the copy. A value that ReadValue does not return is skipped and does not stop
// the copy.
void CopyRegistryKey(const RegistryView &AView, const QStringList &AFrom, const QStringList &ATo)
{
    AView.CreateKey(ATo);
    for (const QString &name : AView.ValueNames(AFrom)) {
        if (const auto value = AView.ReadValue(AFrom, name))
            AView.WriteValue(ATo, name, *value, true);
    }
    for (const QString &sub : AView.SubKeyNames(AFrom))
        CopyRegistryKey(AView, AFrom + QStringList{sub}, ATo + QStringList{sub});
}

// The segment is built from the two numbers, so 3 and 2 give ABaseKey + "3.2". The result always
// ends in a backslash, so the Forms and grids subkeys can be appended directly.
QString VersionKey(const QString &ABaseKey, const QString &ARegName, int AMajor, int AMinor)
{
    return JoinNames(ABaseKey + QString::number(AMajor) + QLatin1Char('.')
                             + QString::number(AMinor),
                     ARegName)
           + QLatin1Char('\\');
}

// Makes a folder current for its lifetime and puts the previous one back.
class TCurrentDirGuard
{
public:
    // The previous folder is read in the initialiser, before setCurrent changes it, and copying is
    // deleted so the restore happens only once.
    explicit TCurrentDirGuard(const QString &ADir)
        : FPrevious(QDir::currentPath())
    {
        QDir::setCurrent(ADir);
    }
    ~TCurrentDirGuard() { QDir::setCurrent(FPrevious); }
    TCurrentDirGuard(const TCurrentDirGuard &) = delete;
    TCurrentDirGuard &operator=(const TCurrentDirGuard &) = delete;

private:
    QString FPrevious;
};

// The instance channel and the end-of-session handler while they are installed.
class TInstanceHandling : public QObject
{
public:
    explicit TInstanceHandling(std::function<void()> AShutdownProc)
        : FShutdownProc(std::move(AShutdownProc))
    {
        // Another instance that starts asks this one to come to the front; a channel that cannot
        // listen (some other process holds the name) only loses that convenience.
        FChannel.listen(InstanceName);
        // Reacts to any message on the channel; its content is not read.
        connect(&FChannel, &InstanceChannel::messageReceived, this, [] { BringToFront(); });
        // Both connections have this object as context, so they end when UninstallInstanceHandling
        // destroys it.
        connect(&Application(), &TApplication::OnEndSession, this, [this] { EndSession(); });
    }

private:
    // Prefers the active window and otherwise takes the first visible top-level widget; with no
    // visible window it does nothing. A minimised window is restored before it is raised.
    static void BringToFront()
    {
        QWidget *window = QApplication::activeWindow();
        if (!window) {
            const QWidgetList windows = QApplication::topLevelWidgets();
            for (QWidget *candidate : windows) {
                if (candidate->isVisible()) {
                    window = candidate;
                    break;
                }
            }
        }
        if (!window)
            return;
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        window->activateWindow();
    }

    // The shutdown procedure runs between the two log lines, so the second line appears only if
    // the procedure returns.
    void EndSession()
    {
        WriteBootLog(QStringLiteral("System shutdown signal received."));
        if (FShutdownProc)
            FShutdownProc();
        WriteBootLog(AppName + QStringLiteral(" Client ") + TFileVersionInfo::GetExeVerStr(true)
                     + QStringLiteral(" successfully quitted."));
        Application().Terminate();
    }

    std::function<void()> FShutdownProc;
    InstanceChannel FChannel;
};

std::unique_ptr<TInstanceHandling> InstanceHandling;

} // namespace

QString MigrateVersionedRegRootKey(const QString &ABaseKey,
                                   const QString &ARegName,
                                   int AMajor,
                                   int AMinor)
{
    const QString key = VersionKey(ABaseKey, ARegName, AMajor, AMinor);
    const RegistryView view(HKEY_CURRENT_USER);
    // Migration happens only when the current key is missing and the minor version is not 0. For
    // 3.2 it tries 3.1 and then 3.0, and for 3.1 it tries only 3.0. An existing key is never
    // overwritten.
    if (!view.KeyExists(KeyPath(key)) && AMinor != 0) {
        QString older = VersionKey(ABaseKey, ARegName, AMajor, AMinor - 1);
        if (!view.KeyExists(KeyPath(older)) && AMinor > 1)
            older = VersionKey(ABaseKey, ARegName, AMajor, AMinor - 2);
        // When neither older key exists, nothing is created here; the caller still gets the new
        // key's name.
        if (view.KeyExists(KeyPath(older)))
            CopyRegistryKey(view, KeyPath(older), KeyPath(key));
    }
    return key;
}

void LoadOcxLibraries(const QString &AUpdaterDir)
{
    TStringList items;
    items.SetDelimiter(QLatin1Char(';'));
    // A blank LibPath trims to nothing, leaves the list empty and falls back to every .ocx file in
    // the folder.
    items.SetDelimitedText(GetClientIniParam(QStringLiteral("LibPath")).trimmed());
    if (items.Count() == 0) {
        ProcessFiles(AUpdaterDir, QStringLiteral("*.ocx"));
        return;
    }
    // The masks are relative to the updater's folder, which is current only meanwhile.
    const TCurrentDirGuard current(AUpdaterDir);
    for (int i = 0; i < items.Count(); ++i)
        ProcessFiles(QString(), items.Strings(i));
}

void InstallInstanceHandling(std::function<void()> AShutdownProc)
{
    // replace changes name in place, so a prefix "A\B" becomes "A_B" in both the channel name and
    // the mutex name that IsClientInstanceRunning checks.
    QString name = AppName + QLatin1Char('_') + Prefix;
    InstanceName = QStringLiteral("NVX Soft Mutex: ")
                   + name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    // The order in which the session's programs are ended is the session manager's on this
    // platform; the updater only reacts to the end.
    InstanceHandling = std::make_unique<TInstanceHandling>(std::move(AShutdownProc));
}

void UninstallInstanceHandling()
{
    InstanceHandling.reset();
}

bool IsClientInstanceRunning(bool ACreate)
{
    // With /INSTANCE no mutex is checked or created, so a further instance is always allowed.
    if (IsParamSpecified(QStringLiteral("/INSTANCE")))
        return false;
    if (NamedMutex::Exists(InstanceName))
        return true;
    if (!ACreate)
        return false;
    // The mutex is held for the rest of the process, as the instance's mark.
    static NamedMutex instanceMutex(InstanceName);
    // The static mutex is constructed once, with the InstanceName in force at the first call that
    // gets this far; later calls only try to acquire it again.
    return !instanceMutex.TryAcquire();
}

void ApplyFormatSettings()
{
    const TFileVersionInfo version;
    AppTitle = version.Values(QStringLiteral("ProductName")) + QLatin1Char(' ')
               + version.GetVerStr(true);
    FormatSettings.DateSeparator = QLatin1Char('.');
    FormatSettings.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    FormatSettings.TimeSeparator = QLatin1Char(':');
    FormatSettings.LongTimeFormat = QStringLiteral("hh:mm:ss");
    FormatSettings.DecimalSeparator = QLatin1Char('.');
    FormatSettings.ThousandSeparator = QLatin1Char(' ');
}

void InitClientEnvironment(const QString &AClientExeFile, std::function<void()> AShutdownProc)
{
    const QString exeDir = ExecutableDir();
    // The ini name has to be set before LoadOcxLibraries, because that function reads LibPath from
    // it. /INI overrides the default file beside the executable.
    ClientIniFile = GetParamValue(QStringLiteral("/INI"),
                                  exeDir + QLatin1Char('/') + QStringLiteral("Qor2Clnt.ini"));
    SetClientIniFileName(ClientIniFile);
    // The file name is compared in lower case, so only the program named "updater" plus
    // ExecutableSuffix skips the control libraries.
    if (QFileInfo(ExecutablePath()).fileName().toLower()
        != QStringLiteral("updater") + ExecutableSuffix)
        LoadOcxLibraries(exeDir);

    Prefix = GetParamValue(QStringLiteral("/PREFIX"), QString());
    CacheName = JoinNames(Prefix, GetParamValue(QStringLiteral("/CACHE"), QString()));
    RegName = JoinNames(Prefix, GetParamValue(QStringLiteral("/REGNAME"), QString()));
    TVersionFixedInfo fixed;
    if (TFileVersionInfo(AClientExeFile).GetFixedInfo(fixed)) {
        // FileVersionMS holds the major version in its high 16 bits and the minor in its low 16
        // bits, so 0x00030002 gives 3.2.
        RegRootKey = MigrateVersionedRegRootKey(RegRootKey,
                                                RegName,
                                                int(fixed.FileVersionMS >> 16),
                                                int(fixed.FileVersionMS & 0xFFFF));
    } else {
        // Without readable version info the root has no version segment and nothing is migrated.
        RegRootKey = JoinNames(RegRootKey, RegName) + QLatin1Char('\\');
    }
    // These are derived only after RegRootKey is final, so they follow the versioned key.
    FormsRegKey = RegRootKey + QStringLiteral("Forms\\");
    GridsRegKey = RegRootKey + QStringLiteral("GridsEh\\");
    LogSuffix = Prefix;

    // This has to come after Prefix is set, because the instance name is built from it;
    // TUpdaterParams then gets the final registry root.
    InstallInstanceHandling(std::move(AShutdownProc));
    TUpdaterParams::Init(RegRootKey, ClientExeName, ClientIniFile);
    ApplyFormatSettings();
}
