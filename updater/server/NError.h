#pragma once

#include "platform/core/Exception.h"
#include "platform/xml/XMLDom.h"

#include <QList>
#include <QString>

#include <optional>

// The error exception of the updater and the server access: every failure of their own (a missing
// file, an unreachable share, a lost connection, an error returned by the application server) is
// raised as an ENError. Besides the message it carries an integer code (-1 for the program's own
// errors, E_ABORT for a lost connection), the server's short message, an alternative (detailed)
// message, free parameters, and the ignore parameters that tell the server which of its errors the
// user chose to ignore when a call is repeated.
//
// An ENError is a value: copying it copies its ignore list. The constructors never fail on odd
// input. Any thread may create one; one object belongs to one thread.

// One error the server is asked to ignore: its code and, optionally, its parameter.
struct TIgnoreParam
{
    QString Code;
    QString Param;

    static TIgnoreParam Create(const QString &ACode, const QString &AParam)
    {
        return TIgnoreParam{ACode, AParam};
    }
    friend bool operator==(const TIgnoreParam &, const TIgnoreParam &) = default;
};

// The ignore parameters of an error, in insertion order.
class TIgnoreParams : public QList<TIgnoreParam>
{
public:
    using QList<TIgnoreParam>::QList;

    // Appends the pairs (CODE, PARAM) of the error document's IGNORE_PARAMS element; true when
    // that element exists (even empty: it alone makes the error ignorable), false otherwise.
    bool Load(const IXMLDOMElement &AData);
    // Appends an ignore mark <ignore_exception id="ACode" [param="AParam"]/> to a task document's
    // element and returns it.
    static IXMLDOMElement AssignParam(const IXMLDOMElement &ATaskData, const QString &ACode);
    static IXMLDOMElement AssignParam(const IXMLDOMElement &ATaskData,
                                      const QString &ACode,
                                      const QString &AParam);
};

class ENError : public Exception
{
public:
    // The message is ASource; Msg, Info and Code as given; no parameters.
    ENError(const QString &ASource, int ACode, const QString &AInfo, const QString &AMsg);
    // A program error with details: code -1, the message and Msg are AMsg.
    ENError(const QString &AMsg, const QString &AInfo);
    // The marked text: "msg<ALTERMSG>info<EXINFO>params"; either marker may be missing. The
    // message is the whole text.
    ENError(const QString &AMsg, int ACode);

    // The error of a server reply: an error document gives its code (-1 when missing or 0),
    // MESSAGE, ALTERMSG, PARAMS and ignore parameters; any other text gives "Произошла серверная
    // ошибка \r" + the text in the marked form, with the code read from its characters 5 to 8
    // (the number of a "QOR-" text; -1 when they are none). Raises only when the XML parser
    // itself fails.
    static ENError CreateFromServerResult(const QString &AMsg);

    const char *ClassName() const override { return "ENError"; }

    // The short message, or the message when there is none.
    QString Msg() const { return FMsg.isEmpty() ? Message() : FMsg; }
    QString Info() const { return FInfo; }
    QString AlterMsg() const { return FInfo; }
    QString Params() const { return FParams; }
    void SetParams(const QString &AValue) { FParams = AValue; }
    int Code() const { return FCode; }
    bool Ignorable() const { return FIgnorable; }
    // The ignore list; nullptr while there is none.
    const TIgnoreParams *IgnoreParams() const { return FIgnoreParams ? &*FIgnoreParams : nullptr; }
    QString ResponseData() const { return FResponseData; }
    // True for the lost connection that the HTTP transport reports (code E_ABORT).
    bool IsServerConnectionInvalid() const;

    // Appends the pair, creating the list when there is none.
    void AddIgnoreParam(const QString &ACode, const QString &AParam);
    // Marks the task document so that a repeated call ignores this error: one ignore mark per
    // pair with a code (with its parameter unless ACodeOnly), or, when none was written, one
    // with this error's code. Nothing happens while there is no ignore list.
    void AssignIgnoreParams(const IXMLDOMElement &ATaskData, bool ACodeOnly) const;

private:
    int FCode = -1;
    QString FMsg;
    QString FInfo;
    QString FParams;
    std::optional<TIgnoreParams> FIgnoreParams;
    bool FIgnorable = false;
    QString FResponseData;
};

// The text to show the user or write to the log: an ENError's Msg, any other exception's message.
QString GetExceptionMsg(const Exception &E);
// The same for anything thrown: the standard exceptions give their what() text.
QString GetExceptionMsg(const std::exception &E);
