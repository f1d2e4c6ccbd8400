/*
 * Builds and runs a modal message dialog. It has a top strip with an icon and a read-only message
 * memo sized to its text. Other types get a row of buttons chosen by bit flags; an error instead
 * gets an OK button and a toggle that reveals a details memo. ShowDlg sets the type, message,
 * details and buttons, then Init lays the parts out: buttons first, because the message width
 * depends on their row; then the message; then the details height at the resulting width. Execute
 * then passes a description of the dialog to DialogDriver, and a zero-delay timer fixes the final
 * size once Qt has laid the window out.
 */
#include "updater/server/Msg_Dlg.h"

#include "platform/core/Exception.h"
#include "platform/core/ResourceString.h"
#include "platform/gui/Application.h"
#include "platform/xml/XMLDom.h"
#include "updater/server/NError.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

const TResourceString SError("Ошибка");
const TResourceString SShowInfo(">>");
const TResourceString SHideInfo("<<");

// One entry per button flag: a bit's position in FBtns indexes ButtonKinds and gives that button's
// caption and the result it returns.
struct TButtonKind
{
    const char16_t *Caption;
    TModalResult Result;
};

// The caption of mbOK is a Cyrillic "О" followed by a Latin "K", as the users know it.
constexpr std::array<TButtonKind, MsgDlgButtonCount> ButtonKinds{{
        {u"Да", mrYes},
        {u"Нет", mrCancel},
        {u"\u041EK", mrOk},
        {u"Нет", mrCancel},
        {u"Отмена", mrAbort},
        {u"Повторить", mrRetry},
        {u"Игнорировать", mrIgnore},
        {u"Все", mrAll},
        {u"Нет для всех", mrNoToAll},
        {u"Да для всех", mrYesToAll},
        {u"", mrNone},
        {u"Закрыть", mrClose},
}};

// Only the buttons at bits 0 and 2 can become the default, and only the first of them present
// does: with both flags set, bit 0's button is the default.
bool IsDefaultBit(int ABit)
{
    return ABit == 0 || ABit == 2;
}

// Line feeds without a carriage return become CR LF, as the memo shows them.
QString ToCrLf(const QString &AText)
{
    // A lone LF gets a CR in front of it, and existing CR LF pairs stay as they are: "a\nb\r\nc"
    // becomes "a\r\nb\r\nc".
    QString result;
    result.reserve(AText.size());
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (AText[i] == u'\n' && (i == 0 || AText[i - 1] != u'\r'))
            result += u'\r';
        result += AText[i];
    }
    return result;
}

// The memos can shrink to 1x1, so their sizes come from the layout code rather than from their
// content.
QPlainTextEdit *NewMemo(QWidget *AParent, const QString &AName)
{
    auto *memo = new QPlainTextEdit(AParent);
    memo->setObjectName(AName);
    memo->setReadOnly(true);
    // Selectable with the mouse only: no text caret is ever shown.
    memo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    memo->setMinimumSize(1, 1);
    return memo;
}

QWidget *NewPanel(QWidget *AParent, const QString &AName)
{
    auto *panel = new QWidget(AParent);
    panel->setObjectName(AName);
    return panel;
}

} // namespace

// Builds only the widget tree; Init decides later which parts are visible and how large they are.
TMsgDlg::TMsgDlg(QWidget *AParent)
    : QDialog(AParent)
{
    setObjectName(QStringLiteral("MsgDlg"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    pnlTop = NewPanel(this, QStringLiteral("pnlTop"));
    pnlIcon = NewPanel(pnlTop, QStringLiteral("pnlIcon"));
    imgIcon = new QLabel(pnlIcon);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    // The message memo blends into the window: no frame, the window's background and no scroll
    // bars, until LayoutMessage turns the vertical bar on for a long text.
    memMsg = NewMemo(pnlTop, QStringLiteral("memMsg"));
    memMsg->setFrameShape(QFrame::NoFrame);
    memMsg->setBackgroundRole(QPalette::Window);
    memMsg->viewport()->setBackgroundRole(QPalette::Window);
    memMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memMsg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pnlInfoBtns = NewPanel(pnlTop, QStringLiteral("pnlInfoBtns"));
    btnOk = new QPushButton(QStringLiteral("OK"), pnlInfoBtns);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnInfo = new QPushButton(SShowInfo.Load(), pnlInfoBtns);
    btnInfo->setObjectName(QStringLiteral("btnInfo"));
    pnlButtons = NewPanel(this, QStringLiteral("pnlButtons"));
    pnlInfo = NewPanel(this, QStringLiteral("pnlInfo"));
    memInfo = NewMemo(pnlInfo, QStringLiteral("memInfo"));
    memInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto *msgPanel = NewPanel(pnlTop, QStringLiteral("pnlMsg"));
    auto *msgLayout = new QVBoxLayout(msgPanel);
    msgLayout->setContentsMargins(0, 0, 0, 0);
    msgLayout->addWidget(memMsg);

    auto *infoBtnsLayout = new QVBoxLayout(pnlInfoBtns);
    infoBtnsLayout->setContentsMargins(4, 4, 6, 4);
    infoBtnsLayout->setSpacing(4);
    infoBtnsLayout->addWidget(btnOk);
    infoBtnsLayout->addWidget(btnInfo);
    infoBtnsLayout->addStretch();

    auto *topLayout = new QHBoxLayout(pnlTop);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    topLayout->addWidget(pnlIcon);
    topLayout->addWidget(msgPanel, 1);
    topLayout->addWidget(pnlInfoBtns);

    auto *infoLayout = new QVBoxLayout(pnlInfo);
    infoLayout->addWidget(memInfo);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlTop);
    layout->addWidget(pnlButtons);
    layout->addWidget(pnlInfo, 1);
    layout->addStretch(0);

    // OK closes the dialog with mrOk; the info button toggles the details panel.
    connect(btnOk, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(btnInfo, &QPushButton::clicked, this, [this] {
        if (InfoShown())
            HideInfo();
        else
            ShowInfo();
    });
    // The Copy shortcut, anywhere in the window, copies the message and details rather than a
    // selection in a memo.
    auto *actCopyInfo = new QAction(this);
    actCopyInfo->setObjectName(QStringLiteral("actCopyInfo"));
    actCopyInfo->setShortcut(QKeySequence::Copy);
    actCopyInfo->setShortcutContext(Qt::WindowShortcut);
    connect(actCopyInfo, &QAction::triggered, this, &TMsgDlg::CopyInfo);
    addAction(actCopyInfo);
}

// Integer scaling from 120 dpi: at 96 dpi, Scaled(75) is 75 * 96 / 120 = 60.
int TMsgDlg::Scaled(int APixels) const
{
    // The sizes were chosen on a 120 dpi screen.
    return APixels * logicalDpiX() / 120;
}

// Reads FDlgType, FBtns, FMsg and FInfo, so it must run after the setters and before Execute.
void TMsgDlg::Init()
{
    const bool error = FDlgType == mtError;
    setFont(QGuiApplication::font());
    memMsg->setFont(font());
    memInfo->setFont(font());

    // An error shows the OK/info column and makes OK the default; other types show the button row
    // only when at least one flag is set.
    pnlInfo->setVisible(false);
    pnlInfoBtns->setVisible(error);
    pnlInfoBtns->setFixedWidth(Scaled(75));
    btnOk->setDefault(error);
    pnlButtons->setVisible(FBtns != 0 && !error);
    pnlIcon->setFixedWidth(Scaled(42));
    memMsg->document()->setDocumentMargin(Scaled(4));
    memInfo->document()->setDocumentMargin(Scaled(6));

    // LayoutButtons comes first because LayoutMessage reads the button row's width. LayoutInfo
    // comes last because it wraps the details at the dialog width LayoutMessage sets.
    if (pnlButtons->isVisibleTo(this))
        LayoutButtons();
    LayoutMessage();
    LayoutInfo();
    btnInfo->setEnabled(!FInfo.isEmpty());

    if (FDlgType != mtCustom) {
        const int size = 32;
        imgIcon->setPixmap(style()->standardIcon(DialogPixmapOf(FDlgType)).pixmap(size, size));
        // Centres the 32-pixel icon in its column, 5 pixels to the right, and vertically in the
        // top strip whose height LayoutMessage fixed.
        imgIcon->setGeometry((pnlIcon->width() - size) / 2 + 5,
                             (pnlTop->height() - size) / 2,
                             size,
                             size);
    }
    setWindowTitle(Application().Title());
    UpdateClientHeight();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The final height and the error constraints need the layout of the shown window.
    QTimer::singleShot(0, this, &TMsgDlg::AfterFirstLayout);
}

// Adds the flagged buttons in bit order, centred between two stretches, and installs the button
// panel's layout.
void TMsgDlg::LayoutButtons()
{
    const QFontMetrics metrics(font());
    // Never lower than the font needs, whatever the screen's resolution.
    const int height = std::max(Scaled(27) - Scaled(8), metrics.height() + 8);
    pnlButtons->setFixedHeight(height + Scaled(8));
    auto *row = new QHBoxLayout(pnlButtons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Scaled(10));
    row->addStretch(1);
    for (int bit = 0; bit < MsgDlgButtonCount; ++bit) {
        if (!(FBtns & (1u << bit)))
            continue;
        const TButtonKind &kind = ButtonKinds[bit];
        const QString caption = QString::fromUtf16(kind.Caption);
        auto *button = new QPushButton(caption, pnlButtons);
        button->setObjectName(QStringLiteral("btn%1").arg(bit));
        button->setProperty("modalResult", kind.Result);
        // At least Scaled(70) wide; a longer caption gets its width plus Scaled(10) + 8.
        button->setFixedSize(std::max(Scaled(70),
                                      metrics.horizontalAdvance(caption) + Scaled(10) + 8),
                             height);
        // Without auto-default, only the single button chosen below responds to Enter.
        button->setAutoDefault(false);
        if (IsDefaultBit(bit) && std::none_of(FButtons.cbegin(), FButtons.cend(), [](auto *b) {
                return b->isDefault();
            }))
            button->setDefault(true);
        // A button whose result is mrNone gets no click handler and does not close the dialog.
        if (kind.Result != mrNone)
            connect(button, &QPushButton::clicked, this, [this, result = kind.Result] {
                done(result);
            });
        row->addWidget(button);
        FButtons.append(button);
    }
    row->addStretch(1);
}

void TMsgDlg::LayoutMessage()
{
    // Trims the text, puts SError in place of an empty error message, and adds a full stop unless
    // the text ends in '.', '!' or '?': "Saved" becomes "Saved.".
    FMsg = FMsg.trimmed();
    if (FMsg.isEmpty() && FDlgType == mtError)
        FMsg = SError.Load();
    if (!FMsg.isEmpty() && !FMsg.endsWith(u'.') && !FMsg.endsWith(u'!') && !FMsg.endsWith(u'?'))
        FMsg += u'.';
    memMsg->setPlainText(FMsg);

    // Without a screen, a 1024x768 area is assumed.
    const QRect work = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    const QFontMetrics metrics(memMsg->font());
    const int margins = 2 * Scaled(4) + 6; // the document margins and the layout's rounding
    const int nonMemoWidth = Scaled(42) + (FDlgType == mtError ? Scaled(75) : 0);
    const int buttonsWidth = pnlButtons->isVisibleTo(this)
                                     ? pnlButtons->layout()->sizeHint().width() + 2 * Scaled(10)
                                     : 0;
    // Half the screen width, less the icon column and, for an error, the button column: on a
    // 1920-wide area at 120 dpi an error gets 960 - (42 + 75) = 843 pixels.
    const int maxTextWidth = work.width() / 2 - nonMemoWidth;
    // Room for the icon and, for an error, for the two buttons beside the text.
    int topHeight = std::max(Scaled(60), 32 + Scaled(8));
    if (FDlgType == mtError)
        topHeight = std::max(topHeight, pnlInfoBtns->layout()->minimumSize().height());
    int clientWidth = 0;
    int topMargin = 0;

    // Measured unwrapped inside a rectangle far larger than the screen, so nothing is clipped;
    // line breaks in the text still add to the height.
    const QRect line = metrics.boundingRect(QRect(0, 0, work.width() * 4, work.height() * 4),
                                            Qt::AlignLeft,
                                            FMsg);
    // A text counts as short only if it is narrower than the limit and, with margins, lower than
    // the top strip.
    if (line.width() < maxTextWidth && line.height() + margins < topHeight) {
        // A short text: the dialog fits it, centred both ways.
        clientWidth = nonMemoWidth + line.width() + margins;
        QTextOption option = memMsg->document()->defaultTextOption();
        option.setAlignment(Qt::AlignHCenter);
        memMsg->document()->setDefaultTextOption(option);
        topMargin = (topHeight - line.height() - margins) / 2;
    } else {
        // Otherwise the text wraps at the limit. If it is taller than a third of the screen, it is
        // cut to that height with a vertical scroll bar, and the bar's width is added so the
        // wrapped lines still fit.
        QRect wrapped = metrics.boundingRect(QRect(0, 0, maxTextWidth, work.height() * 4),
                                             Qt::TextWordWrap,
                                             FMsg);
        const int maxHeight = work.height() / 3;
        int textWidth = wrapped.width();
        if (wrapped.height() > maxHeight) {
            wrapped.setHeight(maxHeight);
            memMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            textWidth += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        }
        clientWidth = textWidth + margins + nonMemoWidth + Scaled(10);
        topHeight = std::max(topHeight, wrapped.height() + margins);
    }
    // The buttons are never clipped by a short message.
    clientWidth = std::max(clientWidth, buttonsWidth);
    pnlTop->setFixedHeight(topHeight);
    // topMargin is non-zero only for a short text and pushes the memo down to centre it
    // vertically.
    memMsg->parentWidget()->layout()->setContentsMargins(0, topMargin, 0, 0);
    resize(clientWidth, height());
}

// Only computes FInfoHeight; the details panel stays hidden until ShowInfo.
void TMsgDlg::LayoutInfo()
{
    if (FInfo.isEmpty())
        return;
    memInfo->setPlainText(FInfo);
    const QRect work = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    const int margins = 2 * Scaled(6) + 2 * memInfo->frameWidth();
    // Wraps at the dialog's current width less document margins, frame and scroll bar, never below
    // 1. The resulting height is capped at a third of the screen.
    const int wrapWidth = std::max(1,
                                   width() - margins
                                           - style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    const QRect text = QFontMetrics(memInfo->font())
                               .boundingRect(QRect(0, 0, wrapWidth, work.height() * 4),
                                             Qt::TextWordWrap,
                                             FInfo);
    const QMargins panel = pnlInfo->layout()->contentsMargins();
    FInfoHeight = std::min(text.height() + margins + panel.top() + panel.bottom() + Scaled(10),
                           work.height() / 3);
}

// Adds up the fixed heights of the visible parts: the top strip, the button row, and FInfoHeight
// when the details are shown.
void TMsgDlg::UpdateClientHeight()
{
    int height = pnlTop->minimumHeight();
    if (pnlButtons->isVisibleTo(this))
        height += pnlButtons->minimumHeight();
    if (pnlInfo->isVisibleTo(this))
        height += FInfoHeight;
    resize(width(), height);
}

// Runs once the window has been laid out. A non-error dialog then gets a fixed size; an error
// dialog keeps its first width as its minimum.
void TMsgDlg::AfterFirstLayout()
{
    UpdateClientHeight();
    FInitWidth = width();
    if (FDlgType == mtError)
        ApplyErrorConstraints();
    else
        setFixedSize(size());
}

void TMsgDlg::ApplyErrorConstraints()
{
    if (FDlgType != mtError)
        return;
    setMinimumWidth(FInitWidth);
    setMaximumWidth(QWIDGETSIZE_MAX);
    // With details shown, the height may grow and may shrink to the top strip plus half the
    // details height, capped at Scaled(100). With details hidden, the height is pinned and only
    // the width may grow.
    if (InfoShown()) {
        setMaximumHeight(QWIDGETSIZE_MAX);
        setMinimumHeight(std::min(FInfoHeight / 2, Scaled(100)) + pnlTop->height());
    } else {
        setMinimumHeight(height());
        setMaximumHeight(height());
    }
}

void TMsgDlg::ShowInfo()
{
    pnlInfo->setVisible(true);
    btnInfo->setText(SHideInfo.Load());
    // Clears the constraints first, so the previous pinned height does not clamp the resize in
    // UpdateClientHeight; ApplyErrorConstraints then sets them again for the new state.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    UpdateClientHeight();
    ApplyErrorConstraints();
}

void TMsgDlg::HideInfo()
{
    pnlInfo->setVisible(false);
    btnInfo->setText(SShowInfo.Load());
    // The same steps as ShowInfo, leaving the dialog at its pinned height again.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    UpdateClientHeight();
    ApplyErrorConstraints();
}

bool TMsgDlg::InfoShown() const
{
    return pnlInfo->isVisibleTo(this);
}

void TMsgDlg::CopyInfo()
{
    // The message and details are separated by CR LF; trimming drops that trailing CR LF when
    // there are no details.
    QApplication::clipboard()->setText((FMsg + QStringLiteral("\r\n") + FInfo).trimmed());
}

// The result of Escape and of closing the window: the Abort entry's result when the mbAbort flag
// is set, otherwise mrCancel.
TModalResult TMsgDlg::CancelResult() const
{
    if (FBtns & mbAbort)
        return ButtonKinds[4].Result;
    return mrCancel;
}

void TMsgDlg::reject()
{
    done(CancelResult());
}

// Gives DialogDriver the caption, text, icon, buttons with their results, the default result and,
// under "details", the details text. An error lists only OK and defaults to it. Otherwise the
// default button's result wins, or CancelResult when no button is default.
TDialogDescription TMsgDlg::Description() const
{
    TDialogDescription description;
    description.Caption = windowTitle();
    description.Text = FMsg;
    description.Icon = DialogIconOf(FDlgType);
    description.DefaultResult = CancelResult();
    if (FDlgType == mtError) {
        description.Buttons.append({btnOk->text(), mrOk});
        description.DefaultResult = mrOk;
    } else {
        for (const QPushButton *button : FButtons) {
            const TModalResult result = button->property("modalResult").toInt();
            description.Buttons.append({button->text(), result});
            if (button->isDefault())
                description.DefaultResult = result;
        }
    }
    description.Extra.insert(QStringLiteral("details"), FInfo);
    return description;
}

TModalResult TMsgDlg::Execute()
{
    // Beeps only when no driver is active and the type is not custom.
    if (!DialogDriver::Active()) {
        if (FDlgType != mtCustom)
            QApplication::beep();
    }
    return DialogDriver::ExecModal(*this, Description());
}

TModalResult TMsgDlg::ShowDlg(TMsgDlgType AType,
                              QWidget *AParent,
                              const QString &AMsg,
                              const QString &AInfo,
                              TMsgDlgButtons ABtns)
{
    // Each call builds a new dialog on the stack, and the setters run before Init reads their
    // values.
    TMsgDlg dialog(AParent);
    dialog.SetDlgType(AType);
    dialog.SetDlgMessage(AMsg);
    dialog.SetInfo(AInfo);
    dialog.SetDlgBtns(ABtns);
    dialog.Init();
    return dialog.Execute();
}

TModalResult TMsgDlg::ShowWarning(QWidget *AParent, const QString &AMsg, TMsgDlgButtons ABtns)
{
    return ShowDlg(mtWarning, AParent, AMsg, QString(), ABtns);
}

TModalResult TMsgDlg::ShowInformation(QWidget *AParent, const QString &AMsg, TMsgDlgButtons ABtns)
{
    return ShowDlg(mtInformation, AParent, AMsg, QString(), ABtns);
}

TModalResult TMsgDlg::ShowConfirmation(QWidget *AParent, const QString &AMsg, TMsgDlgButtons ABtns)
{
    return ShowDlg(mtConfirmation, AParent, AMsg, QString(), ABtns);
}

void TMsgDlg::ShowException(QWidget *AParent, const std::exception &AException)
{
    // The message comes from Exception::Message when available, otherwise from what(). An ENError
    // then replaces it with its own message and details.
    const auto *exception = dynamic_cast<const Exception *>(&AException);
    QString message = exception ? exception->Message() : QString::fromLocal8Bit(AException.what());
    QString details;
    if (const auto *error = dynamic_cast<const ENError *>(&AException)) {
        message = error->Msg();
        details = error->Info();
    } else if (dynamic_cast<const EOleError *>(&AException)) {
        // A server error that came through the COM transport carries its error document.
        const IXMLDOMDocument document = IXMLDOMDocument::Create();
        // A message that does not parse as XML is shown as it is. If it parses, the first MESSAGE
        // and ALTERMSG elements become the message and details; a missing MESSAGE leaves an empty
        // message, which LayoutMessage replaces with SError.
        if (document.loadXML(message) && document.documentElement()) {
            const IXMLDOMNodeList messages = document.getElementsByTagName(
                    QStringLiteral("MESSAGE"));
            const IXMLDOMNodeList alterMessages = document.getElementsByTagName(
                    QStringLiteral("ALTERMSG"));
            message = messages.length() > 0 ? messages.item(0).text() : QString();
            details = alterMessages.length() > 0 ? alterMessages.item(0).text() : QString();
        }
    }
    // Both texts get CR LF line ends, and the error type shows its own OK button, so no button
    // flags are passed.
    ShowDlg(mtError, AParent, ToCrLf(message), ToCrLf(details), 0);
}
