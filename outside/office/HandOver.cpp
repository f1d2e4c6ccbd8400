#include "outside/office/HandOver.h"

#include "outside/office/Automation.h"

#include "platform/os/NamedMutex.h"
#include "platform/os/OSError.h"
#include "platform/os/SharedMemory.h"

#include <QRegularExpression>
#include <QtEndian>

namespace {

const QString Prefix = QStringLiteral("QorToExcel");
// A mutex held longer than this by the client means it hangs; the macro gives up.
constexpr int MutexWaitMs = 30000;

// The block's content read while holding its mutex; false when there is no block.
bool ReadBlock(const QString &ABlock, const QString &AMutex, QByteArray &AContent)
{
    NamedMutex mutex(AMutex);
    if (!mutex.Acquire(MutexWaitMs))
        RaiseOfficeError(QStringLiteral("The report data is locked (%1): %2")
                                 .arg(AMutex, SysErrorMessage(GetLastOSError())));
    return SharedMemory::Read(ABlock, AContent);
}

// UTF-16LE up to the first zero character or the end.
QString Utf16Text(const QByteArray &ABytes, qsizetype AOffset)
{
    QString text;
    for (qsizetype i = AOffset; i + 1 < ABytes.size(); i += 2) {
        const char16_t c = qFromLittleEndian<char16_t>(ABytes.constData() + i);
        if (c == 0)
            break;
        text.append(QChar(c));
    }
    return text;
}

} // namespace

THandOverData ReadHandOver(const QString &ADocument, const QString &AArgument)
{
    THandOverData data;
    QByteArray content;
    const QString runBlock = Prefix + QStringLiteral("Map#") + ADocument;
    if (ReadBlock(runBlock, Prefix + QStringLiteral("Mutex#") + ADocument, content)) {
        data.Text = Utf16Text(content, 0);
        data.Source = runBlock;
        return data;
    }
    if (!AArgument.isEmpty()) {
        data.Text = AArgument;
        data.Source = QStringLiteral("argument");
        return data;
    }
    const QString sharedBlock = Prefix + QStringLiteral("Map");
    if (ReadBlock(sharedBlock, Prefix + QStringLiteral("Mutex"), content) && content.size() >= 8) {
        data.Code = qFromLittleEndian<qint32>(content.constData());
        // The block carries no length: the text runs to its end, which the client fills
        // exactly or with zero characters.
        data.Text = Utf16Text(content, 8);
        data.Source = sharedBlock;
        return data;
    }
    RaiseOfficeError(
            QStringLiteral(
                    "No report data: neither %1 nor %2 exists and the data argument is empty")
                    .arg(runBlock, sharedBlock));
}

IXMLDOMDocument ParseReportData(const QString &AText)
{
    const IXMLDOMDocument document = IXMLDOMDocument::Create();
    if (!document.loadXML(AText))
        RaiseOfficeError(QStringLiteral("The report data is not an XML document: %1")
                                 .arg(document.parseError().reason));
    return document;
}

namespace {

Variant CellValue(const QString &AText)
{
    static const QRegularExpression number(QStringLiteral("^-?[0-9]{1,15}(\\.[0-9]{1,15})?$"));
    if (number.match(AText).hasMatch())
        return AText.toDouble();
    return AText;
}

std::vector<IXMLDOMElement> Elements(const IXMLDOMNodeList &ANodes)
{
    std::vector<IXMLDOMElement> elements;
    for (const IXMLDOMNode &node : ANodes) {
        if (node.nodeType() == NODE_ELEMENT)
            elements.push_back(IXMLDOMElement::Cast(node));
    }
    return elements;
}

TReportRow AttributeCells(const IXMLDOMElement &AElement)
{
    TReportRow row;
    for (const IXMLDOMNode &attribute : AElement.attributes())
        row.push_back(CellValue(attribute.text()));
    return row;
}

} // namespace

std::vector<TReportRow> ReportRows(const IXMLDOMElement &AParent)
{
    std::vector<TReportRow> rows;
    const std::vector<IXMLDOMElement> named = Elements(
            AParent.getElementsByTagName(QStringLiteral("ROW")));
    if (!named.empty()) {
        for (const IXMLDOMElement &element : named)
            rows.push_back(AttributeCells(element));
        return rows;
    }
    for (const IXMLDOMElement &element : Elements(AParent.childNodes())) {
        TReportRow row = AttributeCells(element);
        if (row.empty()) {
            for (const IXMLDOMElement &child : Elements(element.childNodes()))
                row.push_back(CellValue(child.text()));
        }
        if (row.empty())
            row.push_back(CellValue(element.text()));
        rows.push_back(std::move(row));
    }
    return rows;
}
