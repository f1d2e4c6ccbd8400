/*
 * Builds and runs the library's message dialog. CreateKsMessageDialog takes the platform's
 * standard dialog and gives it the application title when that is not empty. It sets the help
 * context and makes the button whose modal result equals DefaultResult the default and focused
 * one. It replaces each button's text with KsButtonCaption's caption, then hands the dialog to
 * RecentreButtons. The captions must be set before that call, because the common button width is
 * measured from the new texts. MessageDlg runs the built dialog modally, ConfirmationDlg forwards
 * to it, and ConfirmationFmtDlg formats the message first.
 */
#include "basalt/controls/KsDialog.h"

#include "platform/core/Conversions.h"
#include "platform/gui/Application.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

namespace {

// Pairs a modal result with its UTF-8 caption; KsButtonCaption scans kCaptions in order and takes
// the first match.
struct CaptionEntry
{
    TModalResult Result;
    const char *Caption;
};

// Every result missing here (the help button's 0 among them) shows the help caption. A Close
// button is captioned like the standard dialogs' Close.
const CaptionEntry kCaptions[] = {
        {mrYes, "&Да"},
        {mrNo, "&Нет"},
        {mrOk, "&OK"},
        {mrCancel, "&Отмена"},
        {mrAbort, "&Прервать"},
        {mrRetry, "&Повторить"},
        {mrIgnore, "&Игнорировать"},
        {mrAll, "&Для всех"},
        {mrNoToAll, "&Нет для всех"},
        {mrYesToAll, "&Да для всех"},
        {mrClose, "&Закрыть"},
};

const char kHelpCaption[] = "&Помощь";

// Lays the buttons out in one row at a common width wide enough for every caption, keeping the
// gap the dialog had between them, centred in the dialog; a row wider than the dialog widens it.
void RecentreButtons(TMessageForm &dialog)
{
    const QList<QPushButton *> &buttons = dialog.Buttons();
    if (buttons.isEmpty())
        return;
    const QFontMetrics metrics(dialog.font());
    // Starting from the first button's current width means the common width never drops below it,
    // even when every caption measures shorter.
    int width = buttons.first()->width();
    for (const QPushButton *button : buttons)
        width = std::max(width,
                         metrics.horizontalAdvance(QString(button->text()).remove('&')) + 16);
    // The gap is read from the first two buttons' positions as the standard dialog placed them; a
    // single button needs no gap.
    const int gap = buttons.size() > 1 ? buttons[1]->x() - buttons[0]->x() - buttons[0]->width()
                                       : 0;
    const int count = int(buttons.size());
    // Example: three buttons 75 wide with a 6-pixel gap give 3 * 75 + 2 * 6 = 237.
    const int rowWidth = count * width + (count - 1) * gap;
    int left = (dialog.width() - rowWidth) / 2;
    if (left < 0) {
        // A negative left means the row overflows by 2 * -left, so the dialog grows by that plus
        // 16, leaving 8 pixels on each side. Example: dialog 200, row 240, left -20, new width 200
        // + 40 + 16 = 256, and the row then spans 8 to 248.
        dialog.setFixedWidth(dialog.width() + 2 * -left + 16);
        left = 8;
    }
    for (QPushButton *button : buttons) {
        // Only x and width change; each button keeps its own y and height.
        button->setGeometry(left, button->y(), width, button->height());
        left += width + gap;
    }
}

} // namespace

QString KsButtonCaption(TModalResult result)
{
    for (const CaptionEntry &entry : kCaptions)
        if (entry.Result == result)
            return QString::fromUtf8(entry.Caption);
    // Any result not found in kCaptions, including values outside the enumeration, falls through
    // to the help caption.
    return QString::fromUtf8(kHelpCaption);
}

std::unique_ptr<TMessageForm> CreateKsMessageDialog(const QString &Msg,
                                                    TMsgDlgType DlgType,
                                                    TMsgDlgButtons Buttons,
                                                    int HelpCtx,
                                                    TModalResult DefaultResult)
{
    std::unique_ptr<TMessageForm> dialog = CreateMessageDialog(Msg, DlgType, Buttons);
    const QString title = Application().Title();
    if (!title.isEmpty())
        dialog->setWindowTitle(title);
    dialog->SetHelpContext(HelpCtx);
    for (QPushButton *button : dialog->Buttons()) {
        const TModalResult result = TMessageForm::ModalResultOf(button);
        // Every button is set explicitly, so at most the buttons matching DefaultResult end up
        // default; when none matches, no button is default or focused.
        button->setDefault(result == DefaultResult);
        if (result == DefaultResult)
            button->setFocus();
        button->setText(KsButtonCaption(result));
    }
    RecentreButtons(*dialog);
    return dialog;
}

int MessageDlg(const QString &Msg,
               TMsgDlgType DlgType,
               TMsgDlgButtons Buttons,
               int HelpCtx,
               TModalResult DefaultResult)
{
    // The temporary unique_ptr frees the dialog at the end of this expression, once ShowModal has
    // returned its result.
    return CreateKsMessageDialog(Msg, DlgType, Buttons, HelpCtx, DefaultResult)->ShowModal();
}

int ConfirmationDlg(const QString &Msg,
                    TMsgDlgType DlgType,
                    TMsgDlgButtons Buttons,
                    int HelpCtx,
                    TModalResult DefaultResult)
{
    return MessageDlg(Msg, DlgType, Buttons, HelpCtx, DefaultResult);
}

int ConfirmationFmtDlg(const QString &Msg,
                       std::initializer_list<Variant> Args,
                       TMsgDlgType DlgType,
                       TMsgDlgButtons Buttons,
                       int HelpCtx,
                       TModalResult DefaultResult)
{
    // The message is formatted before any dialog is created, so a failing format shows nothing.
    return ConfirmationDlg(Format(Msg, Args), DlgType, Buttons, HelpCtx, DefaultResult);
}
