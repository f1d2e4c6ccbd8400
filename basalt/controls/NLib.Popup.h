#pragma once

#include "basalt/basalt_export.h"
#include "platform/gui/ModalResult.h"

#include <QFrame>
#include <QPointer>

// The base of drop-down windows that belong to a control: a borderless window with a thin frame,
// owned by the control's form, that closes as soon as it loses the activation (another window or
// another application activated) or a modal result is set. Lives with its owner and is shown and
// hidden repeatedly. Main thread only.
class BASALT_EXPORT TNCustomPopup : public QFrame
{
    Q_OBJECT

public:
    // AOwner must be a widget; the popup belongs to its window.
    explicit TNCustomPopup(QWidget *AOwner);

    QWidget *OwnerControl() const { return FOwnerControl; }

    // Shows the popup and returns when it has closed again.
    void ShowPopup();
    // Hides the popup.
    void CloseUp();

    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult AValue) { FModalResult = AValue; }

    // The window that was active when the popup took the activation.
    QWidget *PrevActiveWindow() const { return FPrevActiveWindow; }

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *FOwnerControl;
    QPointer<QWidget> FPrevActiveWindow;
    TModalResult FModalResult = mrNone;
};
