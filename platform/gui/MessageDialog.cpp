/*
 * Builds a fixed-size message dialog with an icon, word-wrapped plain text and a row of buttons
 * taken from a TMsgDlgButtons set. Every size is in dialog units derived from the font's average
 * character. The TMessageForm constructor creates the buttons in table order, picks the default
 * and cancel buttons, measures the text against half the screen width and places each widget by
 * hand. Each button stores its modal result as a property, which Description and reject read back.
 * ShowModal hands the form and its description to DialogDriver::ExecModal.
 */
#include "platform/gui/MessageDialog.h"

#include "platform/gui/Application.h"
#include "platform/gui/MessageBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

TResourceString SMsgDlgWarning("Warning");
TResourceString SMsgDlgError("Error");
TResourceString SMsgDlgInformation("Information");
TResourceString SMsgDlgConfirm("Confirm");
TResourceString SMsgDlgYes("&Yes");
TResourceString SMsgDlgNo("&No");
TResourceString SMsgDlgOK("OK");
TResourceString SMsgDlgCancel("Cancel");
TResourceString SMsgDlgHelp("&Help");
TResourceString SMsgDlgHelpNone("No help available");
TResourceString SMsgDlgHelpHelp("Help");
TResourceString SMsgDlgAbort("&Abort");
TResourceString SMsgDlgRetry("&Retry");
TResourceString SMsgDlgIgnore("&Ignore");
TResourceString SMsgDlgAll("&All");
TResourceString SMsgDlgNoToAll("N&o to All");
TResourceString SMsgDlgYesToAll("Yes to &All");
TResourceString SMsgDlgClose("&Close");
TResourceString SOKButton("OK");
TResourceString SCancelButton("Cancel");
TResourceString SYesButton("&Yes");
TResourceString SNoButton("&No");
TResourceString SHelpButton("&Help");
TResourceString SCloseButton("&Close");
TResourceString SIgnoreButton("&Ignore");
TResourceString SRetryButton("&Retry");
TResourceString SAbortButton("Abort");
TResourceString SAllButton("&All");

namespace {

// Name of the dynamic property that holds each button's modal result; ModalResultOf reads it back.
const char kModalResultProperty[] = "ModalResult";

struct ButtonKind
{
    TMsgDlgButtons Button;
    // Becomes the button's object name.
    const char *Name;
    // Loaded when the form is built, so the caption follows the resource string at that time.
    TResourceString *Caption;
    TModalResult Result;
};

// The help button gives no result: it shows the help and leaves the dialog open.
const ButtonKind kButtons[] = {
        {mbYes, "Yes", &SMsgDlgYes, mrYes},
        {mbNo, "No", &SMsgDlgNo, mrNo},
        {mbOK, "OK", &SMsgDlgOK, mrOk},
        {mbCancel, "Cancel", &SMsgDlgCancel, mrCancel},
        {mbAbort, "Abort", &SMsgDlgAbort, mrAbort},
        {mbRetry, "Retry", &SMsgDlgRetry, mrRetry},
        {mbIgnore, "Ignore", &SMsgDlgIgnore, mrIgnore},
        {mbAll, "All", &SMsgDlgAll, mrAll},
        {mbNoToAll, "NoToAll", &SMsgDlgNoToAll, mrNoToAll},
        {mbYesToAll, "YesToAll", &SMsgDlgYesToAll, mrYesToAll},
        {mbHelp, "Help", &SMsgDlgHelp, mrNone},
        {mbClose, "Close", &SMsgDlgClose, mrClose},
};

QString Title(TMsgDlgType dlgType)
{
    switch (dlgType) {
    case mtWarning:
        return SMsgDlgWarning;
    case mtError:
        return SMsgDlgError;
    case mtInformation:
        return SMsgDlgInformation;
    case mtConfirmation:
        return SMsgDlgConfirm;
    case mtCustom:
        break;
    }
    // mtCustom takes the application's title.
    return Application().Title();
}

// The button that Enter presses when nothing else was chosen, and the one Esc presses.
TMsgDlgButtons DefaultButton(TMsgDlgButtons buttons)
{
    // OK wins over Yes; otherwise the first button in table order is used, so mbAbort | mbRetry
    // gives Abort.
    for (TMsgDlgButtons candidate : {mbOK, mbYes})
        if (buttons & candidate)
            return candidate;
    for (const ButtonKind &kind : kButtons)
        if (buttons & kind.Button)
            return kind.Button;
    // An empty set gives 0, and then no button is made default.
    return 0;
}

TMsgDlgButtons CancelButton(TMsgDlgButtons buttons)
{
    // For example, mbYes | mbNo gives No. mbAbort | mbRetry | mbIgnore gives 0, so reject falls
    // back to mrCancel.
    for (TMsgDlgButtons candidate : {mbCancel, mbNo, mbOK})
        if (buttons & candidate)
            return candidate;
    return 0;
}

} // namespace

QStyle::StandardPixmap DialogPixmapOf(TMsgDlgType AType)
{
    switch (AType) {
    case mtWarning:
        return QStyle::SP_MessageBoxWarning;
    case mtError:
        return QStyle::SP_MessageBoxCritical;
    case mtInformation:
        return QStyle::SP_MessageBoxInformation;
    // Confirmation and custom dialogs both get the question pixmap; a custom dialog hides its
    // image anyway.
    default:
        return QStyle::SP_MessageBoxQuestion;
    }
}

TDialogIcon DialogIconOf(TMsgDlgType AType)
{
    switch (AType) {
    case mtWarning:
        return TDialogIcon::Warning;
    case mtError:
        return TDialogIcon::Error;
    case mtInformation:
        return TDialogIcon::Information;
    case mtConfirmation:
        return TDialogIcon::Question;
    case mtCustom:
        break;
    }
    return TDialogIcon::None;
}

// Computes value*numerator/denominator in 64 bits, rounding halves away from zero, and returns -1
// for a zero denominator. For example, MulDiv(50, 7, 4) gives 350, then (350 + 2) / 4 = 88.
int MulDiv(int value, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    const qint64 product = qint64(value) * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    const qint64 magnitude = (std::abs(product) + std::abs(qint64(denominator)) / 2)
                             / std::abs(qint64(denominator));
    return int(negative ? -magnitude : magnitude);
}

// A horizontal dialog unit is a quarter of the average character width and a vertical one an
// eighth of its height. With cx 7 and cy 16 the margins are 14 and 16, buttons are 88 by 28, and
// button spacing is 7.
TDialogMetrics::TDialogMetrics(const QFont &font)
{
    const QSize aveChar = GetAveCharSize(font);
    cx = aveChar.width();
    cy = aveChar.height();
    HorzMargin = MulDiv(8, cx, 4);
    VertMargin = MulDiv(8, cy, 8);
    HorzSpacing = MulDiv(10, cx, 4);
    VertSpacing = MulDiv(10, cy, 8);
    ButtonHeight = MulDiv(14, cy, 8);
    ButtonSpacing = MulDiv(4, cx, 4);
    ButtonWidth = MulDiv(50, cx, 4);
}

QSize GetAveCharSize(const QFont &font)
{
    QString letters;
    for (char c = 'A'; c <= 'Z'; ++c)
        letters += QLatin1Char(c);
    for (char c = 'a'; c <= 'z'; ++c)
        letters += QLatin1Char(c);
    const QFontMetrics metrics(font);
    // The average width is the integer advance of the 52 letters divided by 52.
    return {metrics.horizontalAdvance(letters) / 52, metrics.height()};
}

TMessageForm::TMessageForm(const QString &msg,
                           TMsgDlgType dlgType,
                           TMsgDlgButtons buttons,
                           QWidget *parent)
    : QDialog(parent)
    , FDlgType(dlgType)
{
    setWindowTitle(Title(dlgType));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    const TDialogMetrics units(font());
    // Starts at 50 dialog units and grows to the widest caption; all buttons share this one width.
    int buttonWidth = units.ButtonWidth;

    const QFontMetrics metrics(font());
    const TMsgDlgButtons defaultButton = DefaultButton(buttons);
    const TMsgDlgButtons cancelButton = CancelButton(buttons);
    // Walking the table rather than the flags fixes the on-screen order whatever order the set was
    // built in.
    for (const ButtonKind &kind : kButtons) {
        if (!(buttons & kind.Button))
            continue;
        auto *button = new QPushButton(kind.Caption->Load(), this);
        button->setObjectName(QString::fromLatin1(kind.Name));
        button->setProperty(kModalResultProperty, kind.Result);
        // autoDefault lets the focused button answer Enter; the chosen default still answers it
        // when no push button has focus.
        button->setAutoDefault(true);
        button->setDefault(kind.Button == defaultButton);
        if (kind.Button == cancelButton)
            FCancelButton = button;
        // The caption is measured without its '&' mnemonic markers, plus 8 pixels of padding.
        buttonWidth = std::max(buttonWidth,
                               metrics.horizontalAdvance(QString(kind.Caption->Load()).remove('&'))
                                       + 8);
        if (kind.Button == mbHelp) {
            // The help button shows a no-help message box and leaves this dialog open.
            connect(button, &QPushButton::clicked, this, [] {
                MessageBox(SMsgDlgHelpNone, SMsgDlgHelpHelp, MB_OK | MB_ICONINFORMATION);
            });
        } else {
            connect(button, &QPushButton::clicked, this, [this, result = kind.Result] {
                done(result);
            });
        }
        FButtons.append(button);
    }

    const QScreen *screen = QApplication::primaryScreen();
    // The text wraps at half the primary screen's width, or at 512 when no screen is found.
    const int screenWidth = screen ? screen->geometry().width() : 1024;
    // A zero height lets boundingRect grow downward to fit every wrapped line.
    const QRect textRect = metrics.boundingRect(QRect(0, 0, screenWidth / 2, 0),
                                                Qt::TextWordWrap | Qt::TextExpandTabs,
                                                msg);
    // The 32-pixel icon column is reserved even when the image is hidden for mtCustom.
    const int iconTextWidth = textRect.width() + units.HorzSpacing + 32;
    const int iconTextHeight = std::max(textRect.height(), 32);
    const int n = int(FButtons.size());
    // For example, 3 buttons 88 wide with spacing 7 give 3*88 + 2*7 = 278.
    const int buttonGroupWidth = n > 0 ? n * buttonWidth + (n - 1) * units.ButtonSpacing : 0;
    const int clientWidth = std::max(iconTextWidth, buttonGroupWidth) + 2 * units.HorzMargin;
    const int clientHeight = iconTextHeight + units.ButtonHeight + units.VertSpacing
                             + 2 * units.VertMargin;
    setFixedSize(clientWidth, clientHeight);

    auto *image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image"));
    image->setPixmap(style()->standardIcon(DialogPixmapOf(dlgType)).pixmap(32, 32));
    image->setGeometry(units.HorzMargin, units.VertMargin, 32, 32);
    image->setVisible(dlgType != mtCustom);

    FMessage = new QLabel(msg, this);
    FMessage->setObjectName(QStringLiteral("Message"));
    FMessage->setTextFormat(Qt::PlainText);
    FMessage->setWordWrap(true);
    FMessage->setGeometry(units.HorzMargin + 32 + units.HorzSpacing,
                          units.VertMargin,
                          textRect.width(),
                          textRect.height());

    // Centres the button row; when the text is wider, x is the half of the leftover width.
    int x = (clientWidth - buttonGroupWidth) / 2;
    // The row sits under whichever is taller, the icon or the text.
    const int y = iconTextHeight + units.VertMargin + units.VertSpacing;
    for (QPushButton *button : std::as_const(FButtons)) {
        button->setGeometry(x, y, buttonWidth, units.ButtonHeight);
        x += buttonWidth + units.ButtonSpacing;
    }
}

TModalResult TMessageForm::ModalResultOf(const QPushButton *button)
{
    // A button without the property gives 0.
    return button->property(kModalResultProperty).toInt();
}

TDialogDescription TMessageForm::Description() const
{
    TDialogDescription description;
    description.Caption = windowTitle();
    description.Text = FMessage->text();
    description.Icon = DialogIconOf(FDlgType);
    // The help button is listed with mrNone as its result. DefaultResult keeps its initial value
    // when no button is default.
    for (const QPushButton *button : FButtons) {
        description.Buttons.append({button->text(), ModalResultOf(button)});
        if (button->isDefault())
            description.DefaultResult = ModalResultOf(button);
    }
    return description;
}

TModalResult TMessageForm::ShowModal()
{
    return DialogDriver::ExecModal(*this, Description());
}

void TMessageForm::reject()
{
    // Esc and the close box answer as the cancel button would; without one the dialog is cancelled.
    done(FCancelButton ? ModalResultOf(FCancelButton) : mrCancel);
}

// The caller owns the form through the unique_ptr; its parent is the active window, which may be
// null.
std::unique_ptr<TMessageForm> CreateMessageDialog(const QString &msg,
                                                  TMsgDlgType dlgType,
                                                  TMsgDlgButtons buttons)
{
    return std::make_unique<TMessageForm>(msg, dlgType, buttons, QApplication::activeWindow());
}
