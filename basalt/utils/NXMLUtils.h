#pragma once

#include "basalt/basalt_export.h"
#include "platform/core/Variant.h"
#include "platform/xml/XMLDom.h"

#include <QString>

// Named values on elements (GetXMLValue/SetXMLValue), the XMLPr helpers for the class library's
// document interfaces (IXMLDocument, IXMLNode, IXMLNodeList: the same DOM here), an enumerator of
// child elements usable in a range-for, and XMLResponsePr, which reads values out of a reply text
// by plain string scanning without building a DOM.
// Stateless; any thread may call them on its own documents. Failures raise Exception with the
// texts given below, EXMLDocError for parse errors and unsupported node types.

// How SetXMLValue stores a value: an attribute; a child element with a text node; a child
// element with CDATA sections; a whole XML fragment appended as a child element.
enum TXMLStoreType { xstAttribute, xstText, xstCData, xstXML };

// Replaces the named value. Texts and CDATA of up to 255 characters are kept as attributes; from
// 256 on as a child element (and the attribute of that name goes). xstXML appends the parsed
// fragment's element (an empty value: an empty element of that name); a malformed fragment
// raises "Error loading XML..." after the old child was removed.
BASALT_EXPORT void SetXMLValue(const IXMLDOMElement &element,
                               const QString &name,
                               const QString &value,
                               TXMLStoreType storeType);
// The value in either form, as text; Null when absent. crlf: line breaks as CR LF, else LF.
BASALT_EXPORT Variant GetXMLValue(const IXMLDOMElement &element,
                                  const QString &name,
                                  TXMLStoreType storeType,
                                  bool crlf = true);

// Walks the child elements of a node in document order:
//   for (IXMLNode child : XMLPr::GetChildNodes(node)) ...
// or with GetEnumerator()/MoveNext()/GetCurrent(). The child list is fetched on the first step.
class BASALT_EXPORT TXMLChildNodeEnumerator
{
public:
    explicit TXMLChildNodeEnumerator(IXMLNode node)
        : FNode(std::move(node))
    {}
    bool MoveNext();
    IXMLNode GetCurrent() const { return FCurrent; }

    // Range-for support: the enumerator is its own iterator, at the end once inactive.
    struct Sentinel
    {
    };
    IXMLNode operator*() const { return FCurrent; }
    TXMLChildNodeEnumerator &operator++()
    {
        MoveNext();
        return *this;
    }
    bool operator==(Sentinel) const { return !FActive; }

private:
    IXMLNode FNode;
    bool FActive = true;
    int FIndex = -1;
    IXMLNodeList FList;
    IXMLNode FCurrent;
    bool FFetched = false;
};

class BASALT_EXPORT TXMLChildNodeEnumeration
{
public:
    explicit TXMLChildNodeEnumeration(IXMLNode node)
        : FNode(std::move(node))
    {}
    TXMLChildNodeEnumerator GetEnumerator() const { return TXMLChildNodeEnumerator(FNode); }
    TXMLChildNodeEnumerator begin() const
    {
        TXMLChildNodeEnumerator e(FNode);
        e.MoveNext();
        return e;
    }
    TXMLChildNodeEnumerator::Sentinel end() const { return {}; }

private:
    IXMLNode FNode;
};

// Operations on the class library's document interfaces. Names of FindNode compare ignoring case.
struct BASALT_EXPORT XMLPr
{
    // A new document (version "1.0") with one root element of that name; returns the root.
    static IXMLNode NewDoc(const QString &rootName);
    // Parses the text and returns its first top-level element. Parse errors raise EXMLDocError;
    // no element: "XML format error: root not found!\r\r" and the text's first 100 characters.
    static IXMLNode Load(const QString &xml);
    // The first top-level element; the raising form: "XML format error: root element not found".
    static bool GetRoot(const IXMLDocument &document, IXMLNode &node);
    static IXMLNode GetRoot(const IXMLDocument &document);
    // The first child element of that name; raising: "XML format error: child node with name
    // "%s" not found".
    static bool FindNode(const IXMLNode &node, const QString &name, IXMLNode &child);
    static IXMLNode FindNode(const IXMLNode &node, const QString &name);
    // A path of names separated by "/", each step by FindNode; no wildcards, indexes or
    // attributes. False and nil as soon as a step is missing.
    static bool FindXPath(const IXMLNode &node, const QString &path, IXMLNode &found);
    // Attribute values: false (raising form: "XMLPr: XML node "%s" has no attribute "%s"") when
    // the attribute is absent.
    static bool GetAttr(const IXMLNode &node, const QString &name, Variant &value);
    static bool GetAttr(const IXMLNode &node, const QString &name, QString &value);
    static Variant GetAttr(const IXMLNode &node, const QString &name);
    static Variant GetAttrDef(const IXMLNode &node,
                              const QString &name,
                              const Variant &defaultValue);
    // True only when the attribute exists and is not empty.
    static bool GetStrAttr(const IXMLNode &node, const QString &name, QString &value);
    // The node value of the first child element of that name: its text when it holds one text
    // or CDATA node only, Null when it is empty; other content raises EXMLDocError.
    static bool GetValue(const IXMLNode &node, const QString &name, Variant &value);
    static bool GetValue(const IXMLNode &node, const QString &name, QString &value);
    static Variant GetValueDef(const IXMLNode &node,
                               const QString &name,
                               const Variant &defaultValue);
    // Keeps the value as one CDATA section in the child element of that name (created when
    // missing; a single CDATA child is reused, a child with several nodes is cleared first).
    static void SetCData(const IXMLNode &node, const QString &name, const Variant &value);
    // Null without such a child; else the joined texts of its CDATA children.
    static Variant GetCData(const IXMLNode &node, const QString &name);
    static void AssignAttrs(const IXMLNode &target, const IXMLNode &source);
    // A detached copy in the document (elements, attributes, texts, CDATA, comments, entity
    // references, processing instructions, fragments); other types raise EXMLDocError
    // "XMLPr.CloneNodeToDoc: Invalid node type".
    static IXMLNode CloneNodeToDoc(const IXMLNode &node, const IXMLDocument &document, bool deep);
    // Deep copies appended as last children of the target; the single form returns the copy.
    static IXMLNode AppendTo(const IXMLNode &target, const IXMLNode &source);
    static void AppendTo(const IXMLNode &target, const IXMLNodeList &sources);
    // A deep copy as the element of a new document.
    static IXMLDOMElement ToElement(const IXMLNode &node);
    static TXMLChildNodeEnumeration GetChildNodes(const IXMLNode &node);
    // Appends the element content found at the zero-based position of a reply text to value:
    // characters up to the next "<" with entities decoded, CDATA sections as they are. Leaves
    // the position on the "<" that ended it (or at the end). Raises "Invalid XML format" for an
    // "&" without ";" or an unterminated CDATA section.
    static void ExtractTagValue(const QString &text, int &position, QString &value);
};

// Values out of reply texts by string scanning.
struct BASALT_EXPORT XMLResponsePr
{
    // The text between the first start marker and the next end marker after it; the raising
    // form: "XMLPr.ExtractVal:\rXML format error!".
    static bool ExtractVal(const QString &text,
                           const QString &startMarker,
                           const QString &endMarker,
                           QString &value);
    static QString ExtractVal(const QString &text,
                              const QString &startMarker,
                              const QString &endMarker);
    // The raising ExtractVal as an integer (EConvertError when it is none).
    static int ExtractInt(const QString &text,
                          const QString &startMarker,
                          const QString &endMarker);
    // Reads "<tag><![CDATA[...]]>...</tag>": false with an empty value when the text holds no
    // "<tag><![CDATA["; "Invalid XML format" when the content does not end with "</tag>".
    static bool ExtractCData(const QString &text, const QString &tag, QString &value);
};
