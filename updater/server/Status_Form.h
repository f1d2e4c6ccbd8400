#pragma once

#include "platform/gui/ModalResult.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QEventLoop;
class QLabel;
class QProgressBar;
class QPushButton;

// The status window of a running server job: caption "Статус", the caption line
// ("Выполнение..."), the job's task name, a progress bar (or an endless marquee), and the buttons
// "Скрыть" (modal result 1: the job goes on in the background) and "Отмена" (modal result 2, also
// the Escape key: the job is cancelled).
//
// ShowModal runs its own modal loop, which only a modal result ends: hiding the window (while a
// redo runs) keeps the loop, Close ends it with mrClose. Closing the window by its frame is
// "Отмена", as for any modal window of the platform.
//
// setModal makes the window pseudo-modal: shown non-modally, but every other visible top-level
// window of the application refuses clicks and activation (it flashes the active window and
// beeps instead) until unsetModal. Main thread only.
class TStatusForm : public QWidget
{
public:
    // AButtonFlags: bit 0 shows "Отмена", bit 1 "Скрыть".
    explicit TStatusForm(int AButtonFlags, QWidget *AParent = nullptr);
    ~TStatusForm() override;

    QLabel *labCaption = nullptr;
    QLabel *labInfo = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *btnBackground = nullptr;
    QPushButton *btnCancel = nullptr;

    QString Info() const { return FInfo; }
    void SetInfo(const QString &AValue);
    bool ProgressMode() const { return FProgressMode; }
    void SetProgressMode(bool AValue);
    int Max() const { return FMax; }
    void SetMax(int AValue);
    int Position() const { return FPosition; }
    void SetPosition(int AValue);

    TModalResult ShowModal();
    bool InModalLoop() const { return FModalLoop != nullptr; }
    TModalResult ModalResult() const { return FModalResult; }
    // Sets the result; a result other than mrNone ends the modal loop.
    void SetModalResult(TModalResult AValue);
    // Modal: ends the loop with mrClose; otherwise closes the window.
    void CloseForm();

    void setModal();
    void unsetModal();
    bool PseudoModal() const { return FPseudoModal; }

protected:
    void closeEvent(QCloseEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void UpdateBar();
    void UpdateInfoText();

    QString FInfo;
    bool FProgressMode = false;
    int FMax = 100;
    int FPosition = 0;
    TModalResult FModalResult = mrNone;
    QEventLoop *FModalLoop = nullptr;
    bool FPseudoModal = false;
    // The windows that setModal made refuse activation.
    QList<QPointer<QWidget>> FWindowList;
};
