#pragma once

#include "platform/core/ResourceString.h"
#include "platform/gui/DialogDriver.h"
#include "platform/platform_export.h"

#include <QDialog>
#include <QList>
#include <QStyle>

#include <memory>

class QLabel;
class QPushButton;

// The kind of a message dialog: its title and its icon. The updater's own message dialog uses the
// same types and button bits.
enum TMsgDlgType {
    mtWarning = 0,
    mtError = 1,
    mtInformation = 2,
    mtConfirmation = 3,
    mtCustom = 4
};

// The icon that the dialog driver records for a dialog of this type, and the one it shows.
PLATFORM_EXPORT TDialogIcon DialogIconOf(TMsgDlgType AType);
PLATFORM_EXPORT QStyle::StandardPixmap DialogPixmapOf(TMsgDlgType AType);

// The buttons of a message dialog, as a set of bits, in the order the dialog lays them out.
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons mbYes = 1u << 0;
constexpr TMsgDlgButtons mbNo = 1u << 1;
constexpr TMsgDlgButtons mbOK = 1u << 2;
constexpr TMsgDlgButtons mbCancel = 1u << 3;
constexpr TMsgDlgButtons mbAbort = 1u << 4;
constexpr TMsgDlgButtons mbRetry = 1u << 5;
constexpr TMsgDlgButtons mbIgnore = 1u << 6;
constexpr TMsgDlgButtons mbAll = 1u << 7;
constexpr TMsgDlgButtons mbNoToAll = 1u << 8;
constexpr TMsgDlgButtons mbYesToAll = 1u << 9;
constexpr TMsgDlgButtons mbHelp = 1u << 10;
constexpr TMsgDlgButtons mbClose = 1u << 11;

// The standard texts of the message dialogs and of the standard buttons. Modules replace them by
// their own wording at start-up (HookResourceString).
PLATFORM_EXPORT extern TResourceString SMsgDlgWarning;
PLATFORM_EXPORT extern TResourceString SMsgDlgError;
PLATFORM_EXPORT extern TResourceString SMsgDlgInformation;
PLATFORM_EXPORT extern TResourceString SMsgDlgConfirm;
PLATFORM_EXPORT extern TResourceString SMsgDlgYes;
PLATFORM_EXPORT extern TResourceString SMsgDlgNo;
PLATFORM_EXPORT extern TResourceString SMsgDlgOK;
PLATFORM_EXPORT extern TResourceString SMsgDlgCancel;
PLATFORM_EXPORT extern TResourceString SMsgDlgHelp;
PLATFORM_EXPORT extern TResourceString SMsgDlgHelpNone;
PLATFORM_EXPORT extern TResourceString SMsgDlgHelpHelp;
PLATFORM_EXPORT extern TResourceString SMsgDlgAbort;
PLATFORM_EXPORT extern TResourceString SMsgDlgRetry;
PLATFORM_EXPORT extern TResourceString SMsgDlgIgnore;
PLATFORM_EXPORT extern TResourceString SMsgDlgAll;
PLATFORM_EXPORT extern TResourceString SMsgDlgNoToAll;
PLATFORM_EXPORT extern TResourceString SMsgDlgYesToAll;
PLATFORM_EXPORT extern TResourceString SMsgDlgClose;
PLATFORM_EXPORT extern TResourceString SOKButton;
PLATFORM_EXPORT extern TResourceString SCancelButton;
PLATFORM_EXPORT extern TResourceString SYesButton;
PLATFORM_EXPORT extern TResourceString SNoButton;
PLATFORM_EXPORT extern TResourceString SHelpButton;
PLATFORM_EXPORT extern TResourceString SCloseButton;
PLATFORM_EXPORT extern TResourceString SIgnoreButton;
PLATFORM_EXPORT extern TResourceString SRetryButton;
PLATFORM_EXPORT extern TResourceString SAbortButton;
PLATFORM_EXPORT extern TResourceString SAllButton;

// value * numerator / denominator, computed in 64 bits and rounded to the nearest integer (halves
// away from zero); -1 when denominator is 0.
PLATFORM_EXPORT int MulDiv(int value, int numerator, int denominator);

// The average character width (cx) and the line height (cy) of a font: the dialog units that
// dialogs size their parts by, measured over the letters "A" to "Z" and "a" to "z".
PLATFORM_EXPORT QSize GetAveCharSize(const QFont &font);

// The margins, spacings and button sizes of the standard dialogs in a font's dialog units.
struct PLATFORM_EXPORT TDialogMetrics
{
    explicit TDialogMetrics(const QFont &font);

    int cx;
    int cy;
    int HorzMargin;
    int VertMargin;
    int HorzSpacing;
    int VertSpacing;
    int ButtonHeight;
    int ButtonSpacing;
    // The least width of a button.
    int ButtonWidth;
};

// The standard message dialog: an icon, the message and a row of buttons, laid out at fixed
// positions so that its user may rearrange them before it is shown. Each button carries its modal
// result; Enter presses the default button, Esc the cancel button (No, or OK, when there is no
// Cancel). Main thread only.
class PLATFORM_EXPORT TMessageForm : public QDialog
{
    Q_OBJECT

public:
    TMessageForm(const QString &msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, QWidget *parent);

    TMsgDlgType DlgType() const { return FDlgType; }
    QLabel *Message() const { return FMessage; }
    // The buttons in their order on the form.
    const QList<QPushButton *> &Buttons() const { return FButtons; }
    static TModalResult ModalResultOf(const QPushButton *button);

    int HelpContext() const { return FHelpContext; }
    void SetHelpContext(int helpContext) { FHelpContext = helpContext; }

    // What the dialog driver records: the current caption, message, buttons and default button.
    TDialogDescription Description() const;

    // Runs the dialog modally (through the dialog driver) and returns its modal result.
    TModalResult ShowModal();

    void reject() override;

private:
    TMsgDlgType FDlgType;
    QLabel *FMessage = nullptr;
    QList<QPushButton *> FButtons;
    QPushButton *FCancelButton = nullptr;
    int FHelpContext = 0;
};

// Creates the standard message dialog over the active window. An empty button set gives none:
// callers choose their buttons.
PLATFORM_EXPORT std::unique_ptr<TMessageForm> CreateMessageDialog(const QString &msg,
                                                                  TMsgDlgType dlgType,
                                                                  TMsgDlgButtons buttons);
