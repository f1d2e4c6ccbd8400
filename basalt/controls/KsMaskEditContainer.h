#pragma once

#include "basalt/basalt_export.h"
#include "basalt/controls/KsMaskEdit.h"

#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QStringList>

#include <functional>

class QToolButton;
class TKsMaskEditContainer;

// The key that acts as a segment's button (a Qt key code; F3 unless a module changes it).
BASALT_EXPORT extern int ButtonClickSpawnKey;

// One segment of a TKsMaskEditContainer: a borderless masked edit whose parent is always its
// container. Its keys reach the container first; the caret runs on to the neighbouring segment
// when the segment is filled (or "." is typed where it is refused) and back on Left or Backspace
// at its start; F3 and a double click press its button; leaving it reports a change; validating
// it reports a value that differs from the one the program last assigned through SetText.
class BASALT_EXPORT TMaskEditEx : public TKsMaskEdit
{
    Q_OBJECT

public:
    explicit TMaskEditEx(TKsMaskEditContainer *AOwner);

    // The value, as the mask edit's; assigning it also makes it the old value that validation
    // compares with.
    QString Text() const { return TKsMaskEdit::Text(); }
    void SetText(const QString &AValue);
    // The index of the segment in its container (-1 once the container let it go).
    int Position() const;

    void ValidateEdit() override;
    // The mask check, then the container's OnValidate for the value (Text form of AValue).
    bool Validate(const QString &AValue, int &APos) override;

protected:
    void KeyDown(int &Key, Qt::KeyboardModifiers Shift) override;
    void KeyPress(QChar &Key) override;
    void KeyUp(int &Key, Qt::KeyboardModifiers Shift) override;
    void DblClick() override;
    void DoExit() override;

private:
    friend class TKsMaskEditContainer;

    TKsMaskEditContainer *FContainer;
    QString FOldValue;
};

// One control that edits a code made of several masked segments (an account code of a few
// parts), each segment a TMaskEditEx followed by a small flat button. The container reports
// changes, validation and button presses by segment position (counted from 0). It owns its
// segments and buttons from Init to the next Init. Main thread only.
class BASALT_EXPORT TKsMaskEditContainer : public QFrame
{
    Q_OBJECT

public:
    using TButtonClick = std::function<void(QObject *Sender, int pos)>;
    // Sender, pos, Validate (in/out): clear Validate to let the segment's text pass unchecked.
    using TOnBeforeValidateEvent = std::function<void(QObject *Sender, int pos, bool &Validate)>;
    using TKsMaskEditContainerChanegedNotifyEvent
            = std::function<void(QObject *Sender, int Pos, const QString &NewValue)>;
    using TKsMaskEditContainerValueChanegedNotifyEvent = std::function<
            void(QObject *Sender, int Pos, const QString &OldValue, const QString &NewValue)>;
    // Sender, Pos, Value, Valid (in/out): an extra check of a value that fits its mask.
    using TKsMaskEditContainerValidateEvent
            = std::function<void(QObject *Sender, int Pos, const QString &Value, bool &Valid)>;

    explicit TKsMaskEditContainer(QWidget *AOwner = nullptr);
    ~TKsMaskEditContainer() override;

    // Builds one segment per mask, in order, replacing the previous ones.
    void Init(const QStringList &Masks);
    // Assigns the first min(Count, size) values in order (each becomes its segment's old value).
    void SetText(const QStringList &Values);
    // Empties the entries of Values (keeping its size) and fills the first min(Count, size).
    void GetText(QStringList &Values) const;
    // One segment's value; an index outside 0..Count-1 raises EListError.
    QString GetEditText(int Index) const;
    void SetEditText(int Index, const QString &Value);
    void Clear();
    // Checks every segment from position 0: its mask, then OnValidate. The first that fails gets
    // the focus and raises Exception "Значение не найдено в справочнике для позиции %d".
    virtual void Validate();
    // Focuses the first segment, or the container when it has none.
    virtual void SetFocus();
    bool GetReadOnlyByPos(int Pos) const;
    // A read-only segment takes the button face colour, leaves the tab order and disables its
    // button; the container is read-only when every segment is.
    void SetReadOnlyByPos(int Pos, bool Value);
    // Focuses segment Index when it exists.
    void SelectControl(int Index);
    // When segment Index has the focus, moves the focus on to the next control of the form.
    void SelectNextControl(int Index);
    // The next entry of segment Index keeps its caret and its text to go back to.
    void ReEnterControl(int Index);

    bool IsEmpty() const;
    int Count() const { return FCount; }
    // The segment last used by keyboard.
    int CurrentPos() const { return FCurrentPos; }
    QChar Delimiter() const { return FDelimiter; }
    void SetDelimiter(QChar AValue) { FDelimiter = AValue; }
    // Read: the segment values joined by Delimiter, unquoted. Write: the text split as a string
    // list's delimited text (blanks also separate, double quotes group); the first items become
    // the segment values (not their old values).
    QString DelimitedText() const;
    void SetDelimitedText(const QString &AValue);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool AValue);
    // True exactly when the container is not read-only (the segments carry the tab stops).
    bool TabStop() const { return !FReadOnly; }
    // True while a key is down in the container and while OnValueChanged runs.
    bool ByUser() const { return FByUser; }

    TButtonClick OnButtonClick;
    TOnBeforeValidateEvent OnBeforeValidate;
    TKsMaskEditContainerChanegedNotifyEvent OnEditChanged;
    TKsMaskEditContainerValueChanegedNotifyEvent OnValueChanged;
    TKsMaskEditContainerValidateEvent OnValidate;
    // Every key of every segment, before the segment handles it.
    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;
    TKeyEvent OnKeyUp;

protected:
    virtual void ButtonClick(int pos);
    virtual void BeforeValidate(int pos, bool &Validate);
    virtual void EditChanged(int pos, const QString &NewValue);
    virtual void ValueChanged(int pos, const QString &OldValue, const QString &NewValue);
    // True when no OnValidate handler is assigned.
    virtual bool DoValidate(int pos, const QString &Value);
    virtual void KeyDown(int &Key, Qt::KeyboardModifiers Shift);
    virtual void KeyPress(QChar &Key);
    virtual void KeyUp(int &Key, Qt::KeyboardModifiers Shift);

    // As wide as the segments and their buttons, as high as a bordered edit in the same font.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

    // The segments and their buttons in position order.
    QList<TMaskEditEx *> FEdits;
    QList<QToolButton *> FButtons;

private:
    friend class TMaskEditEx;

    void CheckIndex(int Index) const;
    // Lays the segments and buttons out from the left, each segment as wide as its blank text.
    void LayoutSegments();
    void ApplyColor();
    // Moves the focus from segment AIndex to the next (or previous) segment with a tab stop;
    // forward from the last one the segment's exit handling runs and it keeps the focus.
    void SelectNeighbour(int AIndex, bool AForward);

    int FCount = 0;
    QPixmap FBmp;
    bool FReadOnly = false;
    int FCurrentPos = 0;
    QChar FDelimiter = u',';
    bool FByUser = false;
};
