/*
 * Implements the DOM helpers declared alongside: text and attribute payloads pass through
 * StrToXMLStr/XMLStrToStr, CDATA payloads through PutTextCDATA/GetTextCDATA, and binary payloads
 * add Base64 and gzip on top of the CDATA pair. Lookups build on a few element walks
 * (GetFirstElement, GetNextElement, getSingleElement), and the write helpers first remove an
 * existing child of that name so a name holds one payload. CloneNode is the single recursive
 * copier behind both public clone entry points. The only shared state is the per-thread nesting
 * record that BeginXMLWork and EndXMLWork keep around the process-wide NullStrictConvert setting.
 */
#include "basalt/utils/XMLUtils.h"
#include "basalt/utils/XMLUtils_p.h"

#include "basalt/utils/StrUtil.h"
#include "platform/codec/GZip.h"
#include "platform/core/ResourceString.h"

namespace {

TResourceString SErrorLoadingXML("Error loading XML");
TResourceString SHasMoreElements("XMLUtils::getSingleElement >> Has more one elements.");
TResourceString SInvalidNodeType("Invalid node type");

const QString LineBreakRef = QStringLiteral("&#10;");

// Searches all descendants, not only direct children, because getElementsByTagName walks the whole
// subtree; item(0) is the first in document order.
IXMLDOMElement FirstDescendant(const IXMLDOMElement &element, const QString &name)
{
    return IXMLDOMElement::Query(element.getElementsByTagName(name).item(0));
}

// The text node children's raw value of the first descendant of that name.
QString FirstTextOf(const IXMLDOMElement &element, const QString &name)
{
    // Only the first text child is returned, so text split by a comment or CDATA section yields
    // just its leading part.
    const IXMLDOMElement found = FirstDescendant(element, name);
    if (!found)
        return {};
    for (IXMLDOMNode child = found.firstChild(); child; child = child.nextSibling()) {
        if (child.nodeType() == NODE_TEXT)
            return child.text();
    }
    return {};
}

} // namespace

QString StrToXMLStr(const QString &text)
{
    // Fast path: scans for the first CR or LF, and text without either is returned as it is, with
    // nothing allocated.
    qsizetype first = 0;
    while (first < text.size() && text[first] != u'\r' && text[first] != u'\n')
        ++first;
    if (first == text.size())
        return text;
    QString out;
    // Reserves about 20% extra, since each LF grows from one character to five.
    out.reserve(text.size() + text.size() / 5);
    // The prefix before the first line break is copied unchanged; from there on CR is dropped and
    // LF becomes "&#10;", so "a\r\nb" becomes "a&#10;b".
    out.append(QStringView(text).left(first));
    for (qsizetype i = first; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n')
            out.append(LineBreakRef);
        else if (c != u'\r')
            out.append(c);
    }
    return out;
}

QString XMLStrToStr(const QString &text, bool crlf)
{
    // "&#13;" or "&#10;" starting at i, all five characters inside the text.
    const auto refAt = [&text](qsizetype i) -> QChar {
        // Needs all five characters inside the text, so a trailing "&#1" is kept literally; a
        // third digit other than 3 or 0 makes the ampersand plain text.
        if (i + 5 > text.size() || text[i] != u'&' || text[i + 1] != u'#' || text[i + 2] != u'1'
            || text[i + 4] != u';')
            return QChar();
        return text[i + 3] == u'3' || text[i + 3] == u'0' ? text[i + 3] : QChar();
    };
    // Finds the first ampersand that really starts a reference; text with none is returned
    // unchanged.
    qsizetype first = text.indexOf(u'&');
    while (first >= 0 && refAt(first).isNull())
        first = text.indexOf(u'&', first + 1);
    if (first < 0)
        return text;
    QString out;
    out.reserve(text.size());
    out.append(QStringView(text).left(first));
    for (qsizetype i = first; i < text.size(); ++i) {
        const QChar kind = refAt(i);
        if (kind.isNull()) {
            out.append(text[i]);
            continue;
        }
        // "&#13;" falls through with nothing appended, so CR references vanish and only "&#10;"
        // yields a line break.
        if (kind == u'0')
            out.append(crlf ? QStringLiteral("\r\n") : QStringLiteral("\n"));
        // Skips the remaining four reference characters; with the loop's increment all five are
        // consumed, so "x&#10;y" with crlf gives "x\r\ny".
        i += 4;
    }
    return out;
}

QString StrToCDATAStr(const QString &text)
{
    return CRLF2LF(text);
}

QString CDATAStrToStr(const QString &text)
{
    return LF2CRLF(text);
}

IXMLDOMElement LoadFromXML(const QString &xml, bool raiseError)
{
    IXMLDOMDocument doc = IXMLDOMDocument::Create();
    doc.loadXML(xml);
    IXMLDOMElement root = doc.documentElement();
    // When raiseError is false a document without a root element returns the nil root and the
    // parse error is dropped.
    if (!root && raiseError) {
        const TXMLParseError error = doc.parseError();
        // An error code of 0 means the parser gave no reason, so only the bare message is raised.
        if (error.errorCode == 0)
            throw Exception(SErrorLoadingXML);
        throw Exception(SErrorLoadingXML.Load() + QStringLiteral(":\r\n") + error.reason);
    }
    return root;
}

namespace {
// The copy behind CloneXMLNodeToXMLDoc and XMLPr.CloneNodeToDoc; invalidType is the message for
// node types that are not copied.
IXMLDOMNode CloneNode(const IXMLDOMNode &node,
                      const IXMLDOMDocument &document,
                      bool deep,
                      const QString &newName,
                      const QString &invalidType)
{
    // newName applies only to the node being copied; recursive calls pass an empty name so
    // attributes and children keep their own names.
    const QString name = newName.isEmpty() ? node.nodeName() : newName;
    switch (node.nodeType()) {
    case NODE_ELEMENT: {
        // The copy keeps the element's namespace and the declarations made on it, so that it
        // means in the target what it meant where it came from.
        IXMLDOMElement copy = IXMLDOMElement::Cast(
                document.createNode(NODE_ELEMENT, name, node.namespaceURI()));
        for (const auto &[prefix, uri] : IXMLDOMElement::Cast(node).namespaceDeclarations())
            copy.declareNamespace(prefix, uri);
        // Attributes are copied shallowly; they are created in the target document so they can be
        // attached there.
        for (IXMLDOMNode attr : node.attributes())
            copy.setAttributeNode(
                    IXMLDOMAttribute::Cast(CloneNode(attr, document, false, {}, invalidType)));
        if (deep) {
            for (IXMLDOMNode child : node.childNodes())
                copy.appendChild(CloneNode(child, document, true, {}, invalidType));
        }
        return copy;
    }
    case NODE_ATTRIBUTE: {
        IXMLDOMNode copy = document.createNode(NODE_ATTRIBUTE, name, node.namespaceURI());
        copy.setNodeValue(node.nodeValue());
        return copy;
    }
    case NODE_TEXT:
        // Character nodes are rebuilt from their value through VarToStr, so a Null value becomes
        // empty text.
        return document.createTextNode(VarToStr(node.nodeValue()));
    case NODE_CDATA_SECTION:
        return document.createCDATASection(VarToStr(node.nodeValue()));
    case NODE_COMMENT:
        return document.createComment(VarToStr(node.nodeValue()));
    case NODE_ENTITY_REFERENCE:
        return document.createEntityReference(name);
    case NODE_PROCESSING_INSTRUCTION:
        return document.createProcessingInstruction(name, VarToStr(node.nodeValue()));
    case NODE_DOCUMENT_FRAGMENT: {
        IXMLDOMDocumentFragment copy = document.createDocumentFragment();
        if (deep) {
            for (IXMLDOMNode child : node.childNodes())
                copy.appendChild(CloneNode(child, document, true, {}, invalidType));
        }
        return copy;
    }
    default:
        // Document, document-type, entity and notation nodes land here and raise with the caller's
        // message.
        throw EXMLDocError(invalidType);
    }
}
} // namespace

IXMLDOMNode CloneXMLNodeToXMLDoc(const IXMLDOMNode &node,
                                 const IXMLDOMDocument &document,
                                 bool deep,
                                 const QString &newName)
{
    return CloneNode(node, document, deep, newName, SInvalidNodeType);
}

IXMLDOMNode CloneXMLNodeWithMessage(const IXMLDOMNode &node,
                                    const IXMLDOMDocument &document,
                                    bool deep,
                                    const QString &invalidType)
{
    return CloneNode(node, document, deep, {}, invalidType);
}

void FindAndDeleteNode(const IXMLDOMElement &element, const QString &name)
{
    // Only direct children are examined, and only the first match is removed.
    if (IXMLDOMElement found = GetFirstElement(element, name))
        element.removeChild(found);
}

IXMLDOMNodeList getChildsByTagName(const IXMLDOMNode &start, const QString &name)
{
    // The "./" prefix limits the XPath to direct children of start.
    return start.selectNodes(QStringLiteral("./") + name);
}

IXMLDOMElement getSingleElement(const IXMLDOMNode &start, const QString &name)
{
    if (!start)
        return {};
    const IXMLDOMNodeList found = getChildsByTagName(start, name);
    // Two or more matches raise rather than silently picking one.
    if (found.length() > 1)
        throw Exception(SHasMoreElements);
    return IXMLDOMElement::Cast(found.item(0));
}

QString getAttr(const IXMLDOMElement &element, const QString &name, const QString &defaultValue)
{
    const Variant value = element.getAttribute(name);
    // A missing attribute arrives as Null and yields defaultValue; an attribute present but empty
    // yields empty text.
    return VarIsNull(value) ? defaultValue : VarToStr(value);
}

IXMLDOMElement getElementByAttr(const IXMLDOMElement &element,
                                const QString &tagName,
                                const QString &attrName,
                                const Variant &attrValue)
{
    for (IXMLDOMNode child : element.childNodes()) {
        const IXMLDOMElement candidate = IXMLDOMElement::Cast(child);
        if (candidate.tagName() == tagName && candidate.getAttribute(attrName) == attrValue)
            return candidate;
    }
    return {};
}

void appendElementAttributesFrom(const IXMLDOMElement &element, const TStrings &attributes)
{
    for (int i = 0; i < attributes.Count(); ++i) {
        const QString name = attributes.Names(i);
        // Lines without "name=" have an empty name and are skipped.
        if (!name.isEmpty())
            element.setAttribute(name, getUnquoted(attributes.ValueFromIndex(i), u'\''));
    }
}

void appendElementAttributesFrom(const IXMLDOMElement &element, const QString &commaText)
{
    TStringList list;
    list.SetCommaText(commaText);
    appendElementAttributesFrom(element, list);
}

QString getElementAttributesAsCommaText(const IXMLDOMElement &element)
{
    TStringList list;
    for (IXMLDOMNode attr : element.attributes())
        list.Add(attr.nodeName() + QLatin1Char('=') + attr.text());
    return list.CommaText();
}

IXMLDOMElement CreateElement(const QString &name, const IXMLDOMDocument &document)
{
    // With a nil document a fresh one is created to own the element, which is returned detached.
    return (document ? document : IXMLDOMDocument::Create()).createElement(name);
}

IXMLDOMElement CreateChildElement(const IXMLDOMElement &element, const QString &name)
{
    IXMLDOMElement child = element.ownerDocument().createElement(name);
    element.appendChild(child);
    return child;
}

IXMLDOMElement ObtainChildElement(const IXMLDOMElement &element, const QString &name)
{
    IXMLDOMElement child = getSingleElement(element, name);
    // Because getSingleElement raises on duplicates, this also raises when the element already has
    // two such children.
    return child ? child : CreateChildElement(element, name);
}

void ClearElement(const IXMLDOMElement &element)
{
    IXMLDOMElement current = GetFirstElement(element);
    if (!current)
        return;
    // GetNextElement follows only siblings sharing the first element's name, so elements with
    // other names after it remain.
    while (current) {
        // The next sibling is fetched before removal, since a removed node no longer links to its
        // siblings.
        IXMLDOMElement next = GetNextElement(current);
        element.removeChild(current);
        current = next;
    }
}

IXMLDOMElement GetFirstElement(const IXMLDOMElement &element)
{
    if (!element)
        return {};
    for (IXMLDOMNode child = element.firstChild(); child; child = child.nextSibling()) {
        if (child.nodeType() == NODE_ELEMENT)
            return IXMLDOMElement::Query(child);
    }
    return {};
}

IXMLDOMElement GetFirstElement(const IXMLDOMElement &element, const QString &name)
{
    if (!element)
        return {};
    for (IXMLDOMNode child = element.firstChild(); child; child = child.nextSibling()) {
        if (child.nodeType() == NODE_ELEMENT && child.nodeName() == name)
            return IXMLDOMElement::Query(child);
    }
    return {};
}

IXMLDOMElement GetNextElement(const IXMLDOMElement &element)
{
    if (!element)
        return {};
    const QString name = element.nodeName();
    // The loop skips text, comments and elements with other names until one with the same name
    // appears.
    for (IXMLDOMNode next = element.nextSibling(); next; next = next.nextSibling()) {
        if (next.nodeType() == NODE_ELEMENT && next.nodeName() == name)
            return IXMLDOMElement::Query(next);
    }
    return {};
}

IXMLDOMElement GetNextSiblingElement(const IXMLDOMElement &element)
{
    if (!element)
        return {};
    for (IXMLDOMNode next = element.nextSibling(); next; next = next.nextSibling()) {
        if (next.nodeType() == NODE_ELEMENT)
            return IXMLDOMElement::Query(next);
    }
    return {};
}

bool ExistsNode(const IXMLDOMElement &element, const QString &name)
{
    return bool(GetFirstElement(element, name));
}

QString GetTextData(const IXMLDOMElement &element, const QString &name)
{
    // Reads from the first descendant at any depth, while PutTextData replaces only a direct
    // child.
    return XMLStrToStr(FirstTextOf(element, name), true);
}

void PutTextData(const IXMLDOMElement &element, const QString &name, const QString &text)
{
    // Deleting first keeps one child of that name; the new child is appended at the end, not where
    // the old one stood.
    FindAndDeleteNode(element, name);
    IXMLDOMElement child = CreateChildElement(element, name);
    child.appendChild(element.ownerDocument().createTextNode(StrToXMLStr(text)));
}

QString GetTextCDATA(const IXMLDOMElement &element, const QString &name)
{
    const IXMLDOMElement found = FirstDescendant(element, name);
    QString out;
    if (!found)
        return out;
    for (IXMLDOMNode child = found.firstChild(); child; child = child.nextSibling()) {
        if (child.nodeType() == NODE_CDATA_SECTION)
            out += child.text();
    }
    return out;
}

void PutTextCDATA(const IXMLDOMElement &element, const QString &name, const QString &text)
{
    FindAndDeleteNode(element, name);
    const IXMLDOMDocument doc = element.ownerDocument();
    IXMLDOMElement child = CreateChildElement(element, name);
    // Each piece ends after the "]]" of a "]]>"; the next begins with its ">".
    qsizetype start = 0;
    // Each search resumes two characters past the match, at its ">", so overlapping "]]]>" is
    // still cut correctly.
    for (qsizetype cut = text.indexOf(QLatin1String("]]>")); cut >= 0;
         cut = text.indexOf(QLatin1String("]]>"), cut + 2)) {
        // For "a]]>b" the first piece is "a]]" and the final one ">b"; joined on reading they give
        // the original text.
        child.appendChild(doc.createCDATASection(text.mid(start, cut + 2 - start)));
        start = cut + 2;
    }
    // The last section is always added, so an empty text still produces one empty CDATA section.
    child.appendChild(doc.createCDATASection(text.mid(start)));
}

Variant GetBinaryCDATA(const IXMLDOMElement &element, const QString &name)
{
    return Base64Decode(GetTextCDATA(element, name));
}

void SetBinaryCDATA(const IXMLDOMElement &element, const QString &name, const Variant &value)
{
    PutTextCDATA(element, name, Base64Encode(value));
}

QByteArray GetCDATABinaryValue(const IXMLDOMElement &element, const QString &name)
{
    const QString text = GetTextCDATA(element, name);
    // An empty payload skips decoding, because zero bytes are not a valid gzip stream.
    return text.isEmpty() ? QByteArray() : GZipDecompress(Base64DecodeArray(text));
}

void SetCDATABinaryValue(const IXMLDOMElement &element,
                         const QString &name,
                         const QByteArray &bytes)
{
    // Compressed first, then encoded, so GetCDATABinaryValue decodes then decompresses in the
    // reverse order.
    PutTextCDATA(element, name, Base64EncodeArray(GZipCompress(bytes)));
}

QString GetTextAttr(const IXMLDOMElement &element, const QString &name)
{
    // GetStrAttr gives empty text for a missing attribute, so that case reads back as empty.
    return XMLStrToStr(GetStrAttr(element, name), true);
}

void SetTextAttr(const IXMLDOMElement &element, const QString &name, const QString &text)
{
    element.setAttribute(name, StrToXMLStr(text));
}

QString GetStrAttr(const IXMLDOMElement &element, const QString &name)
{
    return VarToStr(element.getAttribute(name));
}

QString FormatXMLData(const QString &xml)
{
    // The declaration's version, encoding and standalone values stay with the document, and the
    // parse drops the whitespace between elements, so re-serialising it indented is the copy.
    IXMLDOMDocument doc = IXMLDOMDocument::Create();
    // loadXML reports failure by returning false, and the parser's reason becomes the exception
    // text.
    if (!doc.loadXML(xml))
        throw EXMLDocError(doc.parseError().reason);
    return doc.formattedXml();
}

QString FormatXMLData(const IXMLDOMElement &element)
{
    return FormatXMLData(element.xml());
}

namespace {
// Per-thread nesting level and the setting to restore when the outermost level ends.
struct TXMLWorkState
{
    int Counter = 0;
    // Initialised from the setting current when the thread first uses the record; BeginXMLWork
    // overwrites it at each outermost entry.
    bool Saved = NullStrictConvert();
};
thread_local TXMLWorkState GXMLWork;
} // namespace

bool BeginXMLWork()
{
    // Only the transition from level 0 to 1 saves and switches the setting; nested entries just
    // count.
    if (++GXMLWork.Counter != 1)
        return false;
    GXMLWork.Saved = NullStrictConvert();
    SetNullStrictConvert(false);
    return true;
}

bool EndXMLWork()
{
    // Clamping at 0 means an unmatched call does not go negative, but it still writes the saved
    // value back.
    if (GXMLWork.Counter > 0)
        --GXMLWork.Counter;
    // With Begin, Begin, End the level is 1 and nothing is restored; the second End reaches 0 and
    // restores.
    if (GXMLWork.Counter > 0)
        return false;
    // Compared before restoring so the result tells whether the restore actually changed anything.
    const bool changed = NullStrictConvert() != GXMLWork.Saved;
    SetNullStrictConvert(GXMLWork.Saved);
    return changed;
}
