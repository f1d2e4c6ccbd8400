#pragma once

#include "platform/core/Unknown.h"
#include "platform/xml/XMLDom.h"
#include "updater/server/NError.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// Server results and their errors. A job's result text is either a result document or an error
// text: "error:" + error document (reported by the server), "exception:" + error document (an
// exception caught on the way), or "QOR-nnnn..." (a server message whose code is its four digits).
// An error text becomes an INServerError; the handlers registered by code decide whether the call
// is repeated (with ignore marks in its task document), and an error nobody handled becomes an
// ENError raised in the caller's thread.

// What the error model needs of a job: its task document, its result text and its session's
// interactive lock (one handler at a time may talk to the user). The session's job object is seen
// through this view. Called on the thread that runs the job's result callback.
class INServerErrorJob
{
public:
    // The root element of the task document; ignore marks are added to it and the finished
    // children of a batch are removed from it.
    virtual IXMLDOMElement GetTaskDoc() = 0;
    virtual QString GetResultData() = 0;
    virtual void SetResultData(const QString &AValue) = 0;
    // The job's session is logged on.
    virtual bool ServerActive() = 0;
    // True (and the lock taken) when nobody else holds the interactive lock.
    virtual bool AcquireInteractive() = 0;
    virtual void EnableInteractive() = 0;

protected:
    ~INServerErrorJob() = default;
};

// A server error. Reference-counted; created and used on one thread.
class INServerError : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{0912C4C7-5ED7-48FA-A084-593C2DA0CD9D}");

    // "error:", "exception:" or "QOR-".
    virtual QString GetSourceType() = 0;
    // The error document, or the whole "QOR-" text.
    virtual QString GetSourceData() = 0;
    virtual QString GetMessage() = 0;
    // Further details (the document's ALTERMSG).
    virtual QString GetAlterMessage() = 0;
    virtual QString GetParams() = 0;
    virtual int GetCode() = 0;
    // The user may repeat the call ignoring this error.
    virtual bool GetIgnorable() = 0;
    virtual bool HasIgnoreParams() = 0;
    virtual int IgnoreParamCount() = 0;
    virtual QString IgnoreParamCode(int AIndex) = 0;
    virtual QString IgnoreParamParam(int AIndex) = 0;
    // The source data for an "error:" text, else empty.
    virtual QString GetErrorDocument() = 0;
    virtual bool GetHandled() = 0;
    virtual void SetHandled(bool AValue) = 0;
    // Adds the ignore marks of this error to the job's task document: one per pair with a code
    // (with its param unless ACodeOnly), or one with this error's code when none was added.
    virtual void AssignIgnoreParams(INServerErrorJob &AJob, bool ACodeOnly) = 0;
    // A new ENError: message = source data, Msg = message, Info = alternative message, with the
    // parameters and the ignore pairs.
    virtual ENError CreateException() = 0;
    [[noreturn]] virtual void RaiseException() = 0;
    // Handled: the silent abort (EAbort); otherwise raises the new ENError.
    [[noreturn]] virtual void RaiseOrAbort() = 0;
    // Nothing for an empty AException; raises it when this error is not handled; otherwise
    // frees it and aborts silently.
    virtual void RaiseOrAbortWith(std::unique_ptr<ENError> &AException) = 0;
    // Runs the registered handlers (TNServerErrorHandlers::Handle); then, with ARaise and no
    // redo, RaiseOrAbort.
    virtual void Handle(INServerErrorJob &AJob, bool &ARedo, bool ARaise) = 0;

protected:
    ~INServerError() = default;
};

// The error object of the server access.
class TNServerErrorIntf final : public TInterfacedObject<INServerError>
{
public:
    static ComPtr<INServerError> Create(const QString &ASourceType,
                                        int ACode,
                                        const QString &AMessage,
                                        const QString &ASourceData);
    // From "error:..." or "exception:...": the part up to the first ":" is the source type, the
    // rest the error document. A document that does not parse raises the XML loader's error.
    static ComPtr<INServerError> CreateFromXML(const QString &AText);

    QString GetSourceType() override { return FSourceType; }
    QString GetSourceData() override { return FSourceData; }
    QString GetMessage() override { return FMessage; }
    QString GetAlterMessage() override { return FExInfo; }
    QString GetParams() override { return FParams; }
    int GetCode() override { return FCode; }
    bool GetIgnorable() override { return FIgnorable; }
    bool HasIgnoreParams() override { return !FIgnoreParams.isEmpty(); }
    int IgnoreParamCount() override { return int(FIgnoreParams.size()); }
    QString IgnoreParamCode(int AIndex) override { return FIgnoreParams.at(AIndex).Code; }
    QString IgnoreParamParam(int AIndex) override { return FIgnoreParams.at(AIndex).Param; }
    QString GetErrorDocument() override;
    bool GetHandled() override { return FHandled; }
    void SetHandled(bool AValue) override { FHandled = AValue; }
    void AssignIgnoreParams(INServerErrorJob &AJob, bool ACodeOnly) override;
    ENError CreateException() override;
    [[noreturn]] void RaiseException() override;
    [[noreturn]] void RaiseOrAbort() override;
    void RaiseOrAbortWith(std::unique_ptr<ENError> &AException) override;
    void Handle(INServerErrorJob &AJob, bool &ARedo, bool ARaise) override;

private:
    QString FSourceType;
    QString FSourceData;
    QString FMessage;
    QString FExInfo;
    QString FParams;
    bool FIgnorable = false;
    TIgnoreParams FIgnoreParams;
    int FCode = -1;
    bool FHandled = false;
};

// The error of an error text, or nil for any other text (prefixes compare case-sensitively).
ComPtr<INServerError> ParseServerErrorText(const QString &AText);
// Whether ParseServerErrorText finds an error in the text of these UTF-8 bytes.
bool IsServerErrorText(QByteArrayView AUtf8);

// The error of a finished job, or nil. An error text empties the job's result data. For a batch
// (task root "TASK") the result's children are matched with the task's: completed ones are
// removed from the task (a repeat only does what is left), and the first failed one gives the
// error, the job's result data becoming the parsed result document.
ComPtr<INServerError> GetTaskResult(INServerErrorJob &AJob);

// A handler of server errors: may set ARedo to repeat the call and mark the error handled.
using TNServerResultHandlerProc
        = std::function<void(INServerErrorJob &AJob, INServerError &AError, bool &ARedo)>;

// The handlers of server errors by code, and the default handler that runs for errors no code
// handler marked handled. Empty until the application installs the standard handlers
// (InstallStandardServerErrorHandlers, NServerHandlers) at start-up; meant to be filled on the
// main thread before the first call and only read afterwards.
class TNServerErrorHandlers
{
public:
    TNServerErrorHandlers() = delete;

    // Raises EListError when a handler for the code exists.
    static void RegisterHandler(TNServerResultHandlerProc AHandler, int64_t ACode);
    // Removes the handler of the code (for modules that unload).
    static void UnregisterHandler(int64_t ACode);
    // Installs a default handler and returns the one it replaces.
    static TNServerResultHandlerProc SetDefaultHandler(TNServerResultHandlerProc AHandler);
    // ARedo := false; the code's handler, then the default handler unless the error is handled.
    static void Handle(INServerErrorJob &AJob, INServerError &AError, bool &ARedo);
};

// Takes the WARNINGS and HINTS elements out of a result: each of their child nodes becomes a
// line (numbered "n. " when that element has several) of the warnings or the hints text. Looks at
// the root and its following siblings, or, for a batch root "TASK", at its children. An empty
// text gives a new empty document; a text that does not parse raises the XML loader's error.
IXMLDOMDocument ExtractWarningsAndHints(const QString &AText, QString &AWarnings, QString &AHints);
// ExtractWarningsAndHints, then the warnings in a warning box and the hints in an information
// box (OK only), warnings first. Main thread.
IXMLDOMDocument ShowWarningsAndHints(const QString &AText);
// The same for a reply given as UTF-8 bytes, without its text copy.
IXMLDOMDocument ShowWarningsAndHintsUtf8(QByteArrayView AUtf8);
// ExtractWarningsAndHints of a reply given as UTF-8 bytes.
IXMLDOMDocument ExtractWarningsAndHintsUtf8(QByteArrayView AUtf8,
                                            QString &AWarnings,
                                            QString &AHints);
// The warning box, then the information box, each when its text is not empty. Main thread.
void ShowWarningsAndHints(const QString &AWarnings, const QString &AHints);
// The same, returning the cleaned document's XML text.
QString ShowWarningsAndHintsXML(const QString &AText);
