/*
 * Runs the updater program and provides its settings window. Start takes a per-user mutex, repairs
 * an interrupted update, runs the shared client start-up, installs logging services, registers a
 * private copy of the server library and checks the client ini. Inside a session that
 * TSessionGuard closes on every exit, it connects and loads the update parameters, then either
 * runs the update unattended or shows TMainForm with the message loop. TMainForm fills its
 * controls from TUpdaterParams and the resource XML, stretches its layout to the font and counts
 * checked components to enable OK. OK saves the settings, connects when needed and calls
 * RunUpdate.
 */
#include "updater/Main_Form.h"

#include "ui_Main_Form.h"

#include "basalt/com/KsComObj.h"
#include "basalt/utils/KsParamStr.h"
#include "basalt/utils/KsXMLUtils.h"
#include "basalt/utils/XMLUtils.h"
#include "platform/core/PlatformNames.h"
#include "platform/core/ResourceString.h"
#include "platform/gui/Application.h"
#include "platform/gui/MessageBox.h"
#include "platform/os/Files.h"
#include "platform/os/NamedMutex.h"
#include "platform/os/OSError.h"
#include "platform/os/Process.h"
#include "updater/ClientUpdateClasses.h"
#include "updater/ClientUpdateUtils.h"
#include "updater/Client_Start.h"
#include "updater/Main_Proc.h"
#include "updater/UpdateRecovery.h"
#include "updater/UpdaterServices.h"
#include "updater/Updater_Params.h"
#include "updater/VarsInit.h"
#include "updater/server/NError.h"
#include "updater/server/NServerHandlers.h"
#include "updater/server/NServerMain.h"
#include "updater/server/ServerServices.h"

#include <QAction>
#include <QListWidget>

#include <algorithm>

namespace {

TResourceString SBadResourceDescription("Ошибка в описании ресурсов");
TResourceString SAppServerUnreachable("Не удалось подключиться к серверу приложения. ");
TResourceString SUpdateServerUnreachable("Не удалось подключиться к серверу обновлений.");
TResourceString SApplicationTitle("Обновление клиентской части");
TResourceString SIniFileMissing("Не найден файл параметров ");
TResourceString SStartupUnreachable("Не удалось подключиться к серверу приложения.");

// Held from the start to the shutdown: one updater per user at a time.
std::unique_ptr<NamedMutex> UpdaterMutex;

// The server-interface library's copy, from which the COM transport creates its objects so that
// the installed file stays replaceable by the update. It is made where only this user can write and
// only a copy this run made is loaded; it goes when the start-up ends, however it ends.
class TServerLibraryCopy
{
public:
    // Does nothing when the installed library is missing. If the copy fails, the OS error is
    // logged and start-up goes on without registering anything; otherwise the copy's path is
    // registered.
    TServerLibraryCopy()
    {
        const QString installed = ExecutableDir() + QStringLiteral("/tolvex") + LibrarySuffix;
        if (!FileExists(installed))
            return;
        FCopy = std::make_unique<PrivateFileCopy>(installed,
                                                  QStringLiteral("tolvex") + LibrarySuffix);
        if (FCopy->Path().isEmpty())
            WriteBootLog(QStringLiteral("Could not copy %1: %2")
                                 .arg(installed, SysErrorMessage(GetLastOSError())));
        else
            ProcessFile(FCopy->Path());
    }

private:
    std::unique_ptr<PrivateFileCopy> FCopy;
};

// Closes the session when the connection part of the start-up ends, however it ends.
class TSessionGuard
{
public:
    TSessionGuard() = default;
    // Errors from Done are logged, not let out: destructors are noexcept by default, and a throw
    // while another exception is unwinding ends the program.
    ~TSessionGuard()
    {
        WriteBootLog(QStringLiteral("Connection closing..."));
        try {
            NServer().Done();
        } catch (const std::exception &e) {
            LogException(e);
        }
        WriteBootLog(QStringLiteral("Connection close: ok"));
    }
    TSessionGuard(const TSessionGuard &) = delete;
    TSessionGuard &operator=(const TSessionGuard &) = delete;
};

} // namespace

void TMainForm::Start()
{
    InitLogFolder();
    // When another process holds the mutex, it is dropped here and Start returns before any
    // start-up beyond InitLogFolder.
    UpdaterMutex = std::make_unique<NamedMutex>(QStringLiteral("NVX Soft Mutex: updater"));
    if (!UpdaterMutex->TryAcquire()) {
        UpdaterMutex.reset();
        return;
    }
    // An update killed half-way may have left targets moved aside: put them back before anything
    // reads the installation (the launcher's version decides the registry key). Its lines wait
    // until /PREFIX has named the log file.
    QStringList recoveryLog;
    RecoverInterruptedUpdate(ExecutableDir(),
                             [&recoveryLog](const QString &line) { recoveryLog.append(line); });

    Application().SetTitle(SApplicationTitle);
    const QString clientExe = ExecutableDir() + QLatin1Char('/') + ClientExeName;
    // No shutdown procedure is passed, so at session end only the log lines are written and the
    // loop is ended.
    InitClientEnvironment(clientExe, nullptr);
    for (const QString &line : std::as_const(recoveryLog))
        WriteBootLog(line);
    // The run's services: everything logs to the boot log; the update shows its progress.
    UpdaterServices updater;
    updater.Log = [](const QString &line) { WriteBootLog(line); };
    updater.ShowProgressWindows = true;
    UpdaterServices::Install(std::move(updater));
    ServerServices server;
    server.Log = [](const QString &line) { WriteBootLog(line); };
    ServerServices::Install(std::move(server));
    InstallStandardServerErrorHandlers();
    WriteBootLog(QStringLiteral("Updater is starting.."));

    // This is destroyed when Start returns, after the session block, so the copy outlasts the
    // connection and the message loop that may create COM objects from it.
    const TServerLibraryCopy serverLibrary;
    bool unattended = IsParamSpecified(QStringLiteral("/UPDATEMODE"));
    // This is checked before NServer().Init, so a missing ini file is logged and thrown with no
    // connection attempted.
    if (!FileExists(ClientIniFile)) {
        const ENError error(SIniFileMissing.Load() + QLatin1Char('"') + ClientIniFile
                                    + QLatin1Char('"'),
                            -1);
        LogException(error);
        throw error;
    }
    NServer().Init(nullptr);

    std::unique_ptr<TMainForm> form;
    {
        // From here every exit, including an exception from the run or the loop, passes through
        // the guard and its Done.
        const TSessionGuard session;
        // A failed connection is shown and turns an unattended start into an interactive one, so
        // the window appears instead of a run that could not reach the server.
        try {
            NServer().OpenNoBody();
            TUpdateEngine::LoadParamsFromServer();
        } catch (const std::exception &e) {
            ::ShowAppMessage(SStartupUnreachable.Load() + QStringLiteral("\r\r")
                                     + GetExceptionMsg(e),
                             MB_ICONERROR);
            unattended = false;
        }
        // The lambda builds the window wired to the global RunUpdate and message box. form owns
        // the window, so it lives until the block ends after the loop.
        const auto showSettings = [&form] {
            form = std::make_unique<TMainForm>();
            form->RunUpdate = ::RunUpdate;
            form->ShowAppMessage = [](const QString &text, unsigned flags) {
                ::ShowAppMessage(text, flags);
            };
            form->show();
        };
        if (!unattended) {
            showSettings();
        } else {
            // false means the run shows no completion message. An exception that still escapes the
            // run brings up the settings window instead of ending the program.
            try {
                ::RunUpdate(false);
            } catch (const std::exception &) {
                showSettings();
            }
        }
        // Without a window the loop has nothing to wait for.
        if (form)
            Application().Run();
        WriteBootLog(QStringLiteral("Updater finished"));
    }
}

// Resetting UpdaterMutex does nothing when Start returned early and had already dropped it.
void TMainForm::Shutdown()
{
    UninstallInstanceHandling();
    UpdaterMutex.reset();
    TUpdaterParams::FreeInstance();
    TUpdaterTransaction::GlobalFreeInstance();
}

TMainForm::TMainForm(QWidget *AParent)
    : QWidget(AParent)
    , FUi(std::make_unique<Ui::TMainForm>())
{
    FUi->setupUi(this);

    // Only Cancel is added to the window, so Escape triggers it while the window is active; OK is
    // reached through btnOK.
    FOkAction = new QAction(QStringLiteral("OK"), this);
    FOkAction->setToolTip(QStringLiteral("Принять изменения"));
    FCancelAction = new QAction(QStringLiteral("Отмена"), this);
    FCancelAction->setShortcut(QKeySequence(Qt::Key_Escape));
    addAction(FCancelAction);
    connect(FOkAction, &QAction::triggered, this, [this] { OkActionExecute(); });
    connect(FCancelAction, &QAction::triggered, this, &QWidget::close);
    // btnOK mirrors the action's enabled state, and both buttons only trigger their actions, so
    // the key and the click take the same path.
    connect(FOkAction, &QAction::enabledChanged, FUi->btnOK, &QWidget::setEnabled);
    connect(FUi->btnOK, &QPushButton::clicked, FOkAction, &QAction::trigger);
    connect(FUi->btnCancel, &QPushButton::clicked, FCancelAction, &QAction::trigger);

    // This is the default reporter; Start replaces it with the global ShowAppMessage.
    ShowAppMessage = [](const QString &AText, unsigned AFlags) {
        Application().MessageBox(AText, QString(), MB_OK | AFlags);
    };

    // This runs before lstListClickCheck is connected, so setting the loaded check marks does not
    // change FCountChecked a second time.
    LoadSettings();
    FitToText();
    // A single-line border: the window keeps its size.
    setFixedSize(size());

    // Stand-ins for the idle update of the action list: every input that the rules read.
    for (QRadioButton *button : {FUi->cmbShare, FUi->cmbCORBA, FUi->cmbExPathes})
        connect(button, &QRadioButton::toggled, this, &TMainForm::UpdateActions);
    for (QLineEdit *edit : {FUi->edtPath, FUi->edtExPathes})
        connect(edit, &QLineEdit::textChanged, this, &TMainForm::UpdateActions);
    connect(FUi->lstList, &QListWidget::itemChanged, this, &TMainForm::lstListClickCheck);
    // Sets the first enabled states once the controls hold the loaded settings.
    UpdateActions();
}

TMainForm::~TMainForm() = default;

void TMainForm::LoadSettings()
{
    TUpdaterParams &params = *TUpdaterParams::Instance();
    // Reset because the list is rebuilt below and the count must match its items.
    FCountChecked = 0;
    const int kind = params.GetUpdateKind();
    FUi->cmbShare->setChecked(kind == ukShare);
    FUi->cmbCORBA->setChecked(kind == ukServer);
    FUi->cmbExPathes->setChecked(kind == ukExPathes);
    FUi->edtPath->setText(params.Path());
    FUi->edtExPathes->setText(params.ExPathes());

    FUi->lstList->clear();
    // A description without a root element is logged and thrown; thrown from the constructor, it
    // stops the window from being built.
    const IXMLDOMElement root = LoadFromXML(params.GetResData().xml(), true);
    if (!root) {
        const ENError error(SBadResourceDescription, -1);
        TUpdateEngine::Log(QStringLiteral("ENError: ") + error.Message());
        throw error;
    }
    const IXMLDOMElement container = GetFirstElement(root, QStringLiteral("RESOURCE"));
    // Without a RESOURCE element the list stays empty, so FCountChecked stays 0 and OK stays
    // disabled.
    if (!container)
        return;
    for (IXMLDOMElement resource = GetFirstElement(container, QStringLiteral("RESOURCE")); resource;
         resource = GetNextElement(resource)) {
        // The updater's own resource is never listed, which matches ApplyRequiredResources leaving
        // it out of the run.
        if (VarToStr(resource.getAttribute(QStringLiteral("NAME"))) == QLatin1String("UPDATER"))
            continue;
        auto *item = new QListWidgetItem(VarToStr(resource.getAttribute(QStringLiteral("CAPTION"))),
                                         FUi->lstList);
        item->setToolTip(item->text()); // long captions are cut at the list's edge
        // A required resource is always updated: checked, and the user cannot uncheck it.
        if (VarToStr(resource.getAttribute(QStringLiteral("REQUIRED"))) == QLatin1String("1")) {
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable));
            item->setCheckState(Qt::Checked);
            // UserRole holds the check state last counted. Optional items leave it unset, which
            // reads as false and matches their unchecked state.
            item->setData(Qt::UserRole, true);
            ++FCountChecked;
        } else {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
    }
}

void TMainForm::FitToText()
{
    // The places of the layout were measured for another font: what holds text grows to its text
    // in the font in use (keeping its vertical centre), and what lies right of it moves along.
    const auto grow = [](QWidget *AWidget, int ANeedWidth, int ANeedHeight) {
        // Sizes never shrink, and extra height is split above and below: y 10 and height 17 with a
        // need of 21 give y 8 and height 21.
        const QRect old = AWidget->geometry();
        const int height = std::max(old.height(), ANeedHeight);
        AWidget->setGeometry(old.x(),
                             old.y() - (height - old.height()) / 2,
                             std::max(old.width(), ANeedWidth),
                             height);
    };
    const auto growToHint = [&grow](QWidget *AWidget) {
        grow(AWidget, AWidget->sizeHint().width(), AWidget->sizeHint().height());
    };
    const auto shift = [](QWidget *AWidget, int ADelta) {
        AWidget->move(AWidget->x() + ADelta, AWidget->y());
    };
    Ui::TMainForm &ui = *FUi;

    int labelsRight = 0;
    for (QLabel *label : {ui.lblPath, ui.lblExPathes}) {
        growToHint(label);
        labelsRight = std::max(labelsRight, label->geometry().right());
    }
    // The edits move so that they start 3 px right of the wider label, and never move left: a
    // label right edge of 80 with an edit x of 70 shifts both edits by 13.
    const int editShift = std::max(0, labelsRight + 3 - ui.edtPath->x());
    int typeRight = 0;
    for (QLineEdit *edit : {ui.edtPath, ui.edtExPathes}) {
        shift(edit, editShift);
        grow(edit, 0, edit->sizeHint().height());
        typeRight = std::max(typeRight, edit->geometry().right());
    }
    for (QRadioButton *button : {ui.cmbShare, ui.cmbCORBA, ui.cmbExPathes}) {
        growToHint(button);
        typeRight = std::max(typeRight, button->geometry().right());
    }
    // The type group widens to leave 11 px after its rightmost child: a right edge of 300 in a
    // group 290 wide grows it by 21, and the list group moves along.
    const int typeGrow = std::max(0, typeRight + 11 - ui.grpType->width());
    grow(ui.grpType, ui.grpType->width() + typeGrow, 0);
    shift(ui.grpList, typeGrow);

    // The components list: its widest caption with the check box, without a horizontal scroll bar.
    const int listNeed = ui.lstList->sizeHintForColumn(0) + 2 * ui.lstList->frameWidth() + 4;
    // The list grows, and its group grows with it, when the widest item plus frame and 4 px does
    // not fit.
    const int listGrow = std::max(0, listNeed - ui.lstList->width());
    grow(ui.lstList, ui.lstList->width() + listGrow, 0);
    grow(ui.grpList, ui.grpList->width() + listGrow, 0);

    for (QPushButton *button : {ui.btnOK, ui.btnCancel}) {
        // The buttons sit right of both groups, so they move by both growths.
        shift(button, typeGrow + listGrow);
        grow(button, 0, button->sizeHint().height());
    }
    const int bottom = std::max(ui.btnOK->geometry().bottom(), ui.btnCancel->geometry().bottom());
    // The window widens by the same sum and grows taller only to reach 5 px below the lower
    // button.
    resize(width() + typeGrow + listGrow, std::max(height(), bottom + 5));
}

void TMainForm::SaveSettings()
{
    TUpdaterParams &params = *TUpdaterParams::Instance();
    // The kind stays 0 when none of the three radio buttons is checked.
    int kind = 0;
    if (FUi->cmbShare->isChecked())
        kind = ukShare;
    else if (FUi->cmbCORBA->isChecked())
        kind = ukServer;
    else if (FUi->cmbExPathes->isChecked())
        kind = ukExPathes;
    params.Set_UpdateKind(kind);
    params.SetPath(FUi->edtPath->text());
    params.SetExPathes(FUi->edtExPathes->text());
}

void TMainForm::UpdateActions()
{
    aclPropertyUpdate();
    OkActionUpdate();
}

void TMainForm::aclPropertyUpdate()
{
    // Each label copies the enabled state of its edit, which follows the edit's radio button.
    FUi->edtPath->setEnabled(FUi->cmbShare->isChecked());
    FUi->lblPath->setEnabled(FUi->edtPath->isEnabled());
    FUi->edtExPathes->setEnabled(FUi->cmbExPathes->isChecked());
    FUi->lblExPathes->setEnabled(FUi->edtExPathes->isEnabled());
}

void TMainForm::OkActionUpdate()
{
    // The choice is usable for a share with a path, for the server, or for extra paths with text.
    // The share with an empty path keeps OK off even when components are checked.
    const bool choice = (FUi->cmbShare->isChecked() && !FUi->edtPath->text().isEmpty())
                        || FUi->cmbCORBA->isChecked()
                        || (FUi->cmbExPathes->isChecked() && !FUi->edtExPathes->text().isEmpty());
    // Required items count too, so a list that holds a required item only needs a usable choice.
    FOkAction->setEnabled(FCountChecked >= 1 && choice);
    FUi->btnOK->setEnabled(FOkAction->isEnabled());
}

void TMainForm::lstListClickCheck(QListWidgetItem *AItem)
{
    // itemChanged also reports text changes: count only a change of the check mark.
    const bool checked = AItem->checkState() == Qt::Checked;
    // A mark that matches the stored state means nothing changed. Unchecked to checked adds 1 and
    // the reverse subtracts 1; required items are not user-checkable, so they never get here.
    if (checked == AItem->data(Qt::UserRole).toBool())
        return;
    AItem->setData(Qt::UserRole, checked);
    FCountChecked += checked ? 1 : -1;
    UpdateActions();
}

void TMainForm::OkActionExecute()
{
    // The settings are saved first, so the connection and RunUpdate read the new kind and paths
    // from TUpdaterParams.
    SaveSettings();
    // OK is disabled so it cannot be pressed during the run; every exit below turns it back on.
    FUi->btnOK->setEnabled(false);
    {
        TCursorGuard busy;
        // Only the server kind connects here, and only when no session is open, as after a failed
        // connection at start-up.
        if (FUi->cmbCORBA->isChecked() && !NServer().Active()) {
            try {
                NServer().OpenNoBody();
                TUpdateEngine::LoadParamsFromServer();
            } catch (const std::exception &e) {
                // An empty connection ini picks the application-server text; otherwise the
                // update-server text is used.
                const QString text = TUpdaterParams::Instance()->ConnectionIni().isEmpty()
                                             ? SAppServerUnreachable.Load()
                                             : SUpdateServerUnreachable.Load();
                ShowAppMessage(text + QStringLiteral("\r\r") + GetExceptionMsg(e), MB_ICONERROR);
                FUi->btnOK->setEnabled(true);
                return;
            }
        }
        try {
            if (RunUpdate)
                RunUpdate(true);
        } catch (const std::exception &) {
            // The run has reported its failure; OK may be pressed again.
            FUi->btnOK->setEnabled(true);
            return;
        }
    }
    FUi->btnOK->setEnabled(true);
    close();
}
