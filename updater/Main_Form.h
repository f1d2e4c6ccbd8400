#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QListWidgetItem;

namespace Ui {
class TMainForm;
}

// The updater's settings window: the update kind and its paths, the resources of the
// installation, and the OK button that saves the settings and runs an update. It is the
// application's main window while it lives; closing it ends the program.
//
// Reads and writes TUpdaterParams (which must exist). The constructor raises what the resource
// description raises (ENError "Ошибка в описании ресурсов" when it has no element). Main thread
// only.
class TMainForm : public QWidget
{
    Q_OBJECT

public:
    // Runs one update; true: interactive. Raises when the run failed (after reporting it).
    using TRunUpdateProc = std::function<void(bool AInteractive)>;
    // Shows a message with the given icon flags (MB_ICON...).
    using TMessageProc = std::function<void(const QString &AText, unsigned AFlags)>;

    explicit TMainForm(QWidget *AParent = nullptr);
    ~TMainForm() override;

    // The updater program: the single-instance guard (a second updater returns at once), the
    // start-up, the connection, the unattended run or this window with its message loop. Raises
    // ENError "Не найден файл параметров ..." for a missing client ini file and what start-up
    // raises; the program then ends with an error.
    static void Start();
    // Releases what Start left in place for the rest of the process, in the order the client's
    // modules expect: the instance handling, the updater mutex, the parameters, the transaction
    // (the session goes with the process).
    static void Shutdown();

    // The update run of the start-up; OK does nothing else without it.
    TRunUpdateProc RunUpdate;
    // How OK reports a failed connection; a message box by default.
    TMessageProc ShowAppMessage;

    // The idle updates of the actions: the edits follow their radio buttons, OK follows the
    // choice and the checked components.
    void UpdateActions();
    // Saves the settings, connects when the remote kind needs it and runs the update; the
    // window closes after a successful run and stays open otherwise.
    void OkActionExecute();
    int CountChecked() const { return FCountChecked; }

    QAction *OkAction() const { return FOkAction; }
    QAction *CancelAction() const { return FCancelAction; }

private:
    void LoadSettings();
    void FitToText();
    void SaveSettings();
    void aclPropertyUpdate();
    void OkActionUpdate();
    void lstListClickCheck(QListWidgetItem *AItem);

    std::unique_ptr<Ui::TMainForm> FUi;
    QAction *FOkAction = nullptr;
    QAction *FCancelAction = nullptr;
    int FCountChecked = 0;
};
