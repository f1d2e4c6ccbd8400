/*
 * Shows one or more failed operations, each as a row in a tree whose icon follows bit 0 of its
 * flags. Optional tabs hold the details text and the raw server reply, and the dialog can ask
 * whether to ignore the errors. Build it, call Init once, then Execute; the ShowDlg forms do all
 * three. Init fills the tree from the reply's ERROR-LIST or from the single message. It also keeps
 * each row's original text and flags in item roles, which ErrorLines, ErrorFlags, CopyInfo and
 * Description read back. Collapse and Expand switch between the bare error list and the tabs, and
 * SwitchState remembers a height for each state.
 */
#include "updater/server/NErrorDlg_Form.h"

#include "basalt/utils/NSysUtils.h"
#include "basalt/utils/NXMLUtils.h"
#include "platform/core/Conversions.h"
#include "platform/core/ResourceString.h"
#include "platform/gui/Application.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const TResourceString STitle("Ошибки при выполнении операции.");
const TResourceString SIgnoreQuestion(" Игнорировать?");
const TResourceString STabError("Ошибка");
const TResourceString STabDetails("Подробно");
const TResourceString STabResponse("Ответ сервера");
const TResourceString SYes("Да");
const TResourceString SYesToAll("Да для всех");
const TResourceString SNo("Нет");
const TResourceString SCopyInfo("Копировать в буфер обмена");

// Item roles for the unaltered text and the flags; the shown text has its line breaks normalized.
constexpr int TextRole = Qt::UserRole;
constexpr int FlagsRole = Qt::UserRole + 1;
// The edge of a row icon and also the minimum row height.
constexpr int ImageSize = 24;

QRect WorkArea()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Fallback area for when there is no primary screen.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QPlainTextEdit *NewMemo(QWidget *AParent, const QString &AName)
{
    auto *memo = new QPlainTextEdit(AParent);
    memo->setObjectName(AName);
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return memo;
}

QWidget *NewPage(QWidget *AContent, const QString &AName)
{
    auto *page = new QWidget;
    page->setObjectName(AName);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(AContent);
    return page;
}

QPushButton *NewButton(QWidget *AParent, const QString &AName, const QString &ACaption)
{
    auto *button = new QPushButton(ACaption, AParent);
    button->setObjectName(AName);
    button->setFixedWidth(90);
    // Keeps focus from making a button the default, so Enter goes only to the button set as
    // default.
    button->setAutoDefault(false);
    return button;
}

} // namespace

TNErrorDlg::TNErrorDlg(QWidget *AParent)
    : QDialog(AParent)
{
    setObjectName(QStringLiteral("NErrorDlg"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(QGuiApplication::font());
    setMinimumSize(400, 240);

    auto *panTitle = new QFrame(this);
    panTitle->setObjectName(QStringLiteral("panTitle"));
    panTitle->setFixedHeight(44);
    panTitle->setFrameShape(QFrame::StyledPanel);
    panTitle->setFrameShadow(QFrame::Sunken);
    imgIcon = new QLabel(panTitle);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setFixedWidth(40);
    imgIcon->setAlignment(Qt::AlignCenter);
    panTitleMsg = new QLabel(STitle.Load(), panTitle);
    panTitleMsg->setObjectName(QStringLiteral("panTitleMsg"));
    auto *titleLayout = new QHBoxLayout(panTitle);
    titleLayout->setContentsMargins(4, 0, 4, 0);
    titleLayout->addWidget(imgIcon);
    titleLayout->addWidget(panTitleMsg, 1);

    trvData = new QTreeWidget;
    trvData->setObjectName(QStringLiteral("trvData"));
    trvData->setColumnCount(1);
    trvData->setHeaderLabels({QStringLiteral("text")});
    trvData->setHeaderHidden(true);
    trvData->setRootIsDecorated(false);
    // Rows differ in height; each one's height comes from the size hint that AddLine sets.
    trvData->setUniformRowHeights(false);
    trvData->setWordWrap(true);
    trvData->setIconSize(QSize(ImageSize, ImageSize));
    trvData->header()->setSectionResizeMode(QHeaderView::Stretch);
    edtAltMsg = NewMemo(nullptr, QStringLiteral("edtAltMsg"));
    edtResponse = NewMemo(nullptr, QStringLiteral("edtResponse"));

    pgsData = new QTabWidget(this);
    pgsData->setObjectName(QStringLiteral("pgsData"));
    tabError = NewPage(trvData, QStringLiteral("tabError"));
    tabDetails = NewPage(edtAltMsg, QStringLiteral("tabDetails"));
    tabResponse = NewPage(edtResponse, QStringLiteral("tabResponse"));
    pgsData->addTab(tabError, STabError.Load());
    pgsData->addTab(tabDetails, STabDetails.Load());
    pgsData->addTab(tabResponse, STabResponse.Load());

    auto *panButons = new QWidget(this);
    panButons->setObjectName(QStringLiteral("panButons"));
    panButons->setFixedHeight(35);
    btnDetails = NewButton(panButons, QStringLiteral("btnDetails"), QStringLiteral("<<"));
    btnYes = NewButton(panButons, QStringLiteral("btnYes"), SYes.Load());
    btnYesToAll = NewButton(panButons, QStringLiteral("btnYesToAll"), SYesToAll.Load());
    btnCancel = NewButton(panButons, QStringLiteral("btnCancel"), SNo.Load());
    // Yes is the default while ignoring is possible; Init hands the default to Cancel otherwise.
    btnYes->setDefault(true);
    auto *buttonsLayout = new QHBoxLayout(panButons);
    buttonsLayout->setContentsMargins(6, 4, 6, 4);
    buttonsLayout->addWidget(btnDetails);
    buttonsLayout->addStretch(1);
    buttonsLayout->addWidget(btnYes);
    buttonsLayout->addWidget(btnYesToAll);
    buttonsLayout->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(panTitle);
    layout->addWidget(pgsData, 1);
    layout->addWidget(panButons);

    connect(btnYes, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(btnYesToAll, &QPushButton::clicked, this, [this] { done(mrYesToAll); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    // The same button toggles between the collapsed and expanded states.
    connect(btnDetails, &QPushButton::clicked, this, [this] {
        if (Expanded())
            Collapse();
        else
            Expand();
    });
    auto *actCopyInfo = new QAction(SCopyInfo.Load(), this);
    actCopyInfo->setObjectName(QStringLiteral("actCopyInfo"));
    // Ctrl+C anywhere in the window copies the errors and details.
    actCopyInfo->setShortcut(QKeySequence::Copy);
    actCopyInfo->setShortcutContext(Qt::WindowShortcut);
    connect(actCopyInfo, &QAction::triggered, this, &TNErrorDlg::CopyInfo);
    addAction(actCopyInfo);

    const QRect work = WorkArea();
    // The starting size is a third of the work area; the first show shrinks it to fit the list.
    resize(work.width() / 3, work.height() / 3);
}

void TNErrorDlg::Init(const QString &AResponseData,
                      const QString &AMsg,
                      const QString &AAltMsg,
                      bool ACanIgnore,
                      bool ACanIgnoreAll)
{
    setWindowTitle(Application().Title());
    FCanIgnore = ACanIgnore;

    panTitleMsg->setText(STitle.Load() + (ACanIgnore ? SIgnoreQuestion.Load() : QString()));
    const QStyle::StandardPixmap icon = ACanIgnore ? QStyle::SP_MessageBoxQuestion
                                                   : QStyle::SP_MessageBoxCritical;
    imgIcon->setPixmap(style()->standardIcon(icon).pixmap(32, 32));

    btnYes->setVisible(ACanIgnore);
    btnYesToAll->setVisible(ACanIgnore && ACanIgnoreAll);
    // Without ignoring, only Cancel is visible, captioned OK and default; it still returns
    // mrCancel.
    if (!ACanIgnore) {
        btnCancel->setText(QStringLiteral("OK"));
        btnYes->setDefault(false);
        btnCancel->setDefault(true);
    }

    // Bit 0 set gives the own message the warning icon; otherwise it gets the critical icon.
    const int ownFlags = ACanIgnore ? 1 : 0;
    IXMLNode root;
    if (!AResponseData.isEmpty()) {
        try {
            // A parse failure leaves root null, and the reply is then shown as raw text.
            root = XMLPr::Load(AResponseData);
        } catch (const Exception &) {
            // A reply that is no document is shown as it is.
        }
    }
    if (root) {
        // Shows the re-serialized document rather than the raw reply text.
        edtResponse->setPlainText(root.ownerDocument().xml());
        IXMLNode list;
        // With an ERROR-LIST, each element child becomes a row and AMsg is not shown. A missing or
        // non-numeric flags attribute becomes 0, the critical icon.
        if (XMLPr::FindNode(root, QStringLiteral("ERROR-LIST"), list)) {
            for (const IXMLNode &item : list.childNodes()) {
                const IXMLDOMElement entry = IXMLDOMElement::Query(item);
                if (!entry)
                    continue;
                AddLine(VarToStr(XMLPr::GetCData(entry, QStringLiteral("MESSAGE"))),
                        StrToIntDef(VarToStr(entry.getAttribute(QStringLiteral("flags"))), 0));
            }
        } else {
            AddLine(AMsg, ownFlags);
        }
    } else {
        AddLine(AMsg, ownFlags);
        edtResponse->setPlainText(AResponseData);
    }
    edtAltMsg->setPlainText(AAltMsg);

    // SwitchState(0) runs before FDetails_H is reset, so the heights stored here are discarded.
    // The next line leaves collapsed at 0, which means keep the height, and expanded at a third of
    // the work area. With a work area 900 high, the first expand resizes to 300.
    Collapse();
    FDetails_H = {0, WorkArea().height() / 3};
}

void TNErrorDlg::AddLine(const QString &AText, int AFlags)
{
    // Bit 0 of the flags selects the icon: flags 0 give critical, flags 1 or 3 give warning.
    static const QStyle::StandardPixmap Images[2] = {QStyle::SP_MessageBoxCritical,
                                                     QStyle::SP_MessageBoxWarning};
    QString shown = AText;
    // CR LF and lone CR become LF for display only; TextRole keeps the original.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    auto *item = new QTreeWidgetItem(trvData, {shown});
    item->setData(0, TextRole, AText);
    item->setData(0, FlagsRole, AFlags);
    item->setIcon(0, style()->standardIcon(Images[AFlags & 1]));
    const QFontMetrics metrics(trvData->font());
    // The very large rectangle keeps text from wrapping, so the height grows with the number of
    // lines. One 16-pixel line gives 22, raised to 24; three lines give 54.
    const int textHeight = metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::AlignLeft, shown)
                                   .height();
    item->setSizeHint(0, QSize(-1, std::max(ImageSize, textHeight + 6)));
}

QStringList TNErrorDlg::ErrorLines() const
{
    QStringList lines;
    for (int i = 0; i < trvData->topLevelItemCount(); ++i)
        lines.append(trvData->topLevelItem(i)->data(0, TextRole).toString());
    return lines;
}

QList<int> TNErrorDlg::ErrorFlags() const
{
    QList<int> flags;
    for (int i = 0; i < trvData->topLevelItemCount(); ++i)
        flags.append(trvData->topLevelItem(i)->data(0, FlagsRole).toInt());
    return flags;
}

void TNErrorDlg::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    // Fits only on the first show, so a later show keeps the size the user chose.
    if (!FFitted) {
        FFitted = true;
        FitToList();
    }
}

void TNErrorDlg::FitToList()
{
    // Applies the layout first, so trvData's height is current before it is measured.
    layout()->activate();
    // Adds 6 to the row heights and needs at least three font lines. If the tree has 300 pixels
    // and needs 60, the dialog shrinks by 240, but not below its minimum height.
    int needed = 6;
    for (int i = 0; i < trvData->topLevelItemCount(); ++i)
        needed += trvData->topLevelItem(i)->sizeHint(0).height();
    needed = std::max(needed, 3 * QFontMetrics(trvData->font()).height());
    const int room = trvData->height();
    if (room > needed)
        resize(width(), std::max(minimumHeight(), height() - (room - needed)));
}

void TNErrorDlg::Collapse()
{
    // The collapsed state shows only the Error page, without a tab bar.
    pgsData->tabBar()->hide();
    pgsData->setCurrentWidget(tabError);
    btnDetails->setText(QStringLiteral("<<"));
    SwitchState(0);
}

void TNErrorDlg::Expand()
{
    pgsData->setTabVisible(pgsData->indexOf(tabError), true);
    const bool details = !edtAltMsg->toPlainText().isEmpty();
    // Details appear only with details text; the server reply appears only in developer mode and
    // only when it has text.
    pgsData->setTabVisible(pgsData->indexOf(tabDetails), details);
    pgsData->setTabVisible(pgsData->indexOf(tabResponse),
                           IsDeveloperMode() && !edtResponse->toPlainText().isEmpty());
    pgsData->tabBar()->show();
    pgsData->setCurrentWidget(details ? tabDetails : tabError);
    btnDetails->setText(QStringLiteral(">>"));
    SwitchState(1);
    // Focuses the widget after the shown page in the focus chain.
    if (QWidget *first = pgsData->currentWidget()->nextInFocusChain())
        first->setFocus();
}

void TNErrorDlg::SwitchState(int AState)
{
    // The current height belongs to the state being left, and it is restored when that state
    // returns. A stored 0 keeps the present height. The window is then centred vertically and
    // keeps its x position.
    FDetails_H[1 - AState] = height();
    FState = AState;
    if (FDetails_H[AState] > 0)
        resize(width(), FDetails_H[AState]);
    const QRect work = WorkArea();
    move(x(), work.top() + (work.height() - frameGeometry().height()) / 2);
}

void TNErrorDlg::CopyInfo()
{
    // Rows are joined by "\r\r" and the details follow after one more "\r\r", even when they are
    // empty.
    QApplication::clipboard()->setText(ErrorLines().join(QStringLiteral("\r\r"))
                                       + QStringLiteral("\r\r") + edtAltMsg->toPlainText());
}

void TNErrorDlg::reject()
{
    // Escape and the close button give the same result as No or OK.
    done(mrCancel);
}

TDialogDescription TNErrorDlg::Description() const
{
    TDialogDescription description;
    description.Caption = windowTitle();
    description.Text = ErrorLines().join(QStringLiteral("\r\r"));
    description.Icon = FCanIgnore ? TDialogIcon::Question : TDialogIcon::Error;
    // Lists only the buttons that Init left visible, in their order on screen; isVisibleTo answers
    // this before the dialog is shown.
    for (const QPushButton *button : {btnYes, btnYesToAll, btnCancel}) {
        if (button->isVisibleTo(this))
            description.Buttons.append({button->text(),
                                        button == btnYes        ? mrYes
                                        : button == btnYesToAll ? mrYesToAll
                                                                : mrCancel});
    }
    // Matches the default button chosen in Init.
    description.DefaultResult = FCanIgnore ? mrYes : mrCancel;
    QJsonArray flags;
    for (int value : ErrorFlags())
        flags.append(value);
    description.Extra.insert(QStringLiteral("title"), panTitleMsg->text());
    description.Extra.insert(QStringLiteral("flags"), flags);
    description.Extra.insert(QStringLiteral("details"), edtAltMsg->toPlainText());
    return description;
}

TModalResult TNErrorDlg::Execute()
{
    return DialogDriver::ExecModal(*this, Description());
}

TModalResult TNErrorDlg::ShowDlg(INServerError &AError)
{
    TNErrorDlg dialog;
    // Yes to all is offered when the error reports ignore parameters.
    dialog.Init(AError.GetErrorDocument(),
                AError.GetMessage(),
                AError.GetAlterMessage(),
                AError.GetIgnorable(),
                AError.HasIgnoreParams());
    return dialog.Execute();
}

TModalResult TNErrorDlg::ShowDlg(const ENError &AError, bool ACanIgnore)
{
    TNErrorDlg dialog;
    const TIgnoreParams *ignoreParams = AError.IgnoreParams();
    dialog.Init(AError.ResponseData(),
                AError.Msg(),
                AError.Info(),
                ACanIgnore,
                ignoreParams && !ignoreParams->isEmpty());
    return dialog.Execute();
}
