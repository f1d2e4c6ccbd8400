#pragma once

#include "outside/framework/FrameworkExport.h"
#include "outside/framework/Navarch_TLB.h"

#include "platform/core/Exception.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

// The module objects of the client: the base of every object a plug-in serves. The client creates
// the object by class identifier and calls IClientObject::Initialize; the object keeps the kernel
// and its edit parameters and runs its virtual InternalInit, where a plug-in creates its form,
// hands it to set_Form (the object owns it from then on) and calls the form's Init with the
// object itself. Main thread only.

// The platform's safe-call conversion: runs AProc and turns what it raises into a result code
// (an OLE error's own code, E_ABORT for a silent abort, E_UNEXPECTED for any other exception),
// keeping the exception's text in AErrorText (cleared on success).
FRAMEWORK_EXPORT HRESULT SafeCallResult(const std::function<void()> &AProc, QString &AErrorText);

// The value of one name in edit parameters ("NAME=value" pairs separated by commas, quoted as
// the platform's delimited texts); empty when absent.
FRAMEWORK_EXPORT QString EditParamValue(const QString &AEditParams, const QString &AName);

// The common part of every module object; I is the interface the object is served under.
template<class I>
class TClientObjectOf : public TInterfacedObject<I>
{
public:
    HRESULT Initialize(ILocalKernel *AKernel, const QString &AEditParams) override
    {
        FKernel = AKernel;
        FEditParams = AEditParams;
        try {
            return SafeCall([this] { InternalInit(); });
        } catch (...) {
            return E_UNEXPECTED;
        }
    }
    HRESULT GetClassName(QString &AName) override
    {
        AName = ClassName();
        return S_OK;
    }
    HRESULT GetForm(QWidget *&AForm) override
    {
        AForm = FForm.get();
        return S_OK;
    }
    HRESULT GetLastErrorText(QString &AText) override
    {
        AText = FLastErrorText;
        return S_OK;
    }

    // The class name the object reports ("TImportDocModule").
    virtual QString ClassName() const = 0;
    ILocalKernel *Kernel() const { return FKernel.get(); }
    QString EditParams() const { return FEditParams; }
    // The object's form; set_Form takes ownership (a previous form is destroyed).
    QWidget *Form() const { return FForm.get(); }
    void set_Form(QWidget *AForm) { FForm.reset(AForm); }
    // The object as the interface its form's Init takes.
    IClientObject *ClientObject() { return this; }

protected:
    TClientObjectOf() = default;
    ~TClientObjectOf() override = default;

    virtual void InternalInit() {}
    // Runs AProc as a safe-call method body: see SafeCallResult. E_NOTIMPL for a form that is not
    // available.
    HRESULT SafeCall(const std::function<void()> &AProc)
    {
        return SafeCallResult(AProc, FLastErrorText);
    }

private:
    ComPtr<ILocalKernel> FKernel;
    QString FEditParams;
    std::unique_ptr<QWidget> FForm;
    QString FLastErrorText;
};

// A plain module object (a list, an about box, a processor's base).
using TClientObject = TClientObjectOf<IClientObject>;
// A module object that can also process a selection.
using TClientProcessorObject = TClientObjectOf<IProcessor>;

// Hands the document XML to a document form (TStdDocForm::OpenDocument); other widgets ignore it.
FRAMEWORK_EXPORT void OpenDocumentInForm(QWidget *AForm, const QString &AXML);

// A document module object: Initialize runs the standard document initialisation (none beyond the
// base's in this client) before the plug-in's; OpenDocument hands the document XML to the form.
class TStdDocument : public TClientObjectOf<IStdDocument>
{
public:
    HRESULT OpenDocument(const QString &AXML) override
    {
        return SafeCall([&] { InternalOpenDocument(AXML); });
    }

protected:
    void InternalInit() override {}
    // The document goes to the object's form, which shows it (fetched from the server when the
    // XML names a saved document).
    virtual void InternalOpenDocument(const QString &AXML)
    {
        FDocumentXML = AXML;
        OpenDocumentInForm(Form(), AXML);
    }
    QString DocumentXML() const { return FDocumentXML; }

private:
    QString FDocumentXML;
};

// The reference part of a reference module object: the key the user chose.
template<class I>
class TStdAbstractReference : public TClientObjectOf<I>
{
public:
    HRESULT GetSelectedKey(Variant &AKey) override
    {
        AKey = FSelectedKey;
        return S_OK;
    }
    void SetSelectedKey(const Variant &AKey) { FSelectedKey = AKey; }

protected:
    // The reference's own initialisation: nothing chosen yet.
    void InternalInit() override { FSelectedKey = Null(); }

private:
    Variant FSelectedKey = Null();
};

class TStdReferenceObject : public TStdAbstractReference<IStdReference>
{
};
