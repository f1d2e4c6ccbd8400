/*
 * Implements the server side of the wire format using Qt byte arrays and the shared gzip, MD5 and
 * text-encoding helpers. Each function stands alone and keeps no state, and ServerErrorText builds
 * its document from NewReplyRoot like every other reply.
 */
#include "tools/appserver/WireFormat.h"

#include "platform/codec/GZip.h"
#include "platform/text/Encodings.h"

#include <QList>

namespace {

const QByteArray GZipV2Mark("gzipv2");

// '+' is turned into a blank before percent-decoding, so an encoded %2B still yields a literal
// '+': "a+b%2Bc" decodes to "a b+c".
QString DecodeFormPart(QByteArrayView part)
{
    QByteArray bytes = part.toByteArray();
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

} // namespace

std::map<QString, QString> DecodeFormBody(QByteArrayView body)
{
    std::map<QString, QString> params;
    // Empty pieces from "&&" or a trailing '&' are dropped. Only the first '=' splits, so "k=a=b"
    // gives k the value "a=b".
    for (const QByteArray &pair : body.toByteArray().split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0)
            params[DecodeFormPart(pair)] = QString();
        else
            params[DecodeFormPart(QByteArrayView(pair).first(equals))] = DecodeFormPart(
                    QByteArrayView(pair).sliced(equals + 1));
    }
    return params;
}

QByteArray FrameGZipV2(QByteArrayView data)
{
    QByteArray framed = GZipV2Mark;
    // The mark is written first and the compressed stream appended after it in the same buffer.
    GZipCompressAppend(data, 1, framed);
    return framed;
}

QByteArray UnframeGZipV2(QByteArrayView payload)
{
    // Payloads without the mark pass through as they are, so plain and framed bodies share one
    // entry point.
    if (!payload.startsWith(GZipV2Mark))
        return payload.toByteArray();
    return GZipDecompress(payload.sliced(GZipV2Mark.size()));
}

QString PasswordHash(const QString &password)
{
    return QStringLiteral("ver3:") + Md5Hex(EncodeText(password, TEncoding::Ansi), true);
}

QString ServerErrorText(const QString &prefix, int code, const QString &message, bool ignorable)
{
    const IXMLDOMElement root = NewReplyRoot(QStringLiteral("ERROR"));
    const IXMLDOMDocument doc = root.ownerDocument();
    root.setAttribute(QStringLiteral("code"), code);
    const IXMLDOMElement text = doc.createElement(QStringLiteral("MESSAGE"));
    text.appendChild(doc.createCDATASection(message));
    root.appendChild(text);
    // The list and its single entry are both named IGNORE_PARAMS; the entry repeats the error code
    // and carries an empty PARAM.
    if (ignorable) {
        const IXMLDOMElement list = doc.createElement(QStringLiteral("IGNORE_PARAMS"));
        const IXMLDOMElement entry = doc.createElement(QStringLiteral("IGNORE_PARAMS"));
        entry.setAttribute(QStringLiteral("CODE"), code);
        entry.setAttribute(QStringLiteral("PARAM"), QString());
        list.appendChild(entry);
        root.appendChild(list);
    }
    return prefix + root.xml();
}

IXMLDOMElement NewReplyRoot(const QString &name)
{
    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    doc.setEncoding(QStringLiteral("UTF-8"));
    const IXMLDOMElement root = doc.createElement(name);
    doc.setDocumentElement(root);
    return root;
}
