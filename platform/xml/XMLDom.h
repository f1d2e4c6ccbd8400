#pragma once

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "platform/platform_export.h"

#include <QList>
#include <QString>

#include <iterator>
#include <memory>
#include <utility>
#include <vector>

// The XML DOM of the product: W3C node types over libxml2. It stands in for both DOM flavours
// the client code was written against (the MSXML interfaces and the class library's
// IXMLDocument/IXMLNode); IXMLDocument, IXMLNode and IXMLNodeList are the same types.
//
// Handles: every type below is a small value handle. A handle keeps its document alive and, with
// it, the node it refers to: a node created, removed or replaced is freed as soon as no handle
// (or node list) refers to it or into its subtree any more, so a long-lived document's memory
// follows its content. A default-constructed handle is nil (operator bool is false);
// calling a method on a nil handle raises EXMLDocError. Two handles compare equal when they refer
// to the same node. Handles wrap libxml2's nodes on demand, so loading adds nothing per node.
//
// Texts cross as QString; inside, libxml2 keeps UTF-8. Parsing refuses network access and does
// not load or substitute entities (a document declaring entities stays inert). Text and CDATA
// nodes may be of any size (payloads of many megabytes travel this way); an entity declared by
// reference to another general entity is refused, which bounds what entities can expand to.
//
// Namespaces: an element or attribute keeps its namespace wherever it is put. Inserting a node
// declares what its subtree uses and the new place does not (under another prefix where the place
// binds the same prefix to another namespace) and drops declarations the place already makes; a
// node taken out of its tree keeps the declarations it relies on.
//
// Threads: a document and its nodes belong to the thread that uses them; different documents may
// be used on different threads at the same time.
//
// Errors: EXMLDocError for invalid operations (wrong node type, a node of another document, a bad
// XPath expression), EIntfCastError for a failed Cast to a node type. Parse failures are reported
// by loadXML/load returning false with the parser's reason in parseError().

QOR_DECLARE_EXCEPTION(EXMLDocError, Exception);
QOR_DECLARE_EXCEPTION(EIntfCastError, Exception);

// The W3C node type numbers.
enum DOMNodeType {
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_ATTRIBUTE = 2,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_ENTITY_REFERENCE = 5,
    NODE_ENTITY = 6,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_DOCUMENT = 9,
    NODE_DOCUMENT_TYPE = 10,
    NODE_DOCUMENT_FRAGMENT = 11,
    NODE_NOTATION = 12
};

// The class library's names of the same numbers.
using TNodeType = DOMNodeType;
inline constexpr TNodeType ntReserved = NODE_INVALID;
inline constexpr TNodeType ntElement = NODE_ELEMENT;
inline constexpr TNodeType ntAttribute = NODE_ATTRIBUTE;
inline constexpr TNodeType ntText = NODE_TEXT;
inline constexpr TNodeType ntCData = NODE_CDATA_SECTION;
inline constexpr TNodeType ntEntityRef = NODE_ENTITY_REFERENCE;
inline constexpr TNodeType ntEntity = NODE_ENTITY;
inline constexpr TNodeType ntProcessingInstr = NODE_PROCESSING_INSTRUCTION;
inline constexpr TNodeType ntComment = NODE_COMMENT;
inline constexpr TNodeType ntDocument = NODE_DOCUMENT;
inline constexpr TNodeType ntDocType = NODE_DOCUMENT_TYPE;
inline constexpr TNodeType ntDocFragment = NODE_DOCUMENT_FRAGMENT;
inline constexpr TNodeType ntNotation = NODE_NOTATION;

// The outcome of the last load: errorCode 0 when it succeeded, else libxml2's error number, its
// reason text and the position (1-based line and column).
struct TXMLParseError
{
    int errorCode = 0;
    QString reason;
    int line = 0;
    int linepos = 0;
};

struct TXMLDocData;
struct _xmlNode;

class IXMLDOMNodeList;
class IXMLDOMDocument;
class IXMLDOMElement;
class IXMLDOMAttribute;

class PLATFORM_EXPORT IXMLDOMNode
{
public:
    IXMLDOMNode() = default;
    IXMLDOMNode(std::nullptr_t) {}
    IXMLDOMNode(const IXMLDOMNode &other);
    IXMLDOMNode(IXMLDOMNode &&other) noexcept;
    IXMLDOMNode &operator=(const IXMLDOMNode &other);
    IXMLDOMNode &operator=(IXMLDOMNode &&other) noexcept;
    ~IXMLDOMNode();

    explicit operator bool() const { return FData != nullptr; }
    friend bool operator==(const IXMLDOMNode &a, const IXMLDOMNode &b)
    {
        return a.RawNode() == b.RawNode();
    }
    friend bool operator==(const IXMLDOMNode &a, std::nullptr_t) { return !a; }

    DOMNodeType nodeType() const;
    // "element", "attribute", "text", "cdatasection", "entityreference", "entity",
    // "processinginstruction", "comment", "document", "documenttype", "documentfragment".
    QString nodeTypeString() const;
    // The qualified name of elements and attributes, the target of a processing instruction,
    // the entity's name of a reference, else "#text", "#cdata-section", "#comment", "#document",
    // "#document-fragment".
    QString nodeName() const;
    // The text of attributes, text, CDATA sections and comments, the data of a processing
    // instruction; Null for every other type. Setting it on those other types raises.
    Variant nodeValue() const;
    void setNodeValue(const Variant &value) const;
    // The text of the node and its descendants in document order; setting it on an element,
    // document or fragment replaces the children by one text node.
    QString text() const;
    // text() as UTF-8 bytes, for large texts read as bytes (Base64) without a UTF-16 copy.
    QByteArray textUtf8() const;
    void setText(const QString &value) const;
    // The node serialised (a document with its declaration when it has one).
    QString xml() const;
    QString namespaceURI() const;

    IXMLDOMNode parentNode() const;
    IXMLDOMNode firstChild() const;
    IXMLDOMNode lastChild() const;
    IXMLDOMNode previousSibling() const;
    IXMLDOMNode nextSibling() const;
    bool hasChildNodes() const;
    // A snapshot of the children in order.
    IXMLDOMNodeList childNodes() const;
    // The attribute nodes of an element (empty for other nodes).
    IXMLDOMNodeList attributes() const;
    IXMLDOMDocument ownerDocument() const;

    // Tree changes. The new child must belong to this node's document (importNode copies from
    // another); a child that is already in the tree moves; a fragment moves its children.
    // appendChild/insertBefore return the node inserted, removeChild/replaceChild the node taken
    // out (which stays valid, detached).
    IXMLDOMNode appendChild(const IXMLDOMNode &newChild) const;
    IXMLDOMNode insertBefore(const IXMLDOMNode &newChild, const IXMLDOMNode &refChild) const;
    IXMLDOMNode removeChild(const IXMLDOMNode &child) const;
    IXMLDOMNode replaceChild(const IXMLDOMNode &newChild, const IXMLDOMNode &oldChild) const;
    // A detached copy in the same document.
    IXMLDOMNode cloneNode(bool deep) const;

    // XPath 1.0 with this node as the context node; EXMLDocError for a bad expression.
    IXMLDOMNodeList selectNodes(const QString &expression) const;
    IXMLDOMNode selectSingleNode(const QString &expression) const;

    // Internal: wraps a libxml2 node of the document data.
    IXMLDOMNode(std::shared_ptr<TXMLDocData> data, _xmlNode *node);
    _xmlNode *RawNode() const;

protected:
    void CheckType(bool matches) const;

    std::shared_ptr<TXMLDocData> FData;
    _xmlNode *FNode = nullptr; // nullptr with FData set: the document itself
};

// Null-safe casts to the node types: Query gives nil when the type does not match, Cast
// raises EIntfCastError "Interface not supported" (a nil node gives nil in both).
#define QOR_XML_NODE_CASTS(Class) \
    Class() = default; \
    Class(std::nullptr_t) {} \
    static bool Accepts(DOMNodeType type); \
    static Class Query(const IXMLDOMNode &node) \
    { \
        Class result; \
        if (node && Accepts(node.nodeType())) \
            static_cast<IXMLDOMNode &>(result) = node; \
        return result; \
    } \
    static Class Cast(const IXMLDOMNode &node) \
    { \
        Class result = Query(node); \
        if (node && !result) \
            throw EIntfCastError(QStringLiteral("Interface not supported")); \
        return result; \
    }

class PLATFORM_EXPORT IXMLDOMElement : public IXMLDOMNode
{
public:
    QOR_XML_NODE_CASTS(IXMLDOMElement)

    QString tagName() const { return nodeName(); }
    // The attribute's text, Null when it is absent.
    Variant getAttribute(const QString &name) const;
    bool hasAttribute(const QString &name) const;
    // Sets the attribute to the value's text (Null gives the empty text).
    void setAttribute(const QString &name, const Variant &value) const;
    void removeAttribute(const QString &name) const;
    IXMLDOMAttribute getAttributeNode(const QString &name) const;
    // Adds the attribute node (of this document), replacing one of the same name; returns the
    // replaced one or nil.
    IXMLDOMAttribute setAttributeNode(const IXMLDOMAttribute &attribute) const;
    IXMLDOMAttribute removeAttributeNode(const IXMLDOMAttribute &attribute) const;
    // Descendant elements of that name ("*": all), in document order.
    IXMLDOMNodeList getElementsByTagName(const QString &name) const;

    // The namespace declarations made on this element, in order: prefix (empty for the default
    // namespace) and namespace URI. They are not attributes of the DOM.
    QList<std::pair<QString, QString>> namespaceDeclarations() const;
    // Declares a prefix (empty: the default namespace) on this element; nothing when the element
    // declares that prefix already.
    void declareNamespace(const QString &prefix, const QString &namespaceURI) const;
};

class PLATFORM_EXPORT IXMLDOMAttribute : public IXMLDOMNode
{
public:
    QOR_XML_NODE_CASTS(IXMLDOMAttribute)

    QString name() const { return nodeName(); }
    Variant value() const { return nodeValue(); }
    void setValue(const Variant &value) const { setNodeValue(value); }
};

// Text, CDATA sections and comments.
class PLATFORM_EXPORT IXMLDOMCharacterData : public IXMLDOMNode
{
public:
    QOR_XML_NODE_CASTS(IXMLDOMCharacterData)

    QString data() const { return text(); }
    void setData(const QString &value) const { setNodeValue(value); }
};

class PLATFORM_EXPORT IXMLDOMText : public IXMLDOMCharacterData
{
public:
    QOR_XML_NODE_CASTS(IXMLDOMText)
};

class PLATFORM_EXPORT IXMLDOMCDATASection : public IXMLDOMText
{
public:
    QOR_XML_NODE_CASTS(IXMLDOMCDATASection)
};

class PLATFORM_EXPORT IXMLDOMComment : public IXMLDOMCharacterData
{
public:
    QOR_XML_NODE_CASTS(IXMLDOMComment)
};

class PLATFORM_EXPORT IXMLDOMProcessingInstruction : public IXMLDOMNode
{
public:
    QOR_XML_NODE_CASTS(IXMLDOMProcessingInstruction)

    QString target() const { return nodeName(); }
    QString data() const { return text(); }
    void setData(const QString &value) const { setNodeValue(value); }
};

class PLATFORM_EXPORT IXMLDOMEntityReference : public IXMLDOMNode
{
public:
    QOR_XML_NODE_CASTS(IXMLDOMEntityReference)
};

class PLATFORM_EXPORT IXMLDOMDocumentFragment : public IXMLDOMNode
{
public:
    QOR_XML_NODE_CASTS(IXMLDOMDocumentFragment)
};

class PLATFORM_EXPORT IXMLDOMDocument : public IXMLDOMNode
{
public:
    QOR_XML_NODE_CASTS(IXMLDOMDocument)

    // A new empty document (no declaration, version "1.0").
    static IXMLDOMDocument Create();

    // Replaces the content by the parsed text. False on a parse error: the document is then
    // empty and parseError() tells why.
    bool loadXML(const QString &xmlText) const;
    // The same from a file (its bytes, in the encoding the file declares).
    bool load(const QString &fileName) const;
    TXMLParseError parseError() const;

    IXMLDOMElement documentElement() const;
    // Makes the element (of this document) the document element, replacing the current one.
    void setDocumentElement(const IXMLDOMElement &element) const;

    IXMLDOMElement createElement(const QString &tagName) const;
    IXMLDOMText createTextNode(const QString &data) const;
    IXMLDOMCDATASection createCDATASection(const QString &data) const;
    IXMLDOMComment createComment(const QString &data) const;
    IXMLDOMProcessingInstruction createProcessingInstruction(const QString &target,
                                                             const QString &data) const;
    IXMLDOMEntityReference createEntityReference(const QString &name) const;
    IXMLDOMDocumentFragment createDocumentFragment() const;
    IXMLDOMAttribute createAttribute(const QString &name) const;
    // An element or attribute with a namespace URI (empty: none); the other creatable types by
    // number with their name where they have one. EXMLDocError for types that cannot be created.
    IXMLDOMNode createNode(DOMNodeType type,
                           const QString &name,
                           const QString &namespaceURI = {}) const;
    // A detached copy of a node of any document, owned by this one.
    IXMLDOMNode importNode(const IXMLDOMNode &node, bool deep) const;
    IXMLDOMNodeList getElementsByTagName(const QString &name) const;

    // The declaration's values; empty when not given. Setting a version gives the document a
    // declaration in xml().
    QString version() const;
    void setVersion(const QString &value) const;
    QString encoding() const;
    void setEncoding(const QString &value) const;
    // "yes", "no" or empty.
    QString standalone() const;
    void setStandalone(const QString &value) const;
    // xml() with the children indented (libxml2's indentation).
    QString formattedXml() const;
};

// A snapshot list of nodes; usable in a range-for.
class PLATFORM_EXPORT IXMLDOMNodeList
{
public:
    IXMLDOMNodeList() = default;
    IXMLDOMNodeList(std::shared_ptr<TXMLDocData> data, std::vector<_xmlNode *> nodes);
    IXMLDOMNodeList(const IXMLDOMNodeList &other);
    IXMLDOMNodeList(IXMLDOMNodeList &&other) noexcept = default;
    IXMLDOMNodeList &operator=(const IXMLDOMNodeList &other);
    IXMLDOMNodeList &operator=(IXMLDOMNodeList &&other) noexcept;
    ~IXMLDOMNodeList();

    int length() const { return static_cast<int>(FNodes.size()); }
    // The node at a zero-based index; nil outside the list.
    IXMLDOMNode item(int index) const;

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = IXMLDOMNode;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = IXMLDOMNode;
        const_iterator(const IXMLDOMNodeList *list, int index)
            : FList(list)
            , FIndex(index)
        {}
        IXMLDOMNode operator*() const { return FList->item(FIndex); }
        const_iterator &operator++()
        {
            ++FIndex;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++FIndex;
            return old;
        }
        bool operator==(const const_iterator &other) const { return FIndex == other.FIndex; }

    private:
        const IXMLDOMNodeList *FList;
        int FIndex;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, length()}; }

private:
    std::shared_ptr<TXMLDocData> FData;
    std::vector<_xmlNode *> FNodes;
};

// The class library's names: the same DOM.
using IXMLNode = IXMLDOMNode;
using IXMLDocument = IXMLDOMDocument;
using IXMLNodeList = IXMLDOMNodeList;
