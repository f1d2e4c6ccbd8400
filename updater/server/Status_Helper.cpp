/*
 * Forwards each IStatusForm call to an owned TStatusForm, so the job machinery can hold the status
 * window by reference count. The caption goes straight to the form's label widget. The other
 * properties go through the form's own accessors.
 */
#include "updater/server/Status_Helper.h"

#include "updater/server/Status_Form.h"

#include <QLabel>

// AFlags reaches the form unchanged; the adapter keeps no copy.
TStatusFormAdapter::TStatusFormAdapter(int AFlags)
    : FForm(std::make_unique<TStatusForm>(AFlags))
{}

TStatusFormAdapter::~TStatusFormAdapter()
{
    // CloseForm runs before the member unique_ptr destroys the form, so releasing the last
    // reference also shuts the window.
    FForm->CloseForm();
}

QString TStatusFormAdapter::GetCaption()
{
    // Reads the label widget directly, which is why this file includes QLabel.
    return FForm->labCaption->text();
}

void TStatusFormAdapter::SetCaption(const QString &AValue)
{
    FForm->labCaption->setText(AValue);
}

QString TStatusFormAdapter::GetInfo()
{
    return FForm->Info();
}

void TStatusFormAdapter::SetInfo(const QString &AValue)
{
    FForm->SetInfo(AValue);
}

bool TStatusFormAdapter::GetProgressMode()
{
    return FForm->ProgressMode();
}

void TStatusFormAdapter::SetProgressMode(bool AValue)
{
    FForm->SetProgressMode(AValue);
}

int TStatusFormAdapter::GetMax()
{
    return FForm->Max();
}

void TStatusFormAdapter::SetMax(int AValue)
{
    FForm->SetMax(AValue);
}

int TStatusFormAdapter::GetPosition()
{
    return FForm->Position();
}

void TStatusFormAdapter::SetPosition(int AValue)
{
    FForm->SetPosition(AValue);
}

TModalResult TStatusFormAdapter::ShowModal()
{
    return FForm->ShowModal();
}

void TStatusFormAdapter::Show()
{
    FForm->show();
}

void TStatusFormAdapter::Hide()
{
    FForm->hide();
}

void TStatusFormAdapter::Close()
{
    // Uses the same CloseForm call as the destructor.
    FForm->CloseForm();
}

void TStatusFormAdapter::setModal()
{
    FForm->setModal();
}

void TStatusFormAdapter::unsetModal()
{
    FForm->unsetModal();
}
