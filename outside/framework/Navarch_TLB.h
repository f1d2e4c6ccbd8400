#pragma once

#include "platform/com/TypeLib.h"
#include "platform/core/Unknown.h"
#include "platform/core/Variant.h"

#include <QString>

#include <cstdint>

class QWidget;

// The client application's own interfaces, as its type library "navarch.tlb" declares them: the
// module objects that plug-ins serve (IClientObject and its document, reference and processor
// forms), the client's kernel that a module object is initialised with (ILocalKernel), and the
// notification sink through which the kernel tells interested parties that data changed
// (INotifySink). Methods return HRESULT and never raise; a failure's text is kept by the object
// (GetLastErrorText).

inline constexpr GUID LIBID_Navarch = MakeGUID("{3A0E5F0C-7B59-4C55-9A0B-6E2D1C4F8A11}");

class ILocalKernel;

// A module object of a plug-in: created by class identifier, then initialised by the client.
class IClientObject : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{FCB772D7-A6DB-4492-AD72-F520D25AAB32}");

    // Binds the object to the client and its edit parameters (name=value pairs separated by
    // commas) and lets it build its form. E_NOTIMPL when the object has no form to offer.
    virtual HRESULT Initialize(ILocalKernel *AKernel, const QString &AEditParams) = 0;
    // The object's class name ("TImportDocModule").
    virtual HRESULT GetClassName(QString &AName) = 0;
    // The object's form (owned by the object), nullptr when it has none.
    virtual HRESULT GetForm(QWidget *&AForm) = 0;
    // The text of the last failure of a call on this object; empty when there was none.
    virtual HRESULT GetLastErrorText(QString &AText) = 0;

protected:
    ~IClientObject() = default;
};

// A module object that opens one document of a document class.
class IStdDocument : public IClientObject
{
public:
    using Parent = IClientObject;
    static constexpr GUID IID = MakeGUID("{797E538F-01E6-4A30-ADA9-7C59F042038A}");

    // Opens the document given as XML (its header attributes and the children its form reads).
    virtual HRESULT OpenDocument(const QString &AXML) = 0;

protected:
    ~IStdDocument() = default;
};

// A module object that lets the user choose a record of a reference.
class IStdReference : public IClientObject
{
public:
    using Parent = IClientObject;
    static constexpr GUID IID = MakeGUID("{0FE98B3F-ED3C-4608-90AD-C7BC034430AF}");

    // The key value of the chosen record; Null when nothing was chosen.
    virtual HRESULT GetSelectedKey(Variant &AKey) = 0;

protected:
    ~IStdReference() = default;
};

// A module object that processes a selection of records (documents chosen in a list).
class IProcessor : public IClientObject
{
public:
    using Parent = IClientObject;
    static constexpr GUID IID = MakeGUID("{4D1B2D20-95A5-4222-9A7F-E14FABD0F1F7}");

    // Safe-call: a failure is the returned code, its text GetLastErrorText.
    virtual HRESULT Process(const Variant &AInput1,
                            const Variant &AInput2,
                            const Variant &AInput3,
                            QString &AOutText,
                            bool &AOutFlag)
            = 0;

protected:
    ~IProcessor() = default;
};

// Told by the kernel when data of the client changed.
class INotifySink : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{8E1C4B2A-5D3F-4E6A-9B7C-0A1D2E3F4B5C}");

    // AEvent: one of the kernel's notification codes; AData: what changed (a document id, say).
    virtual HRESULT Notify(int AEvent, const Variant &AData) = 0;

protected:
    ~INotifySink() = default;
};

// The client itself, as its module objects see it: the logged-in session and the notifications.
class ILocalKernel : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{5B7D2E90-1C3A-4F8B-8D6E-2A4C6E8F0B13}");

    virtual HRESULT GetUserName(QString &AName) = 0;
    virtual HRESULT GetBudgetID(int64_t &AID) = 0;
    virtual HRESULT GetWorkDate(double &ADate) = 0;
    virtual HRESULT Advise(INotifySink *ASink) = 0;
    virtual HRESULT Unadvise(INotifySink *ASink) = 0;
    // Tells every advised sink.
    virtual HRESULT Notify(int AEvent, const Variant &AData) = 0;

protected:
    ~ILocalKernel() = default;
};

// Notification codes of the kernel.
inline constexpr int NOTIFY_DOCUMENT_CHANGED = 1;
inline constexpr int NOTIFY_JOB_FINISHED = 2;

// The file name of the client's type library.
inline constexpr const char16_t *NavarchTypeLibFile = u"navarch.tlb";
