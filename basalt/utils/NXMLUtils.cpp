/*
 * Reads and writes named values in XML DOM trees and in raw XML reply texts. SetXMLValue and
 * GetXMLValue store a value as an attribute, a text or CDATA child, or an embedded fragment. Short
 * values always become attributes, so reads check attributes first. XMLPr looks up roots, direct
 * child elements by case-insensitive name, slash-separated paths, attributes and element values in
 * paired forms: the bool ones fill an out parameter, the others raise with the messages below.
 * XMLResponsePr and ExtractTagValue treat a reply as plain text, cutting between markers or
 * decoding a tag's entities and CDATA without building a DOM.
 */
#include "basalt/utils/NXMLUtils.h"

#include "basalt/utils/XMLUtils.h"
#include "basalt/utils/XMLUtils_p.h"
#include "platform/core/Conversions.h"
#include "platform/core/ResourceString.h"

namespace {

// These are TResourceString objects, so the message texts can be replaced through
// HookResourceString.
TResourceString SRootNotFound("XML format error: root not found!\r\r");
TResourceString SRootElementNotFound("XML format error: root element not found");
TResourceString SChildNotFound("XML format error: child node with name \"%s\" not found");
TResourceString SNoAttribute("XMLPr: XML node \"%s\" has no attribute \"%s\"");
TResourceString SCloneInvalidType("XMLPr.CloneNodeToDoc: Invalid node type");
TResourceString SInvalidXMLFormat("Invalid XML format");
TResourceString SExtractValError("XMLPr.ExtractVal:\rXML format error!");
TResourceString SNotSingleTextNode("Element does not contain a single text node");

// Values up to this length stay attributes even when text or CDATA storage is asked for.
constexpr int MaxAttributeValue = 255;

// The class library's node value: an element holding one text or CDATA node gives its text, an
// empty one Null; other nodes their DOM value.
Variant VclNodeValue(const IXMLNode &node)
{
    // Non-element nodes, such as attributes or text nodes, answer with their DOM value directly.
    if (node.nodeType() != NODE_ELEMENT)
        return node.nodeValue();
    const IXMLNode first = node.firstChild();
    if (!first)
        return Null();
    const DOMNodeType type = first.nodeType();
    // Mixed content, like <a>x<b/></a>, or a lone child element raises instead of yielding a
    // partial value.
    if (first.nextSibling() || (type != NODE_TEXT && type != NODE_CDATA_SECTION))
        throw EXMLDocError(SNotSingleTextNode);
    return first.text();
}

[[noreturn]] void InvalidFormat()
{
    throw Exception(SInvalidXMLFormat);
}

// An entity of a reply text ("&lt;", "&#10;", "&#x41;"...) by the HTML rules; unknown names stay
// as they were written.
QString DecodeEntity(QStringView entity)
{
    // The leading "&" and trailing ";" are stripped, so "&#x41;" gives the name "#x41".
    const QStringView name = entity.mid(1, entity.size() - 2);
    if (name.startsWith(u'#')) {
        bool ok = false;
        // Example: "#x41" parses as hexadecimal 0x41 and gives "A", and "#10" gives a line feed.
        // Zero, values above 0x10FFFF, or unparsable digits keep the entity as written.
        const uint code = name.size() > 1 && (name[1] == u'x' || name[1] == u'X')
                                  ? name.mid(2).toUInt(&ok, 16)
                                  : name.mid(1).toUInt(&ok, 10);
        if (ok && code > 0 && code <= 0x10FFFF)
            return QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
        return entity.toString();
    }
    static const struct
    {
        const char16_t *Name;
        char16_t Char;
    } named[] = {{u"lt", u'<'},
                 {u"gt", u'>'},
                 {u"amp", u'&'},
                 {u"quot", u'"'},
                 {u"apos", u'\''},
                 {u"nbsp", u'\u00A0'},
                 {u"copy", u'\u00A9'},
                 {u"reg", u'\u00AE'},
                 {u"laquo", u'\u00AB'},
                 {u"raquo", u'\u00BB'}};
    // Names compare case-sensitively, so "&LT;" stays as written.
    for (const auto &entry : named) {
        if (name == QStringView(entry.Name))
            return QString(QChar(entry.Char));
    }
    return entity.toString();
}

} // namespace

void SetXMLValue(const IXMLDOMElement &element,
                 const QString &name,
                 const QString &value,
                 TXMLStoreType storeType)
{
    FindAndDeleteNode(element, name);
    switch (storeType) {
    case xstAttribute:
        element.setAttribute(name, StrToXMLStr(value));
        break;
    case xstText:
    case xstCData:
        // Example: a 200-character value asked for as xstCData is still written as an attribute. A
        // 300-character value goes into a child, and the attribute is removed so GetXMLValue,
        // which reads attributes first, finds the child.
        if (value.size() <= MaxAttributeValue) {
            element.setAttribute(name, StrToXMLStr(value));
            break;
        }
        element.removeAttribute(name);
        if (storeType == xstText)
            PutTextData(element, name, StrToXMLStr(value));
        else
            PutTextCDATA(element, name, StrToCDATAStr(value));
        break;
    case xstXML:
        // An empty value gives an empty child element rather than parsing an empty fragment.
        if (value.isEmpty()) {
            CreateChildElement(element, name);
        } else {
            const IXMLDOMElement fragment = LoadFromXML(value, true);
            // The parsed fragment belongs to another document, so it is cloned into the element's
            // owner document before being appended.
            element.appendChild(CloneXMLNodeToXMLDoc(fragment, element.ownerDocument(), true));
        }
        break;
    }
}

Variant GetXMLValue(const IXMLDOMElement &element,
                    const QString &name,
                    TXMLStoreType storeType,
                    bool crlf)
{
    // For xstXML the first matching element's markup is returned, including its own tag, or Null
    // when there is none.
    if (storeType == xstXML) {
        const IXMLDOMElement found = GetFirstElement(element, name);
        return found ? Variant(found.xml()) : Null();
    }
    const Variant attr = element.getAttribute(name);
    // An attribute wins whatever storeType says, which matches SetXMLValue keeping short values as
    // attributes.
    if (!VarIsNull(attr))
        return XMLStrToStr(VarToStr(attr), crlf);
    if (storeType == xstText && ExistsNode(element, name)) {
        // Read the stored text once, so that crlf decides the line breaks of this form as well.
        const IXMLDOMElement found = IXMLDOMElement::Query(
                element.getElementsByTagName(name).item(0));
        // Only the first text child is read. An element without one gives an empty string rather
        // than Null.
        for (IXMLDOMNode child = found.firstChild(); child; child = child.nextSibling()) {
            if (child.nodeType() == NODE_TEXT)
                return XMLStrToStr(child.text(), crlf);
        }
        return QString();
    }
    if (storeType == xstCData && ExistsNode(element, name)) {
        const QString text = GetTextCDATA(element, name);
        // Without crlf the raw CDATA text is returned.
        return crlf ? CDATAStrToStr(text) : text;
    }
    // Null means the value is not stored in the form asked for.
    return Null();
}

bool TXMLChildNodeEnumerator::MoveNext()
{
    // Once exhausted the enumerator stays inactive, so further calls keep returning false.
    if (!FActive)
        return false;
    if (!FFetched) {
        // The child list is fetched on the first call only and reused for later steps.
        FList = FNode.childNodes();
        FFetched = true;
    }
    while (++FIndex < FList.length()) {
        FCurrent = FList.item(FIndex);
        // Text, comment and other non-element children are skipped.
        if (FCurrent.nodeType() == NODE_ELEMENT)
            return true;
    }
    FCurrent = nullptr;
    FActive = false;
    return false;
}

IXMLNode XMLPr::NewDoc(const QString &rootName)
{
    const IXMLDocument doc = IXMLDocument::Create();
    doc.setVersion(QStringLiteral("1.0"));
    // The root element is returned, not the document; its ownerDocument leads back to the
    // document.
    return doc.appendChild(doc.createElement(rootName));
}

IXMLNode XMLPr::Load(const QString &xml)
{
    const IXMLDocument doc = IXMLDocument::Create();
    if (!doc.loadXML(xml))
        throw EXMLDocError(doc.parseError().reason);
    IXMLNode root;
    if (!GetRoot(doc, root))
        throw Exception(SRootNotFound.Load() + xml.left(100));
    return root;
}

bool XMLPr::GetRoot(const IXMLDocument &document, IXMLNode &node)
{
    node = document.documentElement();
    return bool(node);
}

IXMLNode XMLPr::GetRoot(const IXMLDocument &document)
{
    IXMLNode node;
    if (!GetRoot(document, node))
        throw Exception(SRootElementNotFound);
    return node;
}

bool XMLPr::FindNode(const IXMLNode &node, const QString &name, IXMLNode &child)
{
    for (child = node.firstChild(); child; child = child.nextSibling()) {
        // Only direct children are searched, and the first element whose name matches ignoring
        // case wins.
        if (child.nodeType() == NODE_ELEMENT
            && child.nodeName().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

IXMLNode XMLPr::FindNode(const IXMLNode &node, const QString &name)
{
    IXMLNode child;
    if (!FindNode(node, name, child))
        throw Exception(Format(SChildNotFound, {name}));
    return child;
}

bool XMLPr::FindXPath(const IXMLNode &node, const QString &path, IXMLNode &found)
{
    // This is not real XPath: the path is a chain of slash-separated child names, each trimmed. "a
    // / b" finds child b of child a. A trailing slash is ignored. An empty path, or one with a
    // leading slash, matches nothing, since no element has an empty name.
    IXMLNode current = node;
    QString rest = path;
    for (;;) {
        const qsizetype slash = rest.indexOf(u'/');
        const QString head = (slash < 0 ? rest : rest.left(slash)).trimmed();
        rest = slash < 0 ? QString() : rest.mid(slash + 1).trimmed();
        if (!FindNode(current, head, found)) {
            // found is reset so that a partial match is not mistaken for a result.
            found = nullptr;
            return false;
        }
        if (rest.isEmpty())
            return true;
        current = found;
    }
}

bool XMLPr::GetAttr(const IXMLNode &node, const QString &name, Variant &value)
{
    const IXMLDOMElement element = IXMLDOMElement::Query(node);
    // A node that is not an element reads as having no such attribute.
    value = element ? element.getAttribute(name) : Null();
    return !VarIsNull(value);
}

bool XMLPr::GetAttr(const IXMLNode &node, const QString &name, QString &value)
{
    Variant v;
    const bool found = GetAttr(node, name, v);
    value = found ? VarToStr(v) : QString();
    return found;
}

Variant XMLPr::GetAttr(const IXMLNode &node, const QString &name)
{
    Variant value;
    if (!GetAttr(node, name, value))
        throw Exception(Format(SNoAttribute, {node.nodeName(), name}));
    return value;
}

Variant XMLPr::GetAttrDef(const IXMLNode &node, const QString &name, const Variant &defaultValue)
{
    Variant value;
    return GetAttr(node, name, value) ? value : defaultValue;
}

bool XMLPr::GetStrAttr(const IXMLNode &node, const QString &name, QString &value)
{
    // An attribute that is present but empty counts as not found here.
    return GetAttr(node, name, value) && !value.isEmpty();
}

bool XMLPr::GetValue(const IXMLNode &node, const QString &name, Variant &value)
{
    IXMLNode child;
    if (!FindNode(node, name, child))
        return false;
    // This can still raise EXMLDocError for mixed content, even though GetValue otherwise reports
    // failure by returning false.
    value = VclNodeValue(child);
    return true;
}

bool XMLPr::GetValue(const IXMLNode &node, const QString &name, QString &value)
{
    Variant v;
    if (!GetValue(node, name, v))
        return false;
    value = VarToStr(v);
    return true;
}

Variant XMLPr::GetValueDef(const IXMLNode &node, const QString &name, const Variant &defaultValue)
{
    Variant value;
    return GetValue(node, name, value) ? value : defaultValue;
}

void XMLPr::SetCData(const IXMLNode &node, const QString &name, const Variant &value)
{
    IXMLNode child;
    const IXMLDocument doc = node.ownerDocument();
    if (FindNode(node, name, child)) {
        const IXMLNodeList children = child.childNodes();
        // A child holding exactly one CDATA section is updated in place.
        if (children.length() == 1 && children.item(0).nodeType() == NODE_CDATA_SECTION) {
            children.item(0).setNodeValue(VarToStr(value));
            return;
        }
        if (children.length() != 1) {
            for (IXMLNode old : children)
                child.removeChild(old);
        }
    } else {
        child = node.appendChild(doc.createElement(name));
    }
    child.appendChild(doc.createCDATASection(VarToStr(value)));
}

Variant XMLPr::GetCData(const IXMLNode &node, const QString &name)
{
    IXMLNode child;
    if (!FindNode(node, name, child))
        return Null();
    QString text;
    // All CDATA sections are concatenated and other children are ignored. A found element without
    // CDATA gives an empty string, not Null.
    for (IXMLNode part : child.childNodes()) {
        if (part.nodeType() == NODE_CDATA_SECTION)
            text += part.text();
    }
    return text;
}

void XMLPr::AssignAttrs(const IXMLNode &target, const IXMLNode &source)
{
    const IXMLDOMElement element = IXMLDOMElement::Cast(target);
    // Attributes are copied by name and text. Target attributes with other names remain.
    for (IXMLNode attr : source.attributes())
        element.setAttribute(attr.nodeName(), attr.text());
}

IXMLNode XMLPr::CloneNodeToDoc(const IXMLNode &node, const IXMLDocument &document, bool deep)
{
    return CloneXMLNodeWithMessage(node, document, deep, SCloneInvalidType);
}

IXMLNode XMLPr::AppendTo(const IXMLNode &target, const IXMLNode &source)
{
    // The source may belong to another document, so a deep clone into target's document is
    // appended instead of the node itself.
    return target.appendChild(CloneNodeToDoc(source, target.ownerDocument(), true));
}

void XMLPr::AppendTo(const IXMLNode &target, const IXMLNodeList &sources)
{
    for (IXMLNode source : sources)
        AppendTo(target, source);
}

IXMLDOMElement XMLPr::ToElement(const IXMLNode &node)
{
    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    // The copy lives in a fresh document, so changes to the result never reach the original tree.
    return IXMLDOMElement::Cast(doc.appendChild(CloneNodeToDoc(node, doc, true)));
}

TXMLChildNodeEnumeration XMLPr::GetChildNodes(const IXMLNode &node)
{
    return TXMLChildNodeEnumeration(node);
}

void XMLPr::ExtractTagValue(const QString &text, int &position, QString &value)
{
    static const QString cdataStart = QStringLiteral("<![CDATA[");
    static const QString cdataEnd = QStringLiteral("]]>");
    const int length = static_cast<int>(text.size());
    // Characters are appended until a "<" that does not open CDATA, leaving position on it.
    // Example: "a&lt;b<![CDATA[<x>]]></t>" read from 0 gives "a<b<x>", with position on "</t>". A
    // negative position reads nothing.
    while (position >= 0 && position < length) {
        const QChar c = text[position];
        if (c == u'&') {
            // An "&" with no ";" anywhere after it raises.
            const qsizetype semicolon = text.indexOf(u';', position);
            if (semicolon < 0)
                InvalidFormat();
            value += DecodeEntity(QStringView(text).mid(position, semicolon - position + 1));
            position = static_cast<int>(semicolon) + 1;
        } else if (c != u'<') {
            value += c;
            ++position;
        } else if (QStringView(text).mid(position).startsWith(cdataStart)) {
            const int contentStart = position + static_cast<int>(cdataStart.size());
            const qsizetype close = text.indexOf(cdataEnd, contentStart);
            if (close < 0)
                InvalidFormat();
            value += QStringView(text).mid(contentStart, close - contentStart);
            position = static_cast<int>(close + cdataEnd.size());
        } else {
            return;
        }
    }
}

bool XMLResponsePr::ExtractVal(const QString &text,
                               const QString &startMarker,
                               const QString &endMarker,
                               QString &value)
{
    value.clear();
    // Both markers are taken at their first occurrence, and the end marker is searched only after
    // the start marker. Example: ("<id>42</id>", "<id>", "</id>") gives "42".
    const qsizetype start = text.indexOf(startMarker);
    if (start < 0)
        return false;
    const qsizetype from = start + startMarker.size();
    const qsizetype end = text.indexOf(endMarker, from);
    if (end < 0)
        return false;
    value = text.mid(from, end - from);
    return true;
}

QString XMLResponsePr::ExtractVal(const QString &text,
                                  const QString &startMarker,
                                  const QString &endMarker)
{
    QString value;
    if (!ExtractVal(text, startMarker, endMarker, value))
        throw Exception(SExtractValError);
    return value;
}

int XMLResponsePr::ExtractInt(const QString &text,
                              const QString &startMarker,
                              const QString &endMarker)
{
    // StrToInt raises when the extracted text is not an integer.
    return StrToInt(ExtractVal(text, startMarker, endMarker));
}

bool XMLResponsePr::ExtractCData(const QString &text, const QString &tag, QString &value)
{
    value.clear();
    const QString open = QStringLiteral("<%1>").arg(tag);
    // Only an opening tag written exactly as "<tag>" and immediately followed by CDATA matches.
    // Attributes or whitespace in between mean it is not found.
    const qsizetype at = text.indexOf(open + QStringLiteral("<![CDATA["));
    if (at < 0)
        return false;
    int position = static_cast<int>(at + open.size());
    XMLPr::ExtractTagValue(text, position, value);
    // The closing tag must follow the extracted content directly; anything else left at position
    // is an invalid format.
    if (!QStringView(text).mid(position).startsWith(QStringLiteral("</%1>").arg(tag)))
        InvalidFormat();
    return true;
}
