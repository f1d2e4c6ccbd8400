/*
 * Implements a framed row of masked edit segments, each followed by a small tool button, that acts
 * as one control. Init builds the segments from a list of masks. Each segment, a TMaskEditEx,
 * reaches the container through FContainer and its index in FEdits, forwarding keys, double
 * clicks, exits and validations. The container turns these into its On... callbacks with the
 * segment's position. It tracks FCurrentPos and FByUser while keys and validations run, and keeps
 * a read-only state per segment and one for the whole row. LayoutSegments sizes each segment to
 * its blank mask text and reruns on resize and font change.
 */
#include "basalt/controls/KsMaskEditContainer.h"

#include "platform/core/Exception.h"
#include "platform/text/StringList.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopeGuard>
#include <QToolButton>

// Acts like a click on the focused segment's button; a global, so changing it affects every
// container.
int ButtonClickSpawnKey = Qt::Key_F3;

namespace {

// The glyph of the segment buttons: three dots.
const char *const DOTBMP[] = {
        "10 2 2 1",
        "  c None",
        "# c #000000",
        "##  ##  ##",
        "##  ##  ##",
};

// The room a borderless line edit keeps around its text (margins, the caret, the bearings), so
// that a segment as wide as its blank text plus this never scrolls.
constexpr int kSegmentPadding = 8;

} // namespace

// TMaskEditEx

TMaskEditEx::TMaskEditEx(TKsMaskEditContainer *AOwner)
    : TKsMaskEdit(AOwner)
    , FContainer(AOwner)
{}

void TMaskEditEx::SetText(const QString &AValue)
{
    TKsMaskEdit::SetText(AValue);
    // The recorded value is what ValidateEdit compares against to detect a change, and the old
    // value OnValueChanged receives.
    FOldValue = AValue;
}

int TMaskEditEx::Position() const
{
    // Gives -1 when Init has detached the segment (FContainer null); every caller then falls back
    // to the plain edit's behaviour.
    return FContainer ? int(FContainer->FEdits.indexOf(const_cast<TMaskEditEx *>(this))) : -1;
}

void TMaskEditEx::KeyDown(int &Key, Qt::KeyboardModifiers Shift)
{
    const int pos = Position();
    if (pos < 0) {
        TKsMaskEdit::KeyDown(Key, Shift);
        return;
    }
    // FCurrentPos is set before the container's handlers run, so they and KeyUp see the segment
    // that has the key.
    FContainer->FCurrentPos = pos;
    FContainer->KeyDown(Key, Shift);
    // A handler that clears Key to 0 consumes it: neither the segment logic nor the base edit sees
    // it.
    if (Key == 0)
        return;
    if (Key == ButtonClickSpawnKey) {
        if (ReadOnly())
            MessageBeep();
        else
            FContainer->ButtonClick(pos);
        // Clearing Key keeps the base edit from processing the spawn key as well.
        Key = 0;
        return;
    }
    const bool caretOnly = !hasSelectedText();
    // The base KeyDown still runs on this segment after focus has moved on.
    if (Key == Qt::Key_Right && SelStart() >= Mask().LastEditable()) {
        FContainer->SelectNeighbour(pos, true);
    } else if ((Key == Qt::Key_Left || Key == Qt::Key_Backspace) && caretOnly && SelStart() == 0) {
        FContainer->SelectNeighbour(pos, false);
        // Backspace at the start of a segment erases the last character of the previous one.
        TMaskEditEx *current = FContainer->FEdits.value(FContainer->FCurrentPos);
        if (Key == Qt::Key_Backspace && current && current != this) {
            int deleteKey = Qt::Key_Delete;
            // The caret was just put at the previous segment's last editable position. Because
            // this call goes through the same method, the container's OnKeyDown also sees the
            // Delete.
            current->KeyDown(deleteKey, Qt::NoModifier);
        }
    }
    TKsMaskEdit::KeyDown(Key, Shift);
}

void TMaskEditEx::KeyPress(QChar &Key)
{
    const int pos = Position();
    if (pos < 0) {
        TKsMaskEdit::KeyPress(Key);
        return;
    }
    FContainer->FCurrentPos = pos;
    FContainer->KeyPress(Key);
    if (Key.isNull())
        return;
    // Control characters below 32, such as Backspace or Enter, never advance to the next segment.
    const bool typed = Key.unicode() >= 32;
    const bool dot = Key == u'.';
    const int before = SelStart();
    TKsMaskEdit::KeyPress(Key);
    // A filled segment, or "." where it is not taken, goes on to the next segment.
    if (typed && (SelStart() > Mask().LastEditable() || (dot && SelStart() == before)))
        FContainer->SelectNeighbour(pos, true);
}

void TMaskEditEx::KeyUp(int &Key, Qt::KeyboardModifiers Shift)
{
    const int pos = Position();
    if (pos >= 0) {
        FContainer->FCurrentPos = pos;
        FContainer->KeyUp(Key, Shift);
        // Detached segments skip the container entirely and get only the base handling.
        if (Key == 0)
            return;
    }
    TKsMaskEdit::KeyUp(Key, Shift);
}

void TMaskEditEx::DblClick()
{
    TKsMaskEdit::DblClick();
    const int pos = Position();
    if (pos < 0)
        return;
    if (ReadOnly())
        MessageBeep();
    else
        FContainer->ButtonClick(pos);
}

void TMaskEditEx::DoExit()
{
    TKsMaskEdit::DoExit();
    const int pos = Position();
    // The text is reported once per modified exit; clearing Modified stops later exits from
    // reporting it again.
    if (pos >= 0 && Modified()) {
        FContainer->EditChanged(pos, Text());
        SetModified(false);
    }
}

void TMaskEditEx::ValidateEdit()
{
    const int pos = Position();
    if (pos < 0) {
        TKsMaskEdit::ValidateEdit();
        return;
    }
    // The comparison ignores case, so changing only letter case does not mark the segment
    // modified; a segment already modified stays so.
    if (Text().compare(FOldValue, Qt::CaseInsensitive) != 0)
        SetModified(true);
    // Empty to empty is not validated by default, but OnBeforeValidate may change that in either
    // direction.
    bool validate = !Text().isEmpty() || !FOldValue.isEmpty();
    FContainer->BeforeValidate(pos, validate);
    if (validate)
        TKsMaskEdit::ValidateEdit();
    // If validation throws, this point is never reached, so OnValueChanged sees only texts that
    // passed.
    if (Modified()) {
        FContainer->FByUser = true;
        // The guard clears FByUser even when the OnValueChanged handler throws.
        const auto done = qScopeGuard([this] { FContainer->FByUser = false; });
        FContainer->ValueChanged(pos, FOldValue, Text());
    }
}

bool TMaskEditEx::Validate(const QString &AValue, int &APos)
{
    if (!TKsMaskEdit::Validate(AValue, APos))
        return false;
    const int pos = Position();
    // The container check receives the text Mask().ExtractText makes of the value; detached
    // segments pass on the mask check alone.
    if (pos < 0 || FContainer->DoValidate(pos, Mask().ExtractText(AValue)))
        return true;
    // The error position is set to the start of the segment.
    APos = 0;
    return false;
}

// TKsMaskEditContainer

TKsMaskEditContainer::TKsMaskEditContainer(QWidget *AOwner)
    : QFrame(AOwner)
    , FBmp(DOTBMP)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAutoFillBackground(true);
    // The frame itself takes no focus, so focus and Tab go to the segments; the 185-pixel width
    // matches the minimum in sizeHint.
    setFocusPolicy(Qt::NoFocus);
    resize(185, 24);
    ApplyColor();
}

TKsMaskEditContainer::~TKsMaskEditContainer() = default;

void TKsMaskEditContainer::Init(const QStringList &Masks)
{
    // FCount bounds every index check and loop, and FEdits is rebuilt below to the same size.
    FCount = int(Masks.size());
    // The previous segments leave at once but are freed later: Init may run from inside one of
    // their own handlers.
    for (TMaskEditEx *edit : std::as_const(FEdits)) {
        // With FContainer null, Position returns -1, so any handler of an old segment still
        // running acts as a plain edit.
        edit->FContainer = nullptr;
        edit->hide();
        edit->setParent(nullptr);
        edit->deleteLater();
    }
    for (QToolButton *button : std::as_const(FButtons)) {
        button->hide();
        button->setParent(nullptr);
        button->deleteLater();
    }
    FEdits.clear();
    FButtons.clear();
    FCurrentPos = 0;

    QWidget *previous = this;
    for (const QString &mask : Masks) {
        auto *edit = new TMaskEditEx(this);
        edit->setFrame(false);
        edit->SetEditMask(mask);
        auto *button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setIcon(FBmp);
        button->setFocusPolicy(Qt::NoFocus);
        // The button's pressed signal focuses its segment before clicked fires, so the segment
        // already has focus when OnButtonClick runs.
        connect(button, &QToolButton::pressed, edit, [edit] {
            edit->setFocus(Qt::MouseFocusReason);
        });
        connect(button, &QToolButton::clicked, this, [this, button] {
            // The index is looked up at click time, so it stays right as long as the button is in
            // FButtons.
            ButtonClick(int(FButtons.indexOf(button)));
        });
        // The segments follow the container in the tab order of the form, in position order.
        QWidget::setTabOrder(previous, edit);
        previous = edit;
        FEdits.append(edit);
        FButtons.append(button);
        edit->show();
        button->show();
    }
    // New segments start editable, so the row-wide flag and the colour are reset to match.
    FReadOnly = false;
    LayoutSegments();
    ApplyColor();
}

void TKsMaskEditContainer::LayoutSegments()
{
    const QRect client = contentsRect();
    const int buttonHeight = height() - 5;
    // Example: a height of 24 gives buttons 19 high and 17 wide, and each segment then takes its
    // own width plus 2 + 17 + 1.
    const int buttonWidth = buttonHeight - 2;
    int x = client.left() + 1;
    for (int i = 0; i < FEdits.size(); ++i) {
        TMaskEditEx *edit = FEdits[i];
        const int width = fontMetrics().horizontalAdvance(edit->Mask().BlankEditText())
                          + kSegmentPadding;
        edit->setGeometry(x, client.top() + 1, width, client.height() - 2);
        FButtons[i]->setGeometry(x + width + 2, client.top() + 1, buttonWidth, buttonHeight);
        x += width + 2 + buttonWidth + 1;
    }
}

QSize TKsMaskEditContainer::sizeHint() const
{
    QLineEdit bordered;
    bordered.setFont(font());
    // A framed QLineEdit in the same font gives the height of an ordinary one-line edit, which the
    // container matches.
    const int height = bordered.sizeHint().height();
    int right = contentsRect().left() + 1;
    if (!FButtons.isEmpty()) {
        // The buttons' size follows the height, so lay them out for the hinted one.
        const int buttonWidth = height - 5 - 2;
        // The right edge uses the last button's x from the latest layout together with the button
        // width for the hinted height.
        right = FButtons.last()->x() + buttonWidth + 1;
    }
    return {qMax(right + frameWidth(), 185), height};
}

void TKsMaskEditContainer::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    LayoutSegments();
}

void TKsMaskEditContainer::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        LayoutSegments();
}

void TKsMaskEditContainer::ApplyColor()
{
    // The Button colour marks the whole row as read-only; otherwise the Base colour is used.
    setBackgroundRole(FReadOnly ? QPalette::Button : QPalette::Base);
}

void TKsMaskEditContainer::CheckIndex(int Index) const
{
    if (Index < 0 || Index >= FCount)
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
}

void TKsMaskEditContainer::SetText(const QStringList &Values)
{
    // Extra values are ignored; segments with no value keep their text.
    for (int i = 0; i < FCount && i < Values.size(); ++i)
        FEdits[i]->SetText(Values[i]);
}

void TKsMaskEditContainer::GetText(QStringList &Values) const
{
    // Every entry is cleared first, so entries beyond the segment count come back empty.
    for (QString &value : Values)
        value.clear();
    for (int i = 0; i < FCount && i < Values.size(); ++i)
        Values[i] = FEdits[i]->Text();
}

QString TKsMaskEditContainer::GetEditText(int Index) const
{
    CheckIndex(Index);
    return FEdits[Index]->Text();
}

void TKsMaskEditContainer::SetEditText(int Index, const QString &Value)
{
    CheckIndex(Index);
    FEdits[Index]->SetText(Value);
}

void TKsMaskEditContainer::Clear()
{
    for (int i = 0; i < FCount; ++i)
        SetEditText(i, QString());
}

bool TKsMaskEditContainer::IsEmpty() const
{
    // True only when every segment is empty, and also when there are no segments.
    for (const TMaskEditEx *edit : FEdits) {
        if (!edit->Text().isEmpty())
            return false;
    }
    return true;
}

QString TKsMaskEditContainer::DelimitedText() const
{
    QStringList values;
    for (const TMaskEditEx *edit : FEdits)
        values.append(edit->Text());
    // Values are joined without quoting; SetDelimitedText parses with '"' as its quote character.
    return values.join(FDelimiter);
}

void TKsMaskEditContainer::SetDelimitedText(const QString &AValue)
{
    TStringList items;
    items.SetDelimiter(FDelimiter);
    items.SetQuoteChar(u'"');
    items.SetDelimitedText(AValue);
    for (int i = 0; i < FCount && i < items.Count(); ++i)
        FEdits[i]->TKsMaskEdit::SetText(items.Strings(i));
}

void TKsMaskEditContainer::Validate()
{
    for (int i = 0; i < FCount; ++i) {
        // Any exit other than success, whether a throw from Validate or the Exception below,
        // focuses the failing segment.
        auto focusOnFailure = qScopeGuard([this, i] { SelectControl(i); });
        TMaskEditEx *edit = FEdits[i];
        int pos = 0;
        // Validate runs the mask check and then OnValidate for that position; the message names
        // the 0-based index.
        if (!edit->Validate(edit->EditText(), pos))
            throw Exception(
                    QStringLiteral("Значение не найдено в справочнике для позиции %1").arg(i));
        focusOnFailure.dismiss();
    }
}

void TKsMaskEditContainer::SetFocus()
{
    if (FCount > 0)
        FEdits[0]->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

bool TKsMaskEditContainer::GetReadOnlyByPos(int Pos) const
{
    CheckIndex(Pos);
    return FEdits[Pos]->ReadOnly();
}

void TKsMaskEditContainer::SetReadOnlyByPos(int Pos, bool Value)
{
    CheckIndex(Pos);
    TMaskEditEx *edit = FEdits[Pos];
    edit->SetReadOnly(Value);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base,
                     this->palette().color(Value ? QPalette::Button : QPalette::Base));
    edit->setPalette(palette);
    // A read-only segment can still be clicked into (to copy from it) but is left out of Tab.
    edit->setFocusPolicy(Value ? Qt::ClickFocus : Qt::StrongFocus);
    FButtons[Pos]->setEnabled(!Value);
    if (Value) {
        // The row counts as read-only only when every segment is.
        FReadOnly = std::all_of(FEdits.cbegin(), FEdits.cend(), [](const TMaskEditEx *e) {
            return e->ReadOnly();
        });
    } else {
        FReadOnly = false;
    }
    ApplyColor();
}

void TKsMaskEditContainer::SetReadOnly(bool AValue)
{
    if (AValue == FReadOnly)
        return;
    for (int i = 0; i < FCount; ++i)
        SetReadOnlyByPos(i, AValue);
    // Each SetReadOnlyByPos call already updates FReadOnly; assigning it here also covers FCount
    // 0, where the loop never runs.
    FReadOnly = AValue;
    ApplyColor();
}

void TKsMaskEditContainer::SelectControl(int Index)
{
    if (Index >= 0 && Index < FCount)
        FEdits[Index]->setFocus(Qt::OtherFocusReason);
}

void TKsMaskEditContainer::SelectNextControl(int Index)
{
    if (Index < 0 || Index >= FCount)
        return;
    TMaskEditEx *edit = FEdits[Index];
    // Nothing happens unless this segment is its window's focus widget.
    if (edit->window()->focusWidget() != edit)
        return;
    // Follows the focus chain to the first widget in the same window that is tab-focusable,
    // enabled and visible; coming back round to the segment ends the search.
    for (QWidget *next = edit->nextInFocusChain(); next && next != edit;
         next = next->nextInFocusChain()) {
        if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() && next->isVisible()
            && next->window() == edit->window()) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void TKsMaskEditContainer::ReEnterControl(int Index)
{
    if (Index >= 0 && Index < FCount)
        FEdits[Index]->SetMaskState(FEdits[Index]->MaskState() | msReEnter);
}

void TKsMaskEditContainer::SelectNeighbour(int AIndex, bool AForward)
{
    const int step = AForward ? 1 : -1;
    for (int i = AIndex + step; i >= 0 && i < FCount; i += step) {
        TMaskEditEx *edit = FEdits[i];
        // Read-only segments have only ClickFocus, so they are skipped together with disabled
        // ones.
        if (!(edit->focusPolicy() & Qt::TabFocus) || !edit->isEnabled())
            continue;
        edit->setFocus(Qt::OtherFocusReason);
        // If focus did not move, the caret and FCurrentPos stay as they were.
        if (!edit->hasFocus())
            return;
        // Moving forward lands at a segment's start, moving backward at its last editable
        // position.
        edit->SetCursor(AForward ? 0 : edit->Mask().LastEditable());
        FCurrentPos = i;
        return;
    }
    if (AForward)
        FEdits[AIndex]->DoExit();
}

void TKsMaskEditContainer::ButtonClick(int pos)
{
    if (OnButtonClick)
        OnButtonClick(this, pos);
}

void TKsMaskEditContainer::BeforeValidate(int pos, bool &Validate)
{
    if (OnBeforeValidate)
        OnBeforeValidate(this, pos, Validate);
}

void TKsMaskEditContainer::EditChanged(int pos, const QString &NewValue)
{
    if (OnEditChanged)
        OnEditChanged(this, pos, NewValue);
}

void TKsMaskEditContainer::ValueChanged(int pos, const QString &OldValue, const QString &NewValue)
{
    if (OnValueChanged)
        OnValueChanged(this, pos, OldValue, NewValue);
}

bool TKsMaskEditContainer::DoValidate(int pos, const QString &Value)
{
    bool valid = true;
    if (OnValidate)
        OnValidate(this, pos, Value, valid);
    return valid;
}

void TKsMaskEditContainer::KeyDown(int &Key, Qt::KeyboardModifiers Shift)
{
    // FByUser stays true from key down until KeyUp clears it.
    FByUser = true;
    if (OnKeyDown)
        OnKeyDown(this, Key, Shift);
}

void TKsMaskEditContainer::KeyPress(QChar &Key)
{
    if (OnKeyPress)
        OnKeyPress(this, Key);
}

void TKsMaskEditContainer::KeyUp(int &Key, Qt::KeyboardModifiers Shift)
{
    if (OnKeyUp)
        OnKeyUp(this, Key, Shift);
    // An empty current segment is reported on every key release, even when it was already empty.
    if (FCurrentPos >= 0 && FCurrentPos < FCount && FEdits[FCurrentPos]->Text().isEmpty())
        EditChanged(FCurrentPos, QString());
    FByUser = false;
}

void TKsMaskEditContainer::keyPressEvent(QKeyEvent *event)
{
    int key = event->key();
    KeyDown(key, event->modifiers());
    const QString text = event->text();
    // Keys that reach the frame itself use the same callbacks; KeyPress runs only when OnKeyDown
    // left the key and the event carries text.
    if (key != 0 && !text.isEmpty()) {
        QChar typed = text[0];
        KeyPress(typed);
    }
    QFrame::keyPressEvent(event);
}

void TKsMaskEditContainer::keyReleaseEvent(QKeyEvent *event)
{
    int key = event->key();
    KeyUp(key, event->modifiers());
    QFrame::keyReleaseEvent(event);
}
