/*
 * Gives edits a caption label that follows them, and supplies helpers shared by the library's
 * editors. TNEditLabel filters its edit's events and keeps its TLabelControl in the edit's parent.
 * Move and resize events run SetLabelPosition, and visibility, enabled, font and parent changes
 * run Refresh. The label's own font change also feeds back into SetLabelPosition.
 */
#include "basalt/controls/NLib.Edits.h"

#include "basalt/utils/KsFieldDataLink.h"
#include "platform/data/Fields.h"
#include "platform/gui/Application.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>

TNEditLabel::TLabelControl::TLabelControl(TNEditLabel *AController, QWidget *AParent)
    : QLabel(AParent)
    , FController(AController)
{}

void TNEditLabel::TLabelControl::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // A new font (a scale change of the form) changes the label's size: its place beside the
    // edit depends on that size.
    if (event->type() == QEvent::FontChange) {
        adjustSize();
        FController->SetLabelPosition();
    }
}

TNEditLabel::TNEditLabel(QWidget *AOwner)
    : QObject(AOwner)
    , FOwner(AOwner)
{
    // Without this filter the label would not follow the edit's place, visibility, enabled state
    // or font.
    FOwner->installEventFilter(this);
}

TNEditLabel::~TNEditLabel()
{
    // The label's parent is the edit's parent, not this object, so it would outlive the edit
    // without this; the QPointer is null if the label is already gone.
    delete FLabel.data();
}

void TNEditLabel::Assign(const TNEditLabel &ASource)
{
    FCaption = ASource.FCaption;
    FStyle = ASource.FStyle;
    FPosition = ASource.FPosition;
    FSpacing = ASource.FSpacing;
    FVisible = ASource.FVisible;
    Update();
}

void TNEditLabel::SetCaption(const QString &AValue)
{
    FCaption = AValue;
    Update();
}

void TNEditLabel::SetStyle(TNLabelStyle AValue)
{
    FStyle = AValue;
    Update();
}

void TNEditLabel::SetPosition(TLabelPosition AValue)
{
    FPosition = AValue;
    SetLabelPosition();
}

void TNEditLabel::SetSpacing(int AValue)
{
    FSpacing = AValue;
    SetLabelPosition();
}

void TNEditLabel::SetVisible(bool AValue)
{
    FVisible = AValue;
    Update();
}

void TNEditLabel::Update()
{
    // An empty caption counts as invisible: the control is freed rather than kept empty, and
    // Label() is nullptr until a caption returns.
    if (FVisible && !FCaption.isEmpty()) {
        if (!FLabel)
            FLabel = new TLabelControl(this, FOwner->parentWidget());
        Refresh();
    } else {
        delete FLabel.data();
    }
}

void TNEditLabel::Refresh()
{
    if (!FLabel)
        return;
    // ParentChange comes here, so the label moves with an edit that was given another parent.
    if (FLabel->parentWidget() != FOwner->parentWidget())
        FLabel->setParent(FOwner->parentWidget());
    FLabel->setText(FCaption);
    QFont font = FOwner->font();
    font.setBold(FStyle == lsBold);
    FLabel->setFont(font);
    FLabel->setBuddy(FOwner);
    FLabel->setEnabled(FOwner->isEnabled());
    FLabel->adjustSize();
    SetLabelPosition();
    // A parentless edit keeps its label hidden, as a parentless shown label would become a window
    // of its own.
    FLabel->setVisible(!FOwner->isHidden() && FOwner->parentWidget());
}

int TNEditLabel::Gap() const
{
    // Zero is a valid gap; only negative values take the per-position default.
    if (FSpacing >= 0)
        return FSpacing;
    switch (FPosition) {
    case lpLeft:
        return 8;
    case lpRight:
        return 4;
    default:
        return 3;
    }
}

void TNEditLabel::SetLabelPosition()
{
    if (!FLabel)
        return;
    // The edit's geometry is in its parent's coordinates, which the label shares. Example: an edit
    // at (100, 50) with a 40-wide label on the left and the default gap puts the label at (52,
    // 54), that is 100 - 40 - 8 and 50 + 4.
    const QRect edit = FOwner->geometry();
    const int g = Gap();
    switch (FPosition) {
    case lpAbove:
        FLabel->move(edit.left(), edit.top() - FLabel->height() - g);
        break;
    case lpBelow:
        FLabel->move(edit.left(), edit.top() + edit.height() + g);
        break;
    case lpLeft:
        FLabel->move(edit.left() - FLabel->width() - g, edit.top() + 4);
        break;
    case lpRight:
        FLabel->move(edit.left() + edit.width() + g, edit.top() + 4);
        break;
    }
}

bool TNEditLabel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FOwner && FLabel) {
        // Move and resize need only a new place; the other events can change font, enablement,
        // parent or visibility, so they take the full Refresh.
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            SetLabelPosition();
            break;
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::ParentChange:
        case QEvent::EnabledChange:
        case QEvent::FontChange:
            Refresh();
            break;
        default:
            break;
        }
    }
    // The base result is returned, so the edit still receives every event.
    return QObject::eventFilter(watched, event);
}

TNEdit::TNEdit(QWidget *AParent)
    : QLineEdit(AParent)
    , FLab(new TNEditLabel(this))
{}

TNCustomMaskEdit::TNCustomMaskEdit(QWidget *AParent)
    : TCustomMaskEdit(AParent)
    , FLab(new TNEditLabel(this))
{}

bool IsStringField(const TField *AField)
{
    return AField
           && (AField->DataType() == ftString || AField->DataType() == ftWideString
               || AField->DataType() == ftFixedChar);
}

void DetachDataLink(TKsFieldDataLink &ALink)
{
    ALink.OnDataChange = nullptr;
    ALink.OnEditingChange = nullptr;
    ALink.OnUpdateData = nullptr;
    ALink.OnActiveChange = nullptr;
    ALink.OnFocusControl = nullptr;
    ALink.OnLayoutChanged = nullptr;
    // The cast also clears OnEditingChange as TFieldDataLink sees it, in case the derived link
    // declares its own member of that name.
    static_cast<TFieldDataLink &>(ALink).OnEditingChange = nullptr;
}

bool HasTabStop(const QWidget *AControl)
{
    return (AControl->focusPolicy() & Qt::TabFocus) != 0;
}

void ApplyReadOnlyLook(QWidget *AControl,
                       bool AReadOnly,
                       bool AInitialReadOnly,
                       bool AInitialTabStop)
{
    // Example: an editor built read-only with a tab stop gets a tab stop when made editable
    // (!AReadOnly), and gets its initial tab stop back when made read-only again.
    const bool tabStop = AReadOnly == AInitialReadOnly ? AInitialTabStop : !AReadOnly;
    AControl->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    QPalette palette = AControl->palette();
    const QPalette standard = AControl->style()->standardPalette();
    // Only the Base role changes, taken from the style's standard palette; the rest of the
    // control's palette is kept.
    palette.setColor(QPalette::Base, standard.color(AReadOnly ? QPalette::Button : QPalette::Base));
    AControl->setPalette(palette);
}

QChar EditKeyChar(const QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backspace)
        return QChar(kBackspace);
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Ctrl+letter yields the letter's place in the alphabet: Ctrl+C gives 'C' - 'A' + 1 = 3,
    // kCopy. With Alt also held this case is skipped.
    if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier) && event->key() >= Qt::Key_A
        && event->key() <= Qt::Key_Z)
        return QChar(char16_t(event->key() - Qt::Key_A + 1));
    const QString text = event->text();
    // Keys without text, control characters and DEL give the null character.
    if (text.isEmpty() || text[0] < QChar(32) || text[0] == QChar(127))
        return QChar();
    return text[0];
}

bool IsFormFocusChange(const QFocusEvent *event)
{
    return event->reason() != Qt::PopupFocusReason
           && event->reason() != Qt::ActiveWindowFocusReason;
}

bool ShowWholeTextHint(QWidget *AControl,
                       const QPoint &AGlobalPos,
                       const QString &AText,
                       const QSize &ANeeded,
                       const QSize &AAvailable)
{
    // Only exceeding the width or the height shows the tip.
    if (ANeeded.width() <= AAvailable.width() && ANeeded.height() <= AAvailable.height())
        return false;
    QToolTip::showText(AGlobalPos, AText, AControl);
    return true;
}

void PaintAlignedText(QLineEdit *AEdit, const QString &AText, Qt::Alignment AAlign)
{
    QPainter painter(AEdit);
    QStyleOptionFrame option;
    option.initFrom(AEdit);
    option.lineWidth = AEdit->hasFrame() ? AEdit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth,
                                                                       &option,
                                                                       AEdit)
                                         : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (AEdit->isReadOnly())
        option.state |= QStyle::State_ReadOnly;
    option.features = QStyleOptionFrame::None;
    QStyle *style = AEdit->style();
    style->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, AEdit);
    // The edit's text margins are removed so the painted text sits where typed text would.
    const QRect contents = style->subElementRect(QStyle::SE_LineEditContents, &option, AEdit)
                                   .marginsRemoved(AEdit->textMargins());
    QString text = AText;
    // fill keeps the length, so there is one mask character per character of AText.
    if (AEdit->echoMode() != QLineEdit::Normal)
        text.fill(QChar(style->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, AEdit)));
    painter.setPen(
            AEdit->palette().color(AEdit->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                   QPalette::Text));
    // The native edit's horizontal margin, and one pixel more on the right as the native caret
    // takes.
    constexpr int margin = 2;
    painter.drawText(contents.adjusted(margin, 0, -margin - 1, 0),
                     int(QStyle::visualAlignment(AEdit->layoutDirection(), AAlign)
                         | Qt::AlignVCenter),
                     text);
}

void ReportEditError(std::exception_ptr AError)
{
    // Queued on the application object, the lambda runs once control is back in the event loop;
    // the captured exception_ptr keeps the exception alive until then.
    QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [AError] {
                try {
                    std::rethrow_exception(AError);
                } catch (const std::exception &e) {
                    Application().HandleException(e);
                }
            },
            Qt::QueuedConnection);
}
