/*
 * Runs a floating search box for another widget. Key presses in the edit box record the caret and
 * restart the idle timer, every text change the user makes is offered to the owner's handler,
 * which may refuse it, and an accepted change starts a short timer whose timeout runs the owner's
 * search. FUpdatingCnt marks text set by the code itself, so those changes skip the owner's check.
 * Three timers run only while the window is shown: one hides it after an idle period, one delays
 * the search and one polls whether the owner still has the focus.
 */
#include "basalt/controls/FloatSearchForm.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>

TFloatSearchEdit::TFloatSearchEdit(Tfrm_FloatSearch &form, QWidget *parent)
    : QLineEdit(parent)
    , fForm(form)
{}

void TFloatSearchEdit::keyPressEvent(QKeyEvent *event)
{
    // Recorded before the key is handled, so a refused change can put the caret back where it was.
    fForm.FOldSelStart = cursorPosition();
    fForm.ProlongVisibility();
    // Enter and Return are consumed here and never reach QLineEdit.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

Tfrm_FloatSearch::Tfrm_FloatSearch(QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , Panel(new QFrame(this))
    , lblCaption(new QLabel(QStringLiteral("Поиск:"), Panel))
    , edtSearchText(new TFloatSearchEdit(*this, Panel))
    , TimerVisible(new QTimer(this))
    , TimerDelay(new QTimer(this))
    , TimerCheck(new QTimer(this))
    , fOwner(owner)
{
    // The owner keeps the keyboard: it types into the edit box itself.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette pal = palette();
    const QColor infoBk = pal.color(QPalette::ToolTipBase);
    pal.setColor(QPalette::Window, infoBk);
    pal.setColor(QPalette::Base, infoBk);
    pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
    pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
    setPalette(pal);
    QFont formFont = font();
    formFont.setPixelSize(13);
    setFont(formFont);

    Panel->setFrameStyle(QFrame::Box | QFrame::Plain);
    Panel->setLineWidth(1);
    QFont bold = formFont;
    bold.setBold(true);
    lblCaption->setFont(bold);
    edtSearchText->setFrame(false);
    edtSearchText->clear();

    TimerVisible->setInterval(10000);
    TimerDelay->setInterval(300);
    TimerCheck->setInterval(100);
    connect(edtSearchText, &QLineEdit::textChanged, this, [this](const QString &text) {
        SearchTextChanged(text);
    });
    connect(TimerVisible, &QTimer::timeout, this, [this] {
        if (isVisible())
            hide();
        else
            TimerVisible->stop();
    });
    connect(TimerDelay, &QTimer::timeout, this, [this] {
        TimerDelay->stop();
        if (FOnSearch)
            FOnSearch(this);
    });
    connect(TimerCheck, &QTimer::timeout, this, [this] { CheckOwnerFocused(); });

    // The height follows the font; the width follows the text (AdjustWidth).
    setMinimumWidth(Scaled(140));
    // With a font 16 pixels high the window is 24 pixels high.
    const int height = 24 * QFontMetrics(formFont).height() / 16;
    setFixedHeight(height);
    resize(Scaled(221), height);
}

Tfrm_FloatSearch::~Tfrm_FloatSearch() = default;

int Tfrm_FloatSearch::Scaled(int pixelsAt120Dpi) const
{
    // At 96 dpi Scaled(140) gives 140 * 96 / 120 = 112 pixels.
    return pixelsAt120Dpi * logicalDpiX() / 120;
}

void Tfrm_FloatSearch::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Panel->setGeometry(rect());
    // Caption and edit box keep their places; the edit box takes the width left of the margin.
    const int top = Scaled(3);
    // The caption's own width wins where the font is wider than the one the layout was made for.
    const int editLeft = std::max(Scaled(64),
                                  Scaled(8) + lblCaption->sizeHint().width() + Scaled(4));
    const int rightMargin = Scaled(221 - 64 - 154);
    // At 120 dpi with a caption 70 wide, editLeft is max(64, 8 + 70 + 4) = 82, and the caption
    // gets the 74 pixels before it.
    lblCaption->setGeometry(Scaled(8), top, editLeft - Scaled(8), height() - 2 * top);
    edtSearchText->setGeometry(editLeft,
                               top,
                               std::max(0, width() - editLeft - rightMargin),
                               height() - 2 * top);
}

void Tfrm_FloatSearch::SetSearchText(const QString &value)
{
    // BeginUpdate makes the textChanged that setText emits skip the owner's check and the search.
    BeginUpdate();
    UpdateSearchText(value);
    EndUpdate();
    AdjustWidth();
}

void Tfrm_FloatSearch::UpdateSearchText(const QString &text)
{
    const int caret = edtSearchText->cursorPosition();
    edtSearchText->setText(text);
    edtSearchText->setCursorPosition(caret);
    // FOldSearchText is the last accepted text, which SearchText returns and a refusal restores.
    FOldSearchText = text;
}

void Tfrm_FloatSearch::SearchTextChanged(const QString &text)
{
    // Only changes made by the user reach the owner; nested in BeginUpdate, the setText calls
    // below come back here just to adjust the width.
    if (FUpdatingCnt <= 0) {
        bool canChange = true;
        if (FOnSearchTextChanged)
            FOnSearchTextChanged(this, text, canChange);
        BeginUpdate();
        if (!canChange) {
            edtSearchText->setText(FOldSearchText);
            edtSearchText->setCursorPosition(FOldSelStart);
        }
        UpdateSearchText(canChange ? text : FOldSearchText);
        EndUpdate();
        DoUpdate();
    }
    AdjustWidth();
}

void Tfrm_FloatSearch::DoUpdate()
{
    if (!isVisible())
        return;
    // Each change restarts the delay, so the search runs once 300 ms after the last key; a zero
    // interval searches at once.
    if (TimerDelay->interval() != 0) {
        TimerDelay->start();
    } else if (FOnSearch) {
        FOnSearch(this);
    }
    ProlongVisibility();
}

void Tfrm_FloatSearch::ProlongVisibility()
{
    TimerVisible->start();
}

void Tfrm_FloatSearch::AdjustWidth()
{
    const QFontMetrics metrics(font());
    // Sizes the window so the edit box fits the text plus one W: window 221, edit box 150, text
    // 200 and W 10 give 221 + 200 + 10 - 150 + 2 = 283, never below the minimum width.
    const int textWidth = metrics.horizontalAdvance(edtSearchText->text());
    const int wWidth = metrics.horizontalAdvance(u'W');
    resize(std::max(minimumWidth(), width() + textWidth + wWidth - edtSearchText->width() + 2),
           height());
}

void Tfrm_FloatSearch::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    TimerVisible->start();
    TimerCheck->start();
    AdjustWidth();
}

void Tfrm_FloatSearch::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    TimerVisible->stop();
    TimerCheck->stop();
}

bool Tfrm_FloatSearch::OwnerUsable() const
{
    // Walks from the owner up to its window; any hidden or disabled widget on the way makes the
    // owner unusable.
    for (const QWidget *w = fOwner; w; w = w->parentWidget()) {
        if (!w->isVisible() || !w->isEnabled())
            return false;
        if (w->isWindow())
            break;
    }
    return true;
}

void Tfrm_FloatSearch::CheckOwnerFocused()
{
    const QWidget *active = QApplication::activeWindow();
    const bool ownerFormActive = fOwner && active && active == fOwner->window();
    // The box stays while the application is active and the active window is the box itself or the
    // owner's window; otherwise it hides.
    if (OwnerUsable() && QGuiApplication::applicationState() == Qt::ApplicationActive
        && (active == this || ownerFormActive))
        return;
    hide();
}
