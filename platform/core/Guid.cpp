/*
 * Converts GUIDs to and from the braced registry text and creates random ones. Parsing goes
 * through GuidDetail::Parse, the same routine that MakeGUID runs at compile time, and StringToGUID
 * turns a failure into EConvertError.
 */
#include "platform/core/Guid.h"

#include "platform/core/Exception.h"

#include <QUuid>

QString GUIDToString(const GUID &guid)
{
    return QString::asprintf("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                             guid.Data1,
                             guid.Data2,
                             guid.Data3,
                             guid.Data4[0],
                             guid.Data4[1],
                             guid.Data4[2],
                             guid.Data4[3],
                             guid.Data4[4],
                             guid.Data4[5],
                             guid.Data4[6],
                             guid.Data4[7]);
}

bool TryStringToGUID(const QString &text, GUID &guid)
{
    // Parsing into a local GUID leaves the caller's value unchanged when the text is rejected.
    GUID parsed;
    if (!GuidDetail::Parse(text.utf16(), static_cast<int>(text.size()), parsed))
        return false;
    guid = parsed;
    return true;
}

GUID StringToGUID(const QString &text)
{
    GUID guid;
    if (!TryStringToGUID(text, guid))
        throw EConvertError(QStringLiteral("'%1' is not a valid GUID value").arg(text));
    return guid;
}

GUID CreateGUID()
{
    // QUuid has the same four fields as GUID, so they are copied one to one.
    const QUuid uuid = QUuid::createUuid();
    GUID guid;
    guid.Data1 = uuid.data1;
    guid.Data2 = uuid.data2;
    guid.Data3 = uuid.data3;
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = uuid.data4[i];
    return guid;
}
