/*
 * Turns a Windows-style style word into a dialog description and answers it, either through the
 * dialog driver or with a real QMessageBox. MessageBox builds the description through
 * MessageBoxDescription, which takes the button IDs from ButtonSet, the icon from Icon and the
 * captions from the kButtons table. When DialogDriver is active it answers instead of showing
 * anything. Otherwise ShowMessageBox maps each described button back to a Qt button and returns
 * the ID of the one clicked.
 */
#include "platform/gui/MessageBox.h"

#include <QApplication>
#include <QHash>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Each button a message box can have: the name the log shows and the standard button that
// shows it on screen (NoButton: a button of our own with that caption).
struct ButtonKind
{
    // One of the ID constants; Kind looks rows up by it.
    int Id;
    const char *Caption;
    QMessageBox::StandardButton Standard;
    // Used only when Standard is NoButton, to place a button that Qt has no standard button for.
    QMessageBox::ButtonRole Role;
};

const ButtonKind kButtons[] = {
        {IDOK, "OK", QMessageBox::Ok, QMessageBox::AcceptRole},
        {IDCANCEL, "Cancel", QMessageBox::Cancel, QMessageBox::RejectRole},
        {IDABORT, "Abort", QMessageBox::Abort, QMessageBox::RejectRole},
        {IDRETRY, "Retry", QMessageBox::Retry, QMessageBox::AcceptRole},
        {IDIGNORE, "Ignore", QMessageBox::Ignore, QMessageBox::AcceptRole},
        {IDYES, "Yes", QMessageBox::Yes, QMessageBox::YesRole},
        {IDNO, "No", QMessageBox::No, QMessageBox::NoRole},
        {IDTRYAGAIN, "Try Again", QMessageBox::NoButton, QMessageBox::AcceptRole},
        {IDCONTINUE, "Continue", QMessageBox::NoButton, QMessageBox::AcceptRole},
};

// Searches the table linearly. An ID that is not in it reaches Q_UNREACHABLE, so every button
// result handed to ShowMessageBox must be one of the nine IDs above.
const ButtonKind &Kind(int id)
{
    for (const ButtonKind &kind : kButtons) {
        if (kind.Id == id)
            return kind;
    }
    Q_UNREACHABLE();
}

// MB_OK and any unlisted type value (7 to 15) give the single OK button. The list order is the
// left-to-right order that the MB_DEFBUTTONn index counts in.
QList<int> ButtonSet(unsigned flags)
{
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE:
        return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default:
        return {IDOK};
    }
}

TDialogIcon Icon(unsigned flags)
{
    // The icon aliases share values, so for example MB_ICONERROR and MB_ICONSTOP also give Error;
    // 0x50 to 0xF0 give no icon.
    switch (flags & MB_ICONMASK) {
    case MB_ICONHAND:
        return TDialogIcon::Error;
    case MB_ICONQUESTION:
        return TDialogIcon::Question;
    case MB_ICONWARNING:
        return TDialogIcon::Warning;
    case MB_ICONINFORMATION:
        return TDialogIcon::Information;
    default:
        return TDialogIcon::None;
    }
}

QMessageBox::Icon QtIcon(TDialogIcon icon)
{
    switch (icon) {
    case TDialogIcon::Error:
        return QMessageBox::Critical;
    case TDialogIcon::Warning:
        return QMessageBox::Warning;
    case TDialogIcon::Information:
        return QMessageBox::Information;
    case TDialogIcon::Question:
        return QMessageBox::Question;
    case TDialogIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// Esc and the close button give Cancel when there is one, and OK on a box that has only OK.
int EscapeId(const QList<int> &ids)
{
    if (ids.contains(IDCANCEL))
        return IDCANCEL;
    if (ids == QList<int>{IDOK})
        return IDOK;
    // 0 means no escape button, for example for Yes/No or Abort/Retry/Ignore.
    return 0;
}

int ShowMessageBox(const TDialogDescription &description, unsigned flags)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(description.Caption);
    box.setTextFormat(Qt::PlainText);
    // CRLF is turned into LF so that plain text does not show doubled line breaks.
    box.setText(QString(description.Text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    box.setIcon(QtIcon(description.Icon));
    box.setWindowModality(Qt::ApplicationModal);
    // Only these two modifiers have an effect here; MB_TASKMODAL and MB_SETFOREGROUND change
    // nothing.
    if (flags & (MB_TOPMOST | MB_SYSTEMMODAL))
        box.setWindowFlag(Qt::WindowStaysOnTopHint);

    // The IDs are gathered before any button is added, because the escape button must be known
    // while each button is created.
    QList<int> ids;
    for (const TDialogButton &button : description.Buttons)
        ids.append(button.Result);
    const int escapeId = EscapeId(ids);

    QHash<QAbstractButton *, int> idOf;
    for (const TDialogButton &button : description.Buttons) {
        const ButtonKind &kind = Kind(button.Result);
        // Standard buttons show Qt's own caption and ignore the described one; only Try Again and
        // Continue use the description's caption.
        QAbstractButton *widget = kind.Standard != QMessageBox::NoButton
                                          ? box.addButton(kind.Standard)
                                          : box.addButton(button.Caption, kind.Role);
        idOf.insert(widget, button.Result);
        if (button.Result == description.DefaultResult)
            box.setDefaultButton(qobject_cast<QPushButton *>(widget));
        if (button.Result == escapeId)
            box.setEscapeButton(widget);
    }
    box.exec();
    // A box closed without clicking a button has no clickedButton, so the escape ID is returned,
    // which is 0 when there is none.
    return idOf.value(box.clickedButton(), escapeId);
}

} // namespace

TDialogDescription MessageBoxDescription(const QString &text,
                                         const QString &caption,
                                         unsigned flags)
{
    TDialogDescription description;
    description.Caption = caption;
    description.Text = text;
    description.Icon = Icon(flags);
    const QList<int> ids = ButtonSet(flags);
    for (int id : ids)
        description.Buttons.append({QString::fromLatin1(Kind(id).Caption), id});
    // The default index comes from bits 8 to 11, so MB_YESNO | MB_DEFBUTTON2 gives index 1, which
    // is IDNO. MB_OK | MB_DEFBUTTON3 gives index 2, beyond the one-element list, so it falls back
    // to IDOK. ButtonSet never returns an empty list, so first() is always valid.
    const qsizetype defaultIndex = (flags & MB_DEFMASK) >> 8;
    description.DefaultResult = ids.value(defaultIndex, ids.first());
    return description;
}

int MessageBox(const QString &text, const QString &caption, unsigned flags)
{
    const TDialogDescription description = MessageBoxDescription(text, caption, flags);
    if (DialogDriver::Active())
        return DialogDriver::Answer(description);
    return ShowMessageBox(description, flags);
}
