#pragma once

#include "basalt/basalt_export.h"
#include "platform/gui/MaskEdit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <exception>

class QFocusEvent;
class QKeyEvent;
class TField;
class TKsFieldDataLink;

// The edit foundation of the library's forms: a plain edit and a masked edit, each with an
// attached caption label that stands beside it and follows it.

enum TNLabelStyle { lsDefault, lsBold };
enum TLabelPosition { lpAbove, lpBelow, lpLeft, lpRight };

// The caption label of an edit: the settings and, while the label is visible and has a caption,
// the label control itself. The control lives in the edit's parent, beside the edit; it moves
// with the edit, shows and hides, enables and disables with it, follows it to another parent and
// goes away with it. Clicking the label's mnemonic focuses the edit. Main thread only.
class BASALT_EXPORT TNEditLabel : public QObject
{
public:
    // The label control: a plain label that keeps its place beside the edit when its font (and
    // so its size) changes.
    class BASALT_EXPORT TLabelControl : public QLabel
    {
    public:
        explicit TLabelControl(TNEditLabel *AController, QWidget *AParent);

    protected:
        void changeEvent(QEvent *event) override;

    private:
        TNEditLabel *FController;
    };

    // AOwner is the edit; the settings are its child object.
    explicit TNEditLabel(QWidget *AOwner);
    ~TNEditLabel() override;

    // Copies the settings of another label (the control follows them).
    void Assign(const TNEditLabel &ASource);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString &AValue);
    TNLabelStyle Style() const { return FStyle; }
    void SetStyle(TNLabelStyle AValue);
    TLabelPosition Position() const { return FPosition; }
    void SetPosition(TLabelPosition AValue);
    // The gap between label and edit in pixels; negative for the position's default
    // (above 3, below 3, left 8, right 4).
    int Spacing() const { return FSpacing; }
    void SetSpacing(int AValue);
    bool Visible() const { return FVisible; }
    void SetVisible(bool AValue);

    // The label control; nullptr while there is none (no caption, or not visible).
    TLabelControl *Label() const { return FLabel; }

    // Creates, refreshes or frees the control as the settings say.
    void Update();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Refresh();
    void SetLabelPosition();
    int Gap() const;

    QWidget *FOwner;
    QPointer<TLabelControl> FLabel;
    QString FCaption;
    TNLabelStyle FStyle = lsDefault;
    TLabelPosition FPosition = lpAbove;
    int FSpacing = -1;
    bool FVisible = true;
};

// A plain single-line edit with a caption label.
class BASALT_EXPORT TNEdit : public QLineEdit
{
public:
    explicit TNEdit(QWidget *AParent = nullptr);

    TNEditLabel *Lab() const { return FLab; }
    void SetLab(const TNEditLabel &AValue) { FLab->Assign(AValue); }

private:
    TNEditLabel *FLab;
};

// A masked edit with a caption label: the base of the data-aware text edit.
class BASALT_EXPORT TNCustomMaskEdit : public TCustomMaskEdit
{
public:
    explicit TNCustomMaskEdit(QWidget *AParent = nullptr);

    TNEditLabel *Lab() const { return FLab; }
    void SetLab(const TNEditLabel &AValue) { FLab->Assign(AValue); }

private:
    TNEditLabel *FLab;
};

// A field holding text of a fixed size (string, wide string, fixed char): its size limits the
// text of an editor bound to it.
bool IsStringField(const TField *AField);

// Stops a control's field data link from calling the control back: a control's destructor does it
// first, as the link's own end (leaving its data source) would report to a half-destroyed
// control.
void DetachDataLink(TKsFieldDataLink &ALink);

// The read-only look of the library's editors: the button-face background and no place in the tab
// order while read-only, the window background and the tab stop the editor had at construction
// (AInitialTabStop, when AReadOnly equals AInitialReadOnly) otherwise.
void ApplyReadOnlyLook(QWidget *AControl,
                       bool AReadOnly,
                       bool AInitialReadOnly,
                       bool AInitialTabStop);

// The editor, when it is in the tab order: the state an editor records at construction.
bool HasTabStop(const QWidget *AControl);

// The character a key event types, as the keyboard handlers of the client's edits see it:
// control codes for Backspace and Ctrl+letter (kCopy, kPaste...), 0 for keys that type nothing
// (moves, Delete, Enter, Esc and Tab, which belong to the form).
QChar EditKeyChar(const QKeyEvent *event);
inline constexpr char16_t kSelectAll = 1;
inline constexpr char16_t kCopy = 3;
inline constexpr char16_t kBackspace = 8;
inline constexpr char16_t kPaste = 22;
inline constexpr char16_t kCut = 24;
inline constexpr char16_t kUndo = 26;

// Entering and leaving an editor as the form sees them: a popup menu or another window taking the
// focus for a while is neither.
bool IsFormFocusChange(const QFocusEvent *event);

// Shows Text whole as the tool tip of AControl at the help event's place when it needs more than
// AAvailable (the text does not fit the box); returns whether it did.
bool ShowWholeTextHint(QWidget *AControl,
                       const QPoint &AGlobalPos,
                       const QString &AText,
                       const QSize &ANeeded,
                       const QSize &AAvailable);

// Paints a line edit that shows AText aligned as AAlign without the focus, as the client's edits
// paint themselves when their alignment is not the native left: the edit's frame and background,
// the text in the edit's font (grey when disabled, masked by the password character when the edit
// hides its text).
void PaintAlignedText(QLineEdit *AEdit, const QString &AText, Qt::Alignment AAlign);

// Reports an error of an editor's key or focus handling once the event is over, as an exception
// that reached the message loop (Application().HandleException): a message box in the middle of
// a focus change would take the focus itself.
void ReportEditError(std::exception_ptr AError);
