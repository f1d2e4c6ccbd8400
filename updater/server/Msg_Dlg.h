#pragma once

#include "platform/gui/DialogDriver.h"
#include "platform/gui/ModalResult.h"

#include <QDialog>
#include <QString>

#include <exception>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// The kind of a message dialog: its icon, its sound and, for errors, its layout.
enum TMsgDlgType {
    mtWarning = 0,
    mtError = 1,
    mtInformation = 2,
    mtConfirmation = 3,
    mtCustom = 4
};

// The buttons of a message dialog, as a set of bits; the captions and results are fixed per bit.
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons mbYes = 1u << 0;      // "Да", 6, default
constexpr TMsgDlgButtons mbNo = 1u << 1;       // "Нет", 2, cancel unless there is mbAbort
constexpr TMsgDlgButtons mbOK = 1u << 2;       // "ОK", 1, default
constexpr TMsgDlgButtons mbCancel = 1u << 3;   // "Нет", 2, cancel unless there is mbAbort
constexpr TMsgDlgButtons mbAbort = 1u << 4;    // "Отмена", 3, cancel
constexpr TMsgDlgButtons mbRetry = 1u << 5;    // "Повторить", 4
constexpr TMsgDlgButtons mbIgnore = 1u << 6;   // "Игнорировать", 5
constexpr TMsgDlgButtons mbAll = 1u << 7;      // "Все", 12
constexpr TMsgDlgButtons mbNoToAll = 1u << 8;  // "Нет для всех", 13
constexpr TMsgDlgButtons mbYesToAll = 1u << 9; // "Да для всех", 14
constexpr TMsgDlgButtons mbHelp = 1u << 10;    // no caption, 0 (does not close)
constexpr TMsgDlgButtons mbClose = 1u << 11;   // "Закрыть", 8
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
