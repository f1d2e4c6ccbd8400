#pragma once

#include "platform/gui/EditMask.h"
#include "platform/platform_export.h"

#include <QFlags>
#include <QLineEdit>

#include <functional>

class QMenu;

using TNotifyEvent = std::function<void(QObject *Sender)>;
// Key is a Qt key code; a handler sets it to 0 to keep the key from the control.
using TKeyEvent = std::function<void(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift)>;
// Key is the typed character (Ctrl+letter gives its control code, Ctrl+V 22); a handler sets it
// to a null character to drop it, or to another character to type that instead.
using TKeyPressEvent = std::function<void(QObject *Sender, QChar &Key)>;

enum TMaskedStateFlag {
    // The control is being entered again after a failed validation: the value to go back to on
    // Esc and the caret stay as they are.
    msReEnter = 0x1,
};
Q_DECLARE_FLAGS(TMaskedState, TMaskedStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMaskedState)

// The platform's message beep.
PLATFORM_EXPORT void MessageBeep();

// A single-line edit with an optional edit mask (see TEditMask for the mask language).
//
// Without a mask it is a plain edit. With one the edit text always has one character per mask
// position and typing overwrites: a typed character goes to the editable position at or after
// the caret (a character the position does not take beeps and changes nothing), the caret then
// steps over literals to the next editable position, or just past the last one. A selection is
// blanked before a character goes in. Backspace blanks the editable position before the caret and
// moves onto it, Delete blanks the one at or after it, both blank a selection instead. Left and
// Right step over literals, Home and End go to the first editable position and past the last.
// Paste fills positions from the caret with the pasted characters that fit, a literal of the
// pasted text stepping over the same literal of the mask. Esc goes back to the text the control
// had when it was entered, if it was modified. Entering the control brings the caret onto an
// editable position (unless it is re-entered after a failed validation); leaving it validates a
// modified text and, when a required position is empty, takes the focus back, puts the caret on
// that position, beeps and reports EDBEditError to the application.
//
// Every change the user makes first asks EditCanModify. Descendants change the behaviour through
// the virtual hooks below, as the product's edits do. Main thread only.
class PLATFORM_EXPORT TCustomMaskEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TCustomMaskEdit(QWidget *AOwner = nullptr);
    ~TCustomMaskEdit() override;

    QString EditMask() const { return FMask.EditMask(); }
    // A new mask re-lays the current value (Text) over it.
    void SetEditMask(const QString &AValue);
    const TEditMask &Mask() const { return FMask; }
    bool IsMasked() const { return FMask.IsMasked(); }

    // The text as shown, literals and blank characters included.
    QString EditText() const { return text(); }
    // Sets the shown text, made to fit the mask; clears Modified.
    void SetEditText(const QString &AValue);
    // The value: the edit text without blanks, and without literals when the mask does not save
    // them (TEditMask::ExtractText). Without a mask, the edit text.
    QString Text() const;
    // Sets the value (laid over the mask by TEditMask::FormatText); clears Modified and puts the
    // caret at the start.
    void SetText(const QString &AValue);

    // The most characters the user may enter without a mask; 0 for no limit. A mask sets its own
    // length.
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int AValue);
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool AValue) { setReadOnly(AValue); }
    // Set when the user changes the text, cleared when the program sets it.
    bool Modified() const { return isModified(); }
    void SetModified(bool AValue) { setModified(AValue); }

    int SelStart() const;
    int SelLength() const { return int(selectedText().size()); }
    // Puts the caret at APos with nothing selected.
    void SetCursor(int APos);

    TMaskedState MaskState() const { return FMaskState; }
    void SetMaskState(TMaskedState AValue) { FMaskState = AValue; }

    // Checks a modified masked text; when it does not fit, takes the focus back (re-entering),
    // puts the caret on the first failing position and calls ValidateError.
    virtual void ValidateEdit();
    // Whether AValue (an edit text) fits the mask; APos receives the first failing position.
    virtual bool Validate(const QString &AValue, int &APos);
    // Goes back to the text the control had when it was entered, when it was modified.
    virtual void Reset();

    virtual void CutToClipboard();
    virtual void PasteFromClipboard();
    void CopyToClipboard() { copy(); }
    // Removes the selection (blanks its positions when masked).
    virtual void ClearSelection();

    TNotifyEvent OnChange;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TNotifyEvent OnDblClick;
    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;
    TKeyEvent OnKeyUp;

protected:
    // Asked before every change the user makes; a change goes ahead only when it answers true.
    virtual bool EditCanModify() { return !isReadOnly(); }
    // Beeps and raises EDBEditError with SMaskEditErr.
    virtual void ValidateError();
    // The key handling: OnKeyDown, then the mask's keys (arrows, Home, End, Delete, Backspace).
    // A key set to 0 goes no further and types no character.
    virtual void KeyDown(int &Key, Qt::KeyboardModifiers Shift);
    // OnKeyPress, then, with a mask, the typed character (Esc resets a modified text).
    virtual void KeyPress(QChar &Key);
    virtual void KeyUp(int &Key, Qt::KeyboardModifiers Shift);
    // The mask's reaction to any change of the text: a text that does not fit the mask (one the
    // line edit changed by itself) is made to fit; then Change.
    virtual void TextChanged();
    // Raises OnChange.
    virtual void Change();
    // Entering: unless re-entered, remembers the text for Reset and brings the caret onto an
    // editable position; then DoEnter.
    virtual void CMEnter();
    // Leaving: ValidateEdit and the caret check when masked, then DoExit.
    virtual void CMExit();
    virtual void DoEnter();
    virtual void DoExit();
    virtual void DblClick();
    // Brings a caret without selection onto an editable position (or just past the last one).
    void CheckCursor();

    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    // Shows AText with the caret at ACaret; Modified becomes AModified.
    void SetWindowText(const QString &AText, int ACaret, bool AModified);
    void WindowTextChanged();
    void ApplyMaxLength();
    // Blanks the editable positions of [AFrom, ATo) in AText.
    void BlankRange(QString &AText, int AFrom, int ATo) const;
    void CharKeys(QChar AKey);
    void DeleteKeys(int AKey);
    void ArrowKeys(int AKey);
    // Handles the clipboard and other editing shortcuts; returns whether it took the key.
    bool EditingShortcut(QKeyEvent *event);
    void RewireMenu(QMenu *AMenu);
    void ReportException(std::exception_ptr AException);

    TEditMask FMask;
    TMaskedState FMaskState;
    int FMaxLength = 0;
    QString FOldEditText;
    bool FEntered = false;
    bool FSettingText = false;
    int FPendingCaret = 0;
    bool FPendingModified = false;
};

// The masked edit that forms place.
class PLATFORM_EXPORT TMaskEdit : public TCustomMaskEdit
{
    Q_OBJECT

public:
    using TCustomMaskEdit::TCustomMaskEdit;
};
