/*
 * A QLineEdit that, when it has an edit mask, takes over typing, deletion, paste, cut, caret
 * movement and input-method text, so the edit text keeps one character per mask position; without
 * a mask, Qt's own editing mostly does the work. keyPressEvent routes a key through KeyDown
 * (navigation and deletion), then KeyPress (typed characters), then the editing shortcuts, and
 * only then QLineEdit. Every text change goes through SetWindowText, which records the caret and
 * modified flag it wants so that WindowTextChanged restores them before TextChanged and OnChange
 * report the change. Focus entry saves the text for Esc, focus exit validates it, and exceptions
 * from either are handed to the application in a queued call.
 */
#include "platform/gui/MaskEdit.h"

#include "platform/gui/Application.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>

#include <exception>

void MessageBeep()
{
    QApplication::beep();
}

namespace {

// The character a key types, as the platform's key-press handlers see it: Ctrl with a letter
// gives the letter's control code (Ctrl+V 22), Backspace, Enter and Esc their codes; keys that
// type nothing (Alt combinations, Delete, function keys) give a null character.
QChar TypedChar(const QKeyEvent *event)
{
    const int key = event->key();
    // Control is tested first, so Ctrl+Backspace or Ctrl+Enter gives a null character rather than
    // the key's code; Ctrl+A gives 1.
    if (event->modifiers() & Qt::ControlModifier) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return QChar(char16_t(key - Qt::Key_A + 1));
        return {};
    }
    if (event->modifiers() & Qt::AltModifier)
        return {};
    switch (key) {
    case Qt::Key_Backspace:
        return QChar(u'\b');
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QChar(u'\r');
    case Qt::Key_Escape:
        return QChar(u'\x1b');
    default:
        break;
    }
    const QString text = event->text();
    // Control characters and DEL in the key text count as typing nothing.
    if (text.isEmpty() || text[0].unicode() < 32 || text[0].unicode() == 127)
        return {};
    return text[0];
}

} // namespace

TCustomMaskEdit::TCustomMaskEdit(QWidget *AOwner)
    : QLineEdit(AOwner)
{
    // textChanged fires for both our own setText and Qt's editing, so WindowTextChanged is the one
    // place every change passes through.
    connect(this, &QLineEdit::textChanged, this, &TCustomMaskEdit::WindowTextChanged);
}

TCustomMaskEdit::~TCustomMaskEdit() = default;

void TCustomMaskEdit::SetEditMask(const QString &AValue)
{
    if (AValue == FMask.EditMask())
        return;
    // The value is read under the old mask before the mask is replaced, then laid over the new
    // positions, so it survives a change of mask.
    const QString value = Text();
    FMask = TEditMask(AValue);
    ApplyMaxLength();
    // A drop would insert raw text; with a mask the text changes only position by position.
    setAcceptDrops(!IsMasked());
    // The reformatted text is the new unmodified starting point, with the caret at 0.
    SetWindowText(FMask.FormatText(value), 0, false);
}

void TCustomMaskEdit::SetEditText(const QString &AValue)
{
    SetWindowText(FMask.Conform(AValue), 0, false);
}

QString TCustomMaskEdit::Text() const
{
    return FMask.ExtractText(text());
}

void TCustomMaskEdit::SetText(const QString &AValue)
{
    SetWindowText(FMask.FormatText(AValue), 0, false);
}

void TCustomMaskEdit::SetMaxLength(int AValue)
{
    FMaxLength = qMax(AValue, 0);
    ApplyMaxLength();
}

void TCustomMaskEdit::ApplyMaxLength()
{
    // 32767 is QLineEdit's default limit; a masked edit ignores FMaxLength because the mask fixes
    // the length, and 0 means no limit.
    constexpr int unlimited = 32767;
    setMaxLength(IsMasked() || FMaxLength == 0 ? unlimited : FMaxLength);
}

int TCustomMaskEdit::SelStart() const
{
    return hasSelectedText() ? selectionStart() : cursorPosition();
}

void TCustomMaskEdit::SetCursor(int APos)
{
    // Clearing the selection first makes the caret the only insertion point; the position is
    // clamped to the text.
    deselect();
    setCursorPosition(qBound(0, APos, int(text().size())));
}

void TCustomMaskEdit::SetWindowText(const QString &AText, int ACaret, bool AModified)
{
    // Only texts set as unmodified become the text that Reset and Esc return to.
    if (!AModified)
        FOldEditText = AText;
    FPendingCaret = ACaret;
    FPendingModified = AModified;
    // TextChanged can call SetWindowText again from inside the textChanged signal; only the
    // outermost call clears the flag, so the nested one does not end it early.
    const bool outer = !FSettingText;
    FSettingText = true;
    // An unchanged text is not set again, so no signal fires; the lines after still apply the
    // caret and modified state.
    if (AText != text())
        setText(AText);
    if (outer)
        FSettingText = false;
    // QLineEdit::setText clears the modified flag and puts the caret at the end, so both are
    // applied again afterwards.
    setModified(AModified);
    SetCursor(ACaret);
}

void TCustomMaskEdit::WindowTextChanged()
{
    // The caret and modified state of a text we set hold before anyone hears of the change.
    if (FSettingText) {
        // The signal is emitted from inside setText, so this restores the caret and modified state
        // before any OnChange handler sees them.
        setModified(FPendingModified);
        SetCursor(FPendingCaret);
    }
    TextChanged();
}

void TCustomMaskEdit::TextChanged()
{
    if (IsMasked()) {
        // An edit made through QLineEdit can break the one-character-per-position layout; Conform
        // pads or cuts it back, keeping the caret and modified state.
        const QString conformed = FMask.Conform(text());
        if (conformed != text()) {
            // The reformatted text raises the change.
            SetWindowText(conformed, cursorPosition(), isModified());
            // The nested SetWindowText emits textChanged again and that call reaches Change, so
            // returning here keeps OnChange from firing twice.
            return;
        }
    }
    Change();
}

void TCustomMaskEdit::Change()
{
    if (OnChange)
        OnChange(this);
}

void TCustomMaskEdit::BlankRange(QString &AText, int AFrom, int ATo) const
{
    // The range is half-open [AFrom, ATo) and bounded by the text; literal positions keep their
    // characters.
    for (int pos = qMax(AFrom, 0); pos < ATo && pos < AText.size(); ++pos) {
        if (FMask.IsEditable(pos))
            AText[pos] = FMask.BlankChar();
    }
}

bool TCustomMaskEdit::Validate(const QString &AValue, int &APos)
{
    APos = FMask.InvalidPosition(AValue);
    return APos < 0;
}

void TCustomMaskEdit::ValidateEdit()
{
    // Only a masked edit changed since entry is checked.
    if (!IsMasked() || !Modified())
        return;
    int pos = 0;
    if (Validate(EditText(), pos))
        return;
    // msReEnter is set before setFocus, so the CMEnter this refocus triggers keeps the text saved
    // on the first entry.
    if (isVisible() && !hasFocus()) {
        FMaskState |= msReEnter;
        setFocus();
    }
    // The caret goes to the bad position before the throw; the exception leaves CMExit, so its
    // CheckCursor and DoExit do not run.
    SetCursor(pos);
    ValidateError();
}

void TCustomMaskEdit::ValidateError()
{
    MessageBeep();
    throw EDBEditError(SMaskEditErr.Load());
}

void TCustomMaskEdit::Reset()
{
    // The caret index is kept and the restored text counts as unmodified.
    if (Modified())
        SetWindowText(FOldEditText, cursorPosition(), false);
}

void TCustomMaskEdit::ClearSelection()
{
    if (!hasSelectedText() || !EditCanModify())
        return;
    // Without a mask, QLineEdit's del removes the characters; with one, the positions are blanked
    // so the length stays the same, and the caret goes to the selection start.
    if (!IsMasked()) {
        del();
        return;
    }
    QString edited = text();
    const int start = SelStart();
    BlankRange(edited, start, start + SelLength());
    SetWindowText(edited, start, true);
}

void TCustomMaskEdit::CutToClipboard()
{
    if (!hasSelectedText())
        return;
    // ClearSelection checks EditCanModify, so in a read-only edit a cut only copies.
    copy();
    ClearSelection();
}

void TCustomMaskEdit::PasteFromClipboard()
{
    if (!EditCanModify())
        return;
    if (!IsMasked()) {
        paste();
        return;
    }
    QString edited = text();
    const int start = SelStart();
    BlankRange(edited, start, start + SelLength());
    int pos = start;
    // Paste overwrites positions; it never shifts them. A literal under pos consumes a matching
    // character; otherwise pos jumps to the next editable position and the character is tried
    // there. Refused characters are skipped without advancing. Example: mask "99-99" with "12-34"
    // or "1234" both fill "12-34" and leave pos at 5.
    for (const QChar c : QGuiApplication::clipboard()->text()) {
        if (pos >= FMask.Length())
            break;
        if (FMask.IsLiteral(pos)) {
            if (c == FMask.Literal(pos)) {
                ++pos;
                continue;
            }
            pos = FMask.NextEditable(pos);
            if (pos < 0)
                break;
        }
        const QChar accepted = FMask.Accept(pos, c);
        if (accepted.isNull())
            continue;
        edited[pos++] = accepted;
    }
    const int next = FMask.NextEditable(pos);
    // The caret goes to the next editable position after the pasted text, or just past the last
    // editable one, as in the 5 of the example above.
    SetWindowText(edited, next >= 0 ? next : qMax(pos, FMask.LastEditable() + 1), true);
}

void TCustomMaskEdit::CheckCursor()
{
    if (!IsMasked() || hasSelectedText())
        return;
    const int cursor = cursorPosition();
    // A caret on a literal or past the end is moved to the next editable position, or just past
    // the last one; with a trailing literal that can mean moving back.
    if (FMask.IsEditable(cursor))
        return;
    const int next = FMask.NextEditable(cursor);
    const int pos = next >= 0 ? next : FMask.LastEditable() + 1;
    if (pos != cursor)
        SetCursor(pos);
}

void TCustomMaskEdit::CharKeys(QChar AKey)
{
    // Control characters never reach here as text; they are Enter, Esc and the editing shortcuts.
    if (AKey.unicode() < 32 || !EditCanModify())
        return;
    QString edited = text();
    const int start = SelStart();
    BlankRange(edited, start, start + SelLength());
    // start < Length() is needed because Kind reports positions past the end as literals.
    if (FMask.IsLiteral(start) && start < FMask.Length() && AKey == FMask.Literal(start)) {
        // Typing the literal under the caret steps over it.
        const int next = FMask.NextEditable(start + 1);
        // Stepping over a literal marks the edit modified only if blanking the selection changed
        // the text.
        SetWindowText(edited, next >= 0 ? next : start + 1, Modified() || edited != text());
        return;
    }
    // A character that does not match a literal goes into the next editable position. When the
    // caret is past the last one, pos is -1 and Accept refuses, so the key only beeps.
    const int pos = FMask.NextEditable(start);
    const QChar accepted = FMask.Accept(pos, AKey);
    if (accepted.isNull()) {
        MessageBeep();
        return;
    }
    edited[pos] = accepted;
    const int next = FMask.NextEditable(pos + 1);
    SetWindowText(edited, next >= 0 ? next : pos + 1, true);
}

void TCustomMaskEdit::DeleteKeys(int AKey)
{
    QString edited = text();
    int caret = SelStart();
    if (hasSelectedText()) {
        BlankRange(edited, caret, caret + SelLength());
    } else {
        // Backspace blanks the nearest editable position before the caret and Delete the one at or
        // after it, and the caret moves there. Example: mask "99-99" with the caret at 3:
        // Backspace blanks position 1 and leaves the caret at 1.
        caret = AKey == Qt::Key_Backspace ? FMask.PrevEditable(caret - 1)
                                          : FMask.NextEditable(caret);
        if (caret < 0)
            return;
        BlankRange(edited, caret, caret + 1);
    }
    SetWindowText(edited, caret, true);
}

void TCustomMaskEdit::ArrowKeys(int AKey)
{
    const int cursor = cursorPosition();
    switch (AKey) {
    case Qt::Key_Left: {
        // With no editable position to the left, the caret stays where it is.
        const int prev = FMask.PrevEditable(cursor - 1);
        SetCursor(prev >= 0 ? prev : cursor);
        break;
    }
    case Qt::Key_Right: {
        const int next = FMask.NextEditable(cursor + 1);
        // Past the last editable position the caret goes just after it, but qMax keeps Right from
        // ever moving it back.
        SetCursor(next >= 0 ? next : qMax(cursor, FMask.LastEditable() + 1));
        break;
    }
    case Qt::Key_Home:
        // With no editable position, FirstEditable is -1 and Home goes to 0; End likewise gives 0.
        SetCursor(qMax(FMask.FirstEditable(), 0));
        break;
    case Qt::Key_End:
        SetCursor(FMask.LastEditable() + 1);
        break;
    default:
        break;
    }
}

void TCustomMaskEdit::KeyDown(int &Key, Qt::KeyboardModifiers Shift)
{
    // The handler runs first, also for unmasked edits, and can set Key to 0 to stop all further
    // handling.
    if (OnKeyDown)
        OnKeyDown(this, Key, Shift);
    if (!IsMasked() || Key == 0 || (Shift & Qt::AltModifier))
        return;
    const bool plain = !(Shift & (Qt::ShiftModifier | Qt::ControlModifier));
    switch (Key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        // With Shift the line edit extends the selection.
        if (plain) {
            ArrowKeys(Key);
            // Key 0 tells keyPressEvent the key has been handled.
            Key = 0;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Up and Down would move the caret out of the mask's rules; they are swallowed.
        Key = 0;
        break;
    case Qt::Key_Delete:
        // Shift+Delete cuts; Ctrl+Delete would delete a word.
        if (!plain)
            break;
        [[fallthrough]];
    case Qt::Key_Backspace:
        if (EditCanModify())
            DeleteKeys(Key);
        // The key is consumed even when the edit cannot be modified, so QLineEdit never deletes.
        Key = 0;
        break;
    default:
        break;
    }
}

void TCustomMaskEdit::KeyPress(QChar &Key)
{
    // The handler may replace Key or clear it to cancel the key.
    if (OnKeyPress)
        OnKeyPress(this, Key);
    if (!IsMasked() || Key.isNull())
        return;
    if (Key == u'\x1b') {
        // Esc on an unchanged text goes on to the form (a dialog closes).
        if (Modified()) {
            Reset();
            // A null Key makes keyPressEvent stop.
            Key = QChar();
        }
        return;
    }
    // Other control characters are the editing shortcuts, Enter and the like.
    if (Key.unicode() < 32)
        return;
    CharKeys(Key);
    // Every printable key is consumed here, even one CharKeys refuses with a beep, so none reaches
    // QLineEdit.
    Key = QChar();
}

void TCustomMaskEdit::KeyUp(int &Key, Qt::KeyboardModifiers Shift)
{
    if (OnKeyUp)
        OnKeyUp(this, Key, Shift);
}

bool TCustomMaskEdit::EditingShortcut(QKeyEvent *event)
{
    // Paste and cut go through our handlers in both modes; they fall back to QLineEdit's paste and
    // del without a mask, after checking EditCanModify.
    if (event->matches(QKeySequence::Paste)) {
        PasteFromClipboard();
        return true;
    }
    if (event->matches(QKeySequence::Cut)) {
        CutToClipboard();
        return true;
    }
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        // A masked text has no undo: Esc goes back to the text on entry.
        if (!IsMasked() && EditCanModify())
            event->matches(QKeySequence::Undo) ? undo() : redo();
        // Undo and redo are consumed even when masked, so QLineEdit's undo cannot restore an old
        // layout.
        return true;
    }
    if (!IsMasked())
        return false;
    // Word and line deletions would shift the positions; a masked edit ignores them.
    for (const QKeySequence::StandardKey key : {QKeySequence::DeleteStartOfWord,
                                                QKeySequence::DeleteEndOfWord,
                                                QKeySequence::DeleteEndOfLine,
                                                QKeySequence::DeleteCompleteLine}) {
        if (event->matches(key))
            return true;
    }
    return false;
}

void TCustomMaskEdit::keyPressEvent(QKeyEvent *event)
{
    // The event is accepted up front; only the final QLineEdit call may change that.
    event->accept();
    int key = event->key();
    KeyDown(key, event->modifiers());
    if (key == 0)
        return;
    // The key's own character is kept, so a handler that substitutes another character can be
    // detected below.
    const QChar typed = TypedChar(event);
    QChar ch = typed;
    if (!ch.isNull()) {
        // Ctrl shortcuts give control codes, such as 22 for Ctrl+V, which KeyPress lets through,
        // so they still reach EditingShortcut.
        KeyPress(ch);
        if (ch.isNull())
            return;
    }
    if (EditingShortcut(event))
        return;
    if (!IsMasked()) {
        // In a read-only unmasked edit, keys that would edit the text go no further.
        const bool edits = ch.unicode() >= 32 || ch == u'\b' || key == Qt::Key_Delete;
        if (edits && !EditCanModify())
            return;
        if (ch != typed && ch.unicode() >= 32) {
            // A handler typed another character in place of the key's.
            insert(QString(ch));
            return;
        }
    }
    // The rest, such as Shift+arrow selection, Tab and unmasked typing, get QLineEdit's handling.
    QLineEdit::keyPressEvent(event);
}

void TCustomMaskEdit::keyReleaseEvent(QKeyEvent *event)
{
    int key = event->key();
    KeyUp(key, event->modifiers());
    // A handler that sets Key to 0 keeps the release from QLineEdit.
    if (key == 0) {
        event->accept();
        return;
    }
    QLineEdit::keyReleaseEvent(event);
}

void TCustomMaskEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // Coming back from another window or a popup is no entry.
    if (FEntered)
        return;
    FEntered = true;
    // An exception must not leave a Qt event handler, so it is caught here and reported later
    // through the message loop.
    try {
        CMEnter();
    } catch (...) {
        ReportException(std::current_exception());
    }
}

void TCustomMaskEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Window deactivation and popups, such as the context menu, are not an exit, so they trigger
    // no validation.
    if (!FEntered || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return;
    // FEntered is cleared before CMExit, so the refocus in ValidateEdit runs CMEnter again as an
    // entry marked msReEnter.
    FEntered = false;
    try {
        CMExit();
    } catch (...) {
        ReportException(std::current_exception());
    }
}

void TCustomMaskEdit::ReportException(std::exception_ptr AException)
{
    // Reported once the focus change is over, as an exception that reached the message loop.
    QMetaObject::invokeMethod(
            qApp,
            [AException] {
                try {
                    std::rethrow_exception(AException);
                } catch (const std::exception &e) {
                    // The exception is rethrown inside the queued call so the application handler
                    // receives it as a std::exception.
                    Application().HandleException(e);
                }
            },
            Qt::QueuedConnection);
}

void TCustomMaskEdit::CMEnter()
{
    if (IsMasked()) {
        // On re-entry after a failed validation, the text from the first entry and the caret on
        // the bad position are kept.
        if (!(FMaskState & msReEnter)) {
            FOldEditText = EditText();
            CheckCursor();
        }
        FMaskState &= ~TMaskedState(msReEnter);
    }
    DoEnter();
}

void TCustomMaskEdit::CMExit()
{
    if (IsMasked()) {
        // When ValidateEdit throws, CheckCursor and DoExit are skipped, so OnExit does not fire
        // for a text that failed.
        ValidateEdit();
        CheckCursor();
    }
    DoExit();
}

void TCustomMaskEdit::DoEnter()
{
    if (OnEnter)
        OnEnter(this);
}

void TCustomMaskEdit::DoExit()
{
    if (OnExit)
        OnExit(this);
}

void TCustomMaskEdit::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

void TCustomMaskEdit::mouseReleaseEvent(QMouseEvent *event)
{
    QLineEdit::mouseReleaseEvent(event);
    // A click that puts the caret on a literal moves it to an editable position; a selection made
    // by dragging is left alone.
    CheckCursor();
}

void TCustomMaskEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    QLineEdit::mouseDoubleClickEvent(event);
    DblClick();
}

void TCustomMaskEdit::RewireMenu(QMenu *AMenu)
{
    for (QAction *action : AMenu->actions()) {
        const QString name = action->objectName();
        const auto rewire = [this, action](void (TCustomMaskEdit::*handler)()) {
            // Every slot on triggered is disconnected, so QLineEdit's own handler does not also
            // run alongside ours.
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, handler);
        };
        // The standard context-menu actions are found by their object names.
        if (name == u"edit-cut")
            rewire(&TCustomMaskEdit::CutToClipboard);
        else if (name == u"edit-paste")
            rewire(&TCustomMaskEdit::PasteFromClipboard);
        else if (name == u"edit-delete")
            rewire(&TCustomMaskEdit::ClearSelection);
        else if ((name == u"edit-undo" || name == u"edit-redo") && IsMasked())
            action->setEnabled(false);
    }
}

void TCustomMaskEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    // popup does not block, so the menu deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    RewireMenu(menu);
    menu->popup(event->globalPos());
}

void TCustomMaskEdit::inputMethodEvent(QInputMethodEvent *event)
{
    if (!IsMasked()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    // Committed text is fed one character at a time through KeyPress, the same path as typing; the
    // preedit text is ignored.
    for (QChar c : event->commitString()) {
        QChar key = c;
        KeyPress(key);
    }
    event->accept();
}
