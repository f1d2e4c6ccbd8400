/*
 * Turns error texts and server replies into ENError values and writes the user's ignore choices
 * back into task documents. There are two paths in. A marked text is split by SplitMarkedText into
 * short message, details and parameters. A server reply is parsed as an XML error document, and
 * the marked form is the fallback when parsing gives no root. TIgnoreParams loads the ignore pairs
 * from the reply, and ENError::AssignIgnoreParams later turns them into ignore_exception marks on
 * the task data. GetExceptionMsg picks the text to show for any caught exception.
 */
#include "updater/server/NError.h"

#include "basalt/utils/XMLUtils.h"
#include "platform/core/Conversions.h"
#include "platform/core/ResourceString.h"
#include "platform/core/Unknown.h"

#include <optional>

namespace {

// Put in front of a reply that is not an error document, so the user sees that the raw text came
// from the server.
const TResourceString SServerError("Произошла серверная ошибка \r");

const QString AlterMsgMarker = QStringLiteral("<ALTERMSG>");
const QString ExInfoMarker = QStringLiteral("<EXINFO>");

struct TMarkedText
{
    QString Msg;
    QString Info;
    QString Params;
};

// Splits "msg<ALTERMSG>info<EXINFO>params" at the first occurrence of each marker; without
// "<ALTERMSG>" the text before "<EXINFO>" is the short message.
TMarkedText SplitMarkedText(const QString &AText)
{
    TMarkedText result;
    QString rest = AText;
    const qsizetype alter = AText.indexOf(AlterMsgMarker);
    const bool hasAlter = alter >= 0;
    if (hasAlter) {
        result.Msg = AText.left(alter);
        rest = AText.mid(alter + AlterMsgMarker.size());
    }
    // Binds to Info when ALTERMSG exists, else to Msg. "a<ALTERMSG>b<EXINFO>c" gives Msg "a", Info
    // "b", Params "c". "a<EXINFO>c" gives Msg "a", Params "c". "abc" gives Msg "abc".
    QString &beforeExInfo = hasAlter ? result.Info : result.Msg;
    const qsizetype exInfo = rest.indexOf(ExInfoMarker);
    if (exInfo < 0) {
        beforeExInfo = rest;
    } else {
        beforeExInfo = rest.left(exInfo);
        result.Params = rest.mid(exInfo + ExInfoMarker.size());
    }
    return result;
}

} // namespace

ENError::ENError(const QString &ASource, int ACode, const QString &AInfo, const QString &AMsg)
    : Exception(ASource)
    , FCode(ACode)
    , FMsg(AMsg)
    , FInfo(AInfo)
{}

ENError::ENError(const QString &AMsg, const QString &AInfo)
    : ENError(AMsg, -1, AInfo, AMsg)
{}

// Message() keeps the whole marked text, while FMsg gets only the part before the markers. For
// "<ALTERMSG>x", FMsg is empty, so Msg() falls back to the whole text.
ENError::ENError(const QString &AMsg, int ACode)
    : Exception(AMsg)
    , FCode(ACode)
{
    TMarkedText parts = SplitMarkedText(AMsg);
    FMsg = std::move(parts.Msg);
    FInfo = std::move(parts.Info);
    FParams = std::move(parts.Params);
}

ENError ENError::CreateFromServerResult(const QString &AMsg)
{
    const IXMLDOMDocument document = IXMLDOMDocument::Create();
    TIgnoreParams ignoreParams;
    // Lets the two branches build through different constructors and then set the shared fields
    // afterwards.
    std::optional<ENError> result;
    if (document.loadXML(AMsg) && document.documentElement()) {
        const IXMLDOMElement root = document.documentElement();
        const bool ignorable = ignoreParams.Load(root);
        int code = StrToIntDef(VarToStr(root.getAttribute(QStringLiteral("code"))), -1);
        // A code of 0 counts as missing, so an error document never yields code 0.
        if (code == 0)
            code = -1;
        // Message() is the whole reply; Info is ALTERMSG and Msg is MESSAGE.
        result.emplace(AMsg,
                       code,
                       GetTextCDATA(root, QStringLiteral("ALTERMSG")),
                       GetTextCDATA(root, QStringLiteral("MESSAGE")));
        result->FParams = GetTextCDATA(root, QStringLiteral("PARAMS"));
        result->FIgnorable = ignorable;
    } else {
        // The code comes from the raw reply, not the prefixed text. "QOR-1234 ..." gives "1234",
        // which is 1234. A non-numeric slice gives -1.
        result.emplace(SServerError.Load() + AMsg, StrToIntDef(AMsg.mid(4, 4), -1));
    }
    result->FResponseData = AMsg;
    // Both branches engage the list, even when it is empty, so AssignIgnoreParams always writes at
    // least the mark with the code for server results.
    result->FIgnoreParams = std::move(ignoreParams);
    return std::move(*result);
}

bool ENError::IsServerConnectionInvalid() const
{
    return FCode == static_cast<int>(E_ABORT);
}

void ENError::AddIgnoreParam(const QString &ACode, const QString &AParam)
{
    if (!FIgnoreParams)
        FIgnoreParams.emplace();
    FIgnoreParams->append(TIgnoreParam::Create(ACode, AParam));
}

void ENError::AssignIgnoreParams(const IXMLDOMElement &ATaskData, bool ACodeOnly) const
{
    if (!FIgnoreParams)
        return;
    // Pairs with an empty code are skipped. If none had a code, a single mark carries FCode, e.g.
    // id="-1".
    bool written = false;
    for (const TIgnoreParam &param : *FIgnoreParams) {
        if (param.Code.isEmpty())
            continue;
        if (ACodeOnly)
            TIgnoreParams::AssignParam(ATaskData, param.Code);
        else
            TIgnoreParams::AssignParam(ATaskData, param.Code, param.Param);
        written = true;
    }
    if (!written)
        TIgnoreParams::AssignParam(ATaskData, QString::number(FCode));
}

bool TIgnoreParams::Load(const IXMLDOMElement &AData)
{
    const QString name = QStringLiteral("IGNORE_PARAMS");
    const IXMLDOMElement outer = GetFirstElement(AData, name);
    if (!outer)
        return false;
    for (IXMLDOMElement item = GetFirstElement(outer, name); item; item = GetNextElement(item))
        append(TIgnoreParam::Create(VarToStr(item.getAttribute(QStringLiteral("CODE"))),
                                    VarToStr(item.getAttribute(QStringLiteral("PARAM")))));
    return true;
}

// The mark is created in the task element's own document before it is appended there.
IXMLDOMElement TIgnoreParams::AssignParam(const IXMLDOMElement &ATaskData, const QString &ACode)
{
    const IXMLDOMElement mark = ATaskData.ownerDocument().createElement(
            QStringLiteral("ignore_exception"));
    mark.setAttribute(QStringLiteral("id"), ACode);
    ATaskData.appendChild(mark);
    return mark;
}

IXMLDOMElement TIgnoreParams::AssignParam(const IXMLDOMElement &ATaskData,
                                          const QString &ACode,
                                          const QString &AParam)
{
    const IXMLDOMElement mark = AssignParam(ATaskData, ACode);
    mark.setAttribute(QStringLiteral("param"), AParam);
    return mark;
}

QString GetExceptionMsg(const Exception &E)
{
    // Gives the short message, not Message(), which may still hold the whole marked text or reply.
    if (const auto *error = dynamic_cast<const ENError *>(&E))
        return error->Msg();
    return E.Message();
}

QString GetExceptionMsg(const std::exception &E)
{
    if (const auto *e = dynamic_cast<const Exception *>(&E))
        return GetExceptionMsg(*e);
    // The what() bytes are decoded with the local 8-bit encoding.
    return QString::fromLocal8Bit(E.what());
}
