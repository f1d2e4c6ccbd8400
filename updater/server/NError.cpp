#include "NError.h"

#include "Unknown.h"

namespace {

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

ENError::ENError(const QString &AMsg, int ACode)
    : Exception(AMsg)
    , FCode(ACode)
{
    TMarkedText parts = SplitMarkedText(AMsg);
    FMsg = std::move(parts.Msg);
    FInfo = std::move(parts.Info);
    FParams = std::move(parts.Params);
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

QString GetExceptionMsg(const Exception &E)
{
    if (const auto *error = dynamic_cast<const ENError *>(&E))
        return error->Msg();
    return E.Message();
}
