/*
 * Carries out one update run and restarts the client after an unattended one. RunUpdate waits for
 * the launching process to end, chooses a share path or the server from the update kind, applies
 * the required resources through the chosen engine and reports the result. An interactive failure
 * is logged, shown and rethrown. An unattended run restarts the client whether it succeeded or
 * failed.
 */
#include "updater/Main_Proc.h"

#include "basalt/controls/SkReg_Form.h"
#include "basalt/utils/KsParamStr.h"
#include "platform/core/Conversions.h"
#include "platform/core/Exception.h"
#include "platform/core/ResourceString.h"
#include "platform/gui/Application.h"
#include "platform/gui/MessageBox.h"
#include "platform/os/Process.h"
#include "platform/text/StringList.h"
#include "updater/ClientUpdateUtils.h"
#include "updater/Client_Start.h"
#include "updater/Updater_Params.h"
#include "updater/VarsInit.h"
#include "updater/server/NError.h"

#include <QLabel>
#include <QProgressBar>
#include <QThread>

namespace {

TResourceString SUpdateFailed("Ошибка в процессе обновления. \n\rТекст ошибки: ");
TResourceString SUpdateDone("Процесс обновления завершен");
TResourceString SWaitCaption("Обновление файлов программы");
TResourceString SWaitStatus("Ожидание завершения клиента");
TResourceString SParentNotEnded("Не дождались завершения родительского процесса");

const QString UpdateModeSwitch = QStringLiteral("/UPDATEMODE");

bool Unattended()
{
    return IsParamSpecified(UpdateModeSwitch);
}

// The share the run takes its files from; empty for the server.
QString SourcePath(int AKind)
{
    // Kind 1 uses the stored path. Kind 4 takes /UPDATESHAREPATH; when that is empty, an
    // interactive run looks the path up from ExPathes, while an unattended run keeps it empty and
    // uses the server. Any other kind gives an empty path.
    const TUpdaterParams &params = *TUpdaterParams::Instance();
    if (AKind == 1)
        return params.Path();
    if (AKind != 4)
        return QString();
    const QString path = GetParamValue(QStringLiteral("/UPDATESHAREPATH"), QString());
    if (!path.isEmpty() || Unattended())
        return path;
    return TUpdateEngine::LookupPath(params.ExPathes(), false);
}

void ApplyRequiredResources(IUpdateEngine &AEngine)
{
    // EndUpdate runs on both the normal and the failing path, and a failure is rethrown after it.
    AEngine.BeginUpdate();
    try {
        QStringList names = AEngine.GetRequiredResources();
        // The running updater cannot replace itself.
        names.removeIf([](const QString &name) {
            return name.compare(QLatin1String("UPDATER"), Qt::CaseInsensitive) == 0;
        });
        AEngine.ApplyUpdate(names);
    } catch (...) {
        AEngine.EndUpdate();
        throw;
    }
    AEngine.EndUpdate();
}

} // namespace

int ShowAppMessage(const QString &AText, unsigned AFlags)
{
    return Application().MessageBox(AText, QString(), MB_OK | AFlags);
}

void RunUpdate(bool AShowDone)
{
    try {
        WriteBootLog(QStringLiteral("Controller stopping..."));
        WaitForParentProcess();
        const int kind = TUpdaterParams::Instance()->GetUpdateKind();
        const QString path = SourcePath(kind);
        WriteBootLog(QStringLiteral("Update kind: ") + QString::number(kind));
        ComPtr<IUpdateEngine> engine;
        // An empty path, from any kind, selects the server engine; the share engine is told
        // whether the kind is 4.
        if (path.isEmpty())
            engine = MakeCom<TUpdateFromServer>();
        else
            engine = MakeCom<TUpdateFromShare>(path, kind == 4);
        ApplyRequiredResources(*engine);
        if (AShowDone)
            ShowAppMessage(SUpdateDone, MB_ICONINFORMATION);
        // An unattended run restarts the client here after success, and in the handler below after
        // failure instead of rethrowing.
        if (Unattended())
            RestartClient();
    } catch (const std::exception &e) {
        const QString text = SUpdateFailed.Load() + GetExceptionMsg(e);
        WriteBootLog(text);
        ShowAppMessage(text, MB_ICONERROR);
        if (!Unattended())
            throw;
        RestartClient();
    }
}

void WaitForParentProcess()
{
    const int64_t pid = StrToInt64(
            GetParamValue(QStringLiteral("/ROOTPROCESS"), QStringLiteral("0")));
    // A missing, zero or negative /ROOTPROCESS, or a process that has already ended, leaves
    // nothing to wait for.
    if (pid <= 0 || !IsProcessRunning(pid))
        return;
    TProgForm progress;
    progress.setWindowTitle(SWaitCaption);
    progress.StatusLabel()->setText(SWaitStatus);
    progress.show();
    TWaitResult result;
    do {
        result = WaitForProcess(pid, 1000);
        progress.SetStatus(SWaitStatus);
        Application().ProcessMessages();
    } while (result == TWaitResult::TimedOut && progress.ProgressBar()->value() < 100);
    if (result != TWaitResult::Exited)
        throw Exception(SParentNotEnded);
}

void RestartClient()
{
    // Up to 10 checks about 1 s apart wait for the client to close; after the last one the client
    // is started anyway. Passing false means no instance mutex is created here.
    for (int attempt = 0; attempt < 10; ++attempt) {
        Application().ProcessMessages();
        if (!IsClientInstanceRunning(false))
            break;
        QThread::msleep(1000);
        for (int i = 0; i < 101; ++i)
            Application().ProcessMessages();
    }
    // A failed run reaches here after a successful one may have removed the switch already.
    if (ParamList().IndexOf(UpdateModeSwitch) >= 0)
        RemoveParam(UpdateModeSwitch);
    // The restart gets the current switches, now without /UPDATEMODE, plus /AFTERUPDATE.
    const QString arguments = GetParamStr() + QStringLiteral(" /AFTERUPDATE");
    ShellStart(ExecutableDir() + QLatin1Char('/') + ClientExeName, SplitCommandLine(arguments));
}
