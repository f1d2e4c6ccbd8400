/*
 * Shows message dialogs in one call and turns their modal result into a return value or a silent
 * abort. Each format overload runs Format and passes the text to the plain overload, so every box
 * is built and shown in MsgBox through CreateMessageDialog and ShowModal.
 */
#include "basalt/controls/NLib.Dlgs.h"

#include "platform/core/Conversions.h"
#include "platform/core/Exception.h"

namespace {

// Shared by Info, Warn and Error: always an OK-only box, with the abort raised only after
// ShowModal returns.
void Notify(const QString &msg, TMsgDlgType dlgType, bool abortMode)
{
    TDlg::MsgBox(msg, dlgType, mbOK);
    if (abortMode)
        Abort();
}

} // namespace

int TDlg::MsgBox(const QString &AMsg, TMsgDlgType ADlgType, TMsgDlgButtons AButtons)
{
    // Zero is the default argument: a confirmation then gets Yes and No, every other type OK.
    if (AButtons == 0)
        AButtons = ADlgType == mtConfirmation ? mbYes | mbNo : mbOK;
    return CreateMessageDialog(AMsg, ADlgType, AButtons)->ShowModal();
}

int TDlg::MsgBox(const QString &AFmt,
                 std::initializer_list<Variant> AArgs,
                 TMsgDlgType ADlgType,
                 TMsgDlgButtons AButtons)
{
    return MsgBox(Format(AFmt, AArgs), ADlgType, AButtons);
}

int TDlg::YesNoCancel(const QString &AMsg)
{
    return MsgBox(AMsg, mtConfirmation, mbYes | mbNo | mbCancel);
}

int TDlg::YesNoCancel(const QString &AFmt, std::initializer_list<Variant> AArgs)
{
    return YesNoCancel(Format(AFmt, AArgs));
}

bool TDlg::Confirm(const QString &AMsg, bool ACancelBtn)
{
    const int result = MsgBox(AMsg, mtConfirmation, mbYes | mbNo | (ACancelBtn ? mbCancel : 0));
    // Cancel never yields false; it leaves the caller by the silent abort.
    if (result == mrCancel)
        Abort();
    // mrOk counts as agreement along with mrYes; any other result gives false.
    return result == mrYes || result == mrOk;
}

bool TDlg::Confirm(const QString &AFmt, std::initializer_list<Variant> AArgs, bool ACancelBtn)
{
    return Confirm(Format(AFmt, AArgs), ACancelBtn);
}

void TDlg::Info(const QString &AMsg, bool AbortMode)
{
    Notify(AMsg, mtInformation, AbortMode);
}

void TDlg::Info(const QString &AFmt, std::initializer_list<Variant> AArgs, bool AbortMode)
{
    Info(Format(AFmt, AArgs), AbortMode);
}

void TDlg::Warn(const QString &AMsg, bool AbortMode)
{
    Notify(AMsg, mtWarning, AbortMode);
}

void TDlg::Warn(const QString &AFmt, std::initializer_list<Variant> AArgs, bool AbortMode)
{
    Warn(Format(AFmt, AArgs), AbortMode);
}

void TDlg::Error(const QString &AMsg, bool AbortMode)
{
    Notify(AMsg, mtError, AbortMode);
}

void TDlg::Error(const QString &AFmt, std::initializer_list<Variant> AArgs, bool AbortMode)
{
    Error(Format(AFmt, AArgs), AbortMode);
}
