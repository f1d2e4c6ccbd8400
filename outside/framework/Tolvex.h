#pragma once

#include "outside/framework/FrameworkExport.h"

#include "platform/core/Unknown.h"
#include "platform/xml/XMLDom.h"

#include <QString>

#include <cstdint>
#include <functional>

class IStatusForm;
class QWidget;

// The client's server calls: every request is a task document of the application server, sent
// through the client's one session (LocalKernel.h logs it in). Main thread only.

// The outcome of a server job that ExecJobXMLEx started.
class IExecXMLResult : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{C2A8E4F1-6B3D-4A7E-9F20-5D1B3C7E9A42}");

    // The job's reply text; empty when it failed.
    virtual QString GetResultText() = 0;
    // The failure's text; empty when the job succeeded.
    virtual QString GetErrorText() = 0;

protected:
    ~IExecXMLResult() = default;
};

using TExecXMLResultProc = std::function<void(IExecXMLResult *AResult)>;

class FRAMEWORK_EXPORT Tolvex
{
public:
    Tolvex() = delete;

    // Sends the request (its root element, or its XML text) and returns the reply text. Raises
    // the session's errors (ENError for a server error text, a lost connection, a session that is
    // not open) and EAbort when the user cancels the status window.
    static QString ExecXML(const IXMLDOMElement &ARequest);
    static QString ExecXML(const QString &ARequestText);
    // The reply as an XML document; raises EXMLDocError for a reply that is no XML.
    static IXMLDOMDocument ParseResult(const QString &AReplyText);
};

// Runs the request as a server job and calls AHandler with its result once the job ends (on the
// main thread; with AWait before returning). AOwner is the form on whose behalf the job runs
// (may be nullptr); AShowStatus shows the status window while the job runs.
FRAMEWORK_EXPORT void ExecJobXMLEx(QWidget *AOwner,
                                   const IXMLDOMElement &ARequest,
                                   bool AWait,
                                   bool AShowStatus,
                                   const TExecXMLResultProc &AHandler);

// A new identifier, unique among all identifiers this function gives on this machine: the
// milliseconds of the clock, the process and a counter in 63 bits.
FRAMEWORK_EXPORT int64_t Gen_ID();

// The attribute's text, ADefault when the element lacks it.
FRAMEWORK_EXPORT QString GetAttrValue(const IXMLDOMElement &AElement,
                                      const QString &AName,
                                      const QString &ADefault = QString());

// Kinds of GetStatusFormIntf (bits): 0x10 a window, 0x20 modal use, 0x40 "Отмена", 0x80 "Скрыть".
inline constexpr int STATUS_FORM_PROGRESS = 0x20;

// A new progress window (not yet shown); released, it closes.
FRAMEWORK_EXPORT ComPtr<IStatusForm> GetStatusFormIntf(int AKind);
