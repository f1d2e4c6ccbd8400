#pragma once

#include "platform/core/Unknown.h"
#include "platform/gui/ModalResult.h"

#include <QString>

#include <memory>

class TStatusForm;

// The status window behind an interface, so that the job machinery holds it by reference count.
// Main thread only.
class IStatusForm : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{678E3D22-3F61-46F0-BC5B-9FC311FA4E44}");

    // The caption line of the window.
    virtual QString GetCaption() = 0;
    virtual void SetCaption(const QString &AValue) = 0;
    virtual QString GetInfo() = 0;
    virtual void SetInfo(const QString &AValue) = 0;
    // True: a bar with a position; false: an endless marquee.
    virtual bool GetProgressMode() = 0;
    virtual void SetProgressMode(bool AValue) = 0;
    virtual int GetMax() = 0;
    virtual void SetMax(int AValue) = 0;
    virtual int GetPosition() = 0;
    virtual void SetPosition(int AValue) = 0;
    virtual TModalResult ShowModal() = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // Modal: ends the modal loop with mrClose; otherwise closes the window.
    virtual void Close() = 0;
    virtual void setModal() = 0;
    virtual void unsetModal() = 0;

protected:
    ~IStatusForm() = default;
};

// Owns a TStatusForm; releasing the adapter closes and destroys the window.
class TStatusFormAdapter : public TInterfacedObject<IStatusForm>
{
public:
    // AFlags: bit 0 shows "Отмена", bit 1 "Скрыть".
    explicit TStatusFormAdapter(int AFlags);
    ~TStatusFormAdapter() override;

    TStatusForm *Form() const { return FForm.get(); }

    QString GetCaption() override;
    void SetCaption(const QString &AValue) override;
    QString GetInfo() override;
    void SetInfo(const QString &AValue) override;
    bool GetProgressMode() override;
    void SetProgressMode(bool AValue) override;
    int GetMax() override;
    void SetMax(int AValue) override;
    int GetPosition() override;
    void SetPosition(int AValue) override;
    TModalResult ShowModal() override;
    void Show() override;
    void Hide() override;
    void Close() override;
    void setModal() override;
    void unsetModal() override;

private:
    std::unique_ptr<TStatusForm> FForm;
};
