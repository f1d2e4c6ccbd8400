/*
 * Builds the progress window from its designer form, fixes its size and centres it on the primary
 * screen. Each SetStatus call advances the bar one step and paints the change at once.
 */
#include "basalt/controls/SkReg_Form.h"

#include "ui_SkReg_Form.h"

#include <QApplication>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>

TProgForm::TProgForm(QWidget *AParent)
    : QWidget(AParent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
    , FUi(std::make_unique<Ui::TProgForm>())
{
    FUi->setupUi(this);
    // Keeps the size the designer layout gave, so the window cannot be resized.
    setFixedSize(size());
    FUi->Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(40, 40));
    // Centred on the screen, as long steps start before any other window is up.
    if (const QScreen *screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TProgForm::~TProgForm() = default;

QLabel *TProgForm::StatusLabel() const
{
    return FUi->StatusLabel;
}

QProgressBar *TProgForm::ProgressBar() const
{
    return FUi->ProgressBar;
}

void TProgForm::SetStatus(const QString &AValue)
{
    QProgressBar *bar = FUi->ProgressBar;
    const int next = bar->value() + 1;
    // For example, with range 0..10 at value 10 the next step wraps to 0, so the bar cycles
    // instead of stopping full.
    bar->setValue(next > bar->maximum() ? bar->minimum() : next);
    FUi->StatusLabel->setText(AValue);
    // repaint paints at once, and processEvents lets the window system show it while the caller's
    // long step keeps the main thread busy.
    repaint();
    QCoreApplication::processEvents();
}
