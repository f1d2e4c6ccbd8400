/*
 * Builds and runs the status window of a server job: labels, a progress bar that is either bounded
 * or an endless marquee, and hide and cancel buttons that set a modal result. ShowModal runs a
 * nested event loop that SetModalResult exits, and closing the window or pressing Escape maps to
 * cancel. setModal instead blocks the other visible top-level windows. It tags each of them with a
 * counter property and filters all application events, swallowing clicks and taking activation
 * back until unsetModal clears the tags.
 */
#include "updater/server/Status_Form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// A counter rather than a flag: each pseudo-modal form adds one, so a window stays blocked until
// every form that blocked it has released it.
const char *const UpdateCountProperty = "UpdateCount";

// A window that setModal made refuse activation, or one of its children.
bool IsBlocked(QObject *AObject)
{
    if (!AObject->isWidgetType())
        return false;
    const QWidget *window = static_cast<QWidget *>(AObject)->window();
    return window->property(UpdateCountProperty).toInt() > 0;
}

} // namespace

TStatusForm::TStatusForm(int AButtonFlags, QWidget *AParent)
    : QWidget(AParent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                      | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Статус"));
    setFixedSize(471, 141);

    auto *client = new QWidget(this);
    auto *clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(8, 8, 8, 8);
    labCaption = new QLabel(QStringLiteral("Выполнение..."), client);
    labInfo = new QLabel(client);
    labInfo->setWordWrap(true);
    labInfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    labInfo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    ProgressBar = new QProgressBar(client);
    ProgressBar->setTextVisible(false);
    clientLayout->addWidget(labCaption);
    clientLayout->addWidget(labInfo, 1);
    clientLayout->addWidget(ProgressBar);

    auto *buttons = new QWidget(this);
    auto *buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(8, 0, 8, 8);
    buttonLayout->addStretch(1);
    btnBackground = new QPushButton(QStringLiteral("Скрыть"), buttons);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), buttons);
    buttonLayout->addWidget(btnBackground);
    buttonLayout->addWidget(btnCancel);
    // Bit 0 shows cancel and bit 1 shows hide; flags 3 show both.
    btnCancel->setVisible(AButtonFlags & 1);
    btnBackground->setVisible(AButtonFlags & 2);
    connect(btnBackground, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(client, 1);
    layout->addWidget(buttons);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // The form starts as a marquee, since progress mode stays off until it is set.
    UpdateBar();
}

TStatusForm::~TStatusForm()
{
    // Releases the blocked windows and the application filter if the form is destroyed while it is
    // still pseudo-modal.
    if (FPseudoModal)
        unsetModal();
}

void TStatusForm::SetInfo(const QString &AValue)
{
    FInfo = AValue;
    UpdateInfoText();
}

void TStatusForm::SetProgressMode(bool AValue)
{
    FProgressMode = AValue;
    UpdateBar();
}

void TStatusForm::SetMax(int AValue)
{
    FMax = AValue;
    UpdateBar();
}

void TStatusForm::SetPosition(int AValue)
{
    FPosition = AValue;
    UpdateBar();
}

void TStatusForm::UpdateBar()
{
    if (FProgressMode) {
        ProgressBar->setRange(0, FMax);
        ProgressBar->setValue(FPosition);
    } else {
        // An empty range is the endless marquee.
        ProgressBar->setRange(0, 0);
    }
}

void TStatusForm::UpdateInfoText()
{
    // Word-wrapped with an ellipsis at the end when the text does not fit the label's lines.
    const QFontMetrics metrics(labInfo->font());
    // Example: a label 40 pixels high with 16-pixel line spacing holds 2 lines, so at 300 pixels
    // wide the text is cut to 600 pixels of single-line width.
    const int lines = qMax(1, labInfo->height() / qMax(1, metrics.lineSpacing()));
    const int width = qMax(1, labInfo->width());
    labInfo->setText(metrics.elidedText(FInfo, Qt::ElideRight, width * lines));
    labInfo->setToolTip(FInfo);
}

TModalResult TStatusForm::ShowModal()
{
    FModalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    show();
    activateWindow();
    QEventLoop loop;
    FModalLoop = &loop;
    // A result set while the window was being shown skips the loop instead of waiting for another
    // one.
    if (FModalResult == mrNone)
        loop.exec(QEventLoop::DialogExec);
    FModalLoop = nullptr;
    hide();
    setWindowModality(Qt::NonModal);
    return FModalResult;
}

void TStatusForm::SetModalResult(TModalResult AValue)
{
    FModalResult = AValue;
    if (AValue == mrNone)
        return;
    // Outside ShowModal, a result only hides the window.
    if (FModalLoop)
        FModalLoop->exit();
    else
        hide();
}

void TStatusForm::CloseForm()
{
    if (FModalLoop)
        SetModalResult(mrClose);
    else
        close();
}

void TStatusForm::closeEvent(QCloseEvent *AEvent)
{
    // This applies only while the loop waits; a close after a result, or outside ShowModal,
    // proceeds normally.
    if (FModalLoop && FModalResult == mrNone) {
        // The frame's close box of a modal window is its cancel.
        AEvent->ignore();
        SetModalResult(mrCancel);
        return;
    }
    QWidget::closeEvent(AEvent);
}

void TStatusForm::keyPressEvent(QKeyEvent *AEvent)
{
    // Escape is honoured only when the cancel button is visible; otherwise the key is passed on.
    if (AEvent->key() == Qt::Key_Escape && btnCancel->isVisible()) {
        btnCancel->click();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}

void TStatusForm::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    UpdateInfoText();
}

void TStatusForm::setModal()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // The form itself and hidden windows are left alone, and windows opened later are not
        // blocked.
        if (window == this || !window->isVisible())
            continue;
        window->setProperty(UpdateCountProperty, window->property(UpdateCountProperty).toInt() + 1);
        FWindowList.append(window);
    }
    // An application-wide filter sees the events of every object, including the children of the
    // blocked windows.
    qApp->installEventFilter(this);
    FPseudoModal = true;
    show();
    activateWindow();
}

void TStatusForm::unsetModal()
{
    for (const QPointer<QWidget> &window : std::as_const(FWindowList)) {
        if (!window)
            continue;
        const int count = window->property(UpdateCountProperty).toInt();
        // QPointer skips windows destroyed in the meantime. A count of 1 clears the property,
        // which then reads back as 0.
        window->setProperty(UpdateCountProperty, count > 1 ? QVariant(count - 1) : QVariant());
    }
    FWindowList.clear();
    qApp->removeEventFilter(this);
    FPseudoModal = false;
    close();
}

bool TStatusForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
        if (IsBlocked(AWatched)) {
            // The click neither activates the window nor reaches it: point at the status window.
            if (QWidget *active = QApplication::activeWindow())
                QApplication::alert(active, 4 * 75);
            // The swallowed click is answered with a 300 ms alert on the active window and a beep.
            QApplication::beep();
            return true;
        }
        break;
    // Only the activation of a blocked top-level window is reversed; the form's own activation
    // passes.
    case QEvent::WindowActivate:
        if (AWatched != this && AWatched->isWidgetType()
            && static_cast<QWidget *>(AWatched)->isWindow() && IsBlocked(AWatched)) {
            activateWindow();
            raise();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(AWatched, AEvent);
}
