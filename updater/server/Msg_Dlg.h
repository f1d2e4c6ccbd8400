#pragma once

#include "platform/gui/DialogDriver.h"
#include "platform/gui/MessageDialog.h"
#include "platform/gui/ModalResult.h"

#include <QDialog>
#include <QString>

#include <exception>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// The dialog types and button bits are the platform's (platform/gui/MessageDialog.h). The updater's
// own dialog gives the bits these captions and results: mbYes "Да" 6 (default), mbNo "Нет" 2 and
// mbCancel "Нет" 2 (cancel unless there is mbAbort), mbOK "ОK" 1 (default), mbAbort "Отмена" 3
// (cancel), mbRetry "Повторить" 4, mbIgnore "Игнорировать" 5, mbAll "Все" 12, mbNoToAll "Нет для
// всех" 13, mbYesToAll "Да для всех" 14, mbHelp no caption 0 (does not close), mbClose "Закрыть" 8.
constexpr int MsgDlgButtonCount = 12;

// The message dialog of the server access: a warning, error, information or confirmation that
// sizes itself to its text, shows an optional details text on demand (">>", error type only) and
// copies message and details to the clipboard with Ctrl+C. Set the properties, call Init, then run
// it through Execute (the dialog driver), or use the static Show... forms, which do all of it.
//
// The dialog owns its widgets (Qt parent ownership). Main thread only.
class TMsgDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TMsgDlg(QWidget *AParent = nullptr);

    QString DlgMessage() const { return FMsg; }
    void SetDlgMessage(const QString &AValue) { FMsg = AValue; }
    TMsgDlgType DlgType() const { return FDlgType; }
    void SetDlgType(TMsgDlgType AValue) { FDlgType = AValue; }
    TMsgDlgButtons DlgBtns() const { return FBtns; }
    void SetDlgBtns(TMsgDlgButtons AValue) { FBtns = AValue; }
    QString Info() const { return FInfo; }
    void SetInfo(const QString &AValue) { FInfo = AValue; }

    // Builds the dialog from the properties: layout, message (trimmed, ending in a period unless
    // it ends in ".", "!" or "?"), buttons, icon and size. Call once.
    void Init();
    // Runs the dialog modally through the dialog driver and returns its modal result.
    TModalResult Execute();
    // What the dialog driver records: caption, text, icon, buttons, default and the details.
    TDialogDescription Description() const;

    // The details panel (">>" and "<<").
    void ShowInfo();
    void HideInfo();
    bool InfoShown() const;
    // Message, CR LF and details, trimmed, to the clipboard.
    void CopyInfo();

    // Create, Init, run, free: the modal result.
    static TModalResult ShowDlg(TMsgDlgType AType,
                                QWidget *AParent,
                                const QString &AMsg,
                                const QString &AInfo,
                                TMsgDlgButtons ABtns);
    static TModalResult ShowWarning(QWidget *AParent, const QString &AMsg, TMsgDlgButtons ABtns);
    static TModalResult ShowInformation(QWidget *AParent,
                                        const QString &AMsg,
                                        TMsgDlgButtons ABtns);
    static TModalResult ShowConfirmation(QWidget *AParent,
                                         const QString &AMsg,
                                         TMsgDlgButtons ABtns);
    // An error dialog without buttons for the exception: an ENError shows Msg with Info as
    // details; a COM error whose message is an error document shows its MESSAGE and ALTERMSG.
    static void ShowException(QWidget *AParent, const std::exception &AException);

public slots:
    // Escape and the window's close button: the cancel button's result, else 2.
    void reject() override;

private:
    int Scaled(int APixels) const;
    void LayoutMessage();
    void LayoutInfo();
    void LayoutButtons();
    void UpdateClientHeight();
    void AfterFirstLayout();
    void ApplyErrorConstraints();
    TModalResult CancelResult() const;

    QString FMsg;
    QString FInfo;
    TMsgDlgType FDlgType = mtWarning;
    TMsgDlgButtons FBtns = 0;
    int FInitWidth = 0;
    int FInfoHeight = 0;

    QWidget *pnlTop;
    QWidget *pnlIcon;
    QLabel *imgIcon;
    QPlainTextEdit *memMsg;
    QWidget *pnlInfoBtns;
    QPushButton *btnOk;
    QPushButton *btnInfo;
    QWidget *pnlButtons;
    QWidget *pnlInfo;
    QPlainTextEdit *memInfo;
    QList<QPushButton *> FButtons;
};
