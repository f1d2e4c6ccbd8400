#include "basalt/utils/NXMLUtils.h"
#include "platform/core/Exception.h"
#include "tests/fuzz/FuzzSupport.h"

// Values pulled out of a reply text by string scanning, as the session reads a data reply and
// the HTTP transport its session and job numbers. The first line is a tag name, the rest the
// reply.

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    FuzzInitialize();
    const QString input = FuzzText(AData, ASize);
    const qsizetype lineEnd = input.indexOf(u'\n');
    const QString tag = lineEnd < 0 ? QStringLiteral("RESULT") : input.left(lineEnd);
    const QString text = lineEnd < 0 ? input : input.mid(lineEnd + 1);
    QString value;
    for (const QString &name : {tag, QStringLiteral("HEADER"), QStringLiteral("RESULT")}) {
        try {
            XMLResponsePr::ExtractCData(text, name, value);
        } catch (const Exception &) {
        }
    }
    for (const QString &name : {QStringLiteral("recordCount"), QStringLiteral("SESSION_ID"), tag}) {
        XMLResponsePr::ExtractVal(text, name + QStringLiteral("=\""), QStringLiteral("\""), value);
        try {
            XMLResponsePr::ExtractInt(text, name + QStringLiteral("=\""), QStringLiteral("\""));
        } catch (const Exception &) {
        }
    }
    // The scanner from every position a caller could hand it, including ones outside the text.
    for (int start : {-1, 0, int(text.size() / 2), int(text.size()), int(text.size()) + 1}) {
        int position = start;
        value.clear();
        try {
            XMLPr::ExtractTagValue(text, position, value);
        } catch (const Exception &) {
        }
    }
    return 0;
}
