/*
 * Standard handlers for server errors: a default handler for ignorable errors, and two code
 * handlers for an ended session and a lost connection, all registered by
 * InstallStandardServerErrorHandlers. The code handlers hold the job's interactive lock through
 * TInteractiveRelease while they reconnect or ask, then mark the error handled.
 */
#include "updater/server/NServerHandlers.h"

#include "platform/core/ResourceString.h"
#include "platform/core/Unknown.h"
#include "platform/gui/Application.h"
#include "platform/gui/MessageBox.h"
#include "updater/server/NErrorDlg_Form.h"
#include "updater/server/ServerServices.h"

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

#include <utility>

namespace {

const TResourceString SConnectionLost("Нет соединения с сервером приложений.");
const TResourceString STryReconnect("Попробовать восстановить?");

constexpr int64_t SessionEndedCode = 8;

// The window whose closing ends the program: the first top-level main window, else the first
// visible top-level window that is not a dialog.
QWidget *MainWindow()
{
    // Two passes: a main window anywhere in the list wins over an earlier visible window that is
    // not a dialog.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (qobject_cast<QMainWindow *>(window))
            return window;
    }
    for (QWidget *window : windows) {
        if (window->isVisible() && !qobject_cast<QDialog *>(window))
            return window;
    }
    return nullptr;
}

// Gives the interactive lock back however the handler ends.
class TInteractiveRelease
{
public:
    explicit TInteractiveRelease(INServerErrorJob &AJob)
        : FJob(AJob)
    {}
    // Pairs with a successful AcquireInteractive, and runs even when the hook or the message box
    // raises.
    ~TInteractiveRelease() { FJob.EnableInteractive(); }
    TInteractiveRelease(const TInteractiveRelease &) = delete;
    TInteractiveRelease &operator=(const TInteractiveRelease &) = delete;

private:
    INServerErrorJob &FJob;
};

void DefaultHandler(INServerErrorJob &AJob, INServerError &AError, bool &ARedo)
{
    // A non-ignorable error is not marked handled here, so it stays with the rest of the error
    // handling.
    if (!AError.GetIgnorable())
        return;
    const TModalResult result = TNErrorDlg::ShowDlg(AError);
    // Any answer except mrCancel repeats the call, and mrYesToAll passes true to
    // AssignIgnoreParams. The error is marked handled either way.
    if (result != mrCancel) {
        AError.AssignIgnoreParams(AJob, result == mrYesToAll);
        ARedo = true;
    }
    AError.SetHandled(true);
}

void SessionEndedHandler(INServerErrorJob &AJob, INServerError &AError, bool &ARedo)
{
    // While another handler holds the lock, this returns without marking the error handled.
    if (!AJob.AcquireInteractive())
        return;
    const TInteractiveRelease release(AJob);
    const TConnectionHook hook = ServerServices::Current().Reconnect;
    // With no hook, or a hook that returns false, the main window is closed, if one is found,
    // instead of repeating.
    if (hook && hook())
        ARedo = true;
    else if (QWidget *window = MainWindow())
        window->close();
    AError.SetHandled(true);
}

void ConnectionLostHandler(INServerErrorJob &AJob, INServerError &AError, bool &ARedo)
{
    // Nothing is asked when the job's server is not active.
    if (!AJob.ServerActive() || !AJob.AcquireInteractive())
        return;
    const TInteractiveRelease release(AJob);
    const QString question = SConnectionLost.Load() + QStringLiteral("\r\r") + STryReconnect.Load();
    ARedo = Application().MessageBox(question, QString(), MB_YESNO | MB_ICONQUESTION) == IDYES;
    AError.SetHandled(true);
}

} // namespace

void InstallStandardServerErrorHandlers()
{
    TNServerErrorHandlers::SetDefaultHandler(&DefaultHandler);
    // E_ABORT is widened to int64_t so that both pairs in the list have the same type.
    for (const auto &[code, handler] : {std::pair{SessionEndedCode, &SessionEndedHandler},
                                        std::pair{int64_t(E_ABORT), &ConnectionLostHandler}}) {
        // Whatever is registered for the code is removed before this handler is added.
        TNServerErrorHandlers::UnregisterHandler(code);
        TNServerErrorHandlers::RegisterHandler(handler, code);
    }
}
