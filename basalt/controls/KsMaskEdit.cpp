#include "basalt/controls/KsMaskEdit.h"

#include <QScopeGuard>

TKsMaskEdit::TKsMaskEdit(QWidget *AOwner)
    : TMaskEdit(AOwner)
{}

void TKsMaskEdit::ValidateEdit()
{
    FValidating = true;
    const auto done = qScopeGuard([this] { FValidating = false; });
    if (Text().trimmed().isEmpty())
        return;
    bool validate = true;
    if (OnBeforeValidate)
        OnBeforeValidate(this, validate);
    if (validate)
        TMaskEdit::ValidateEdit();
}

void TKsMaskEdit::ValidateError()
{
    MessageBeep();
    throw EDBEditError(
            QStringLiteral("Неверное значение. Нажмите клавишу Escape для отмены ввода"));
}

void TKsMaskEdit::PasteFromClipboard()
{
    FNowPasting = true;
    const auto done = qScopeGuard([this] { FNowPasting = false; });
    TMaskEdit::PasteFromClipboard();
    // A read-only edit took nothing: marking it modified would only make it validate on exit.
    if (!ReadOnly())
        SetModified(true);
}

void TKsMaskEdit::TextChanged()
{
    if (!FNowPasting) {
        TMaskEdit::TextChanged();
        return;
    }
    Change();
    if (!IsMasked())
        return;
    const int start = SelStart();
    const int next = Mask().NextEditable(start);
    if (next >= 0 && next != start)
        SetCursor(next);
}

void TKsMaskEdit::CMEnter()
{
    // Coming back while the text is being checked (a handler of OnBeforeValidate took the focus
    // away) is no new entry: the caret and the text to go back to stay.
    if (FValidating)
        SetMaskState(MaskState() | msReEnter);
    TMaskEdit::CMEnter();
}
