/*
 * Wraps libxml2 trees in DOM-style handles. IXMLDOMNode and IXMLDOMNodeList hold a shared
 * TXMLDocData and pin the nodes they refer to; removing, replacing or reloading moves trees out of
 * the document, and Unpin and Collect free each such tree once nothing pins a node in it. Edits go
 * through Detach and Link, which keep the Orphans set and namespace references consistent. Loading
 * runs the parser through LoadInto with external fetches and nested entity declarations refused,
 * recording the first error; text getters expand entity references within fixed limits, and
 * NodeXml writes the declaration itself.
 */
#include "platform/xml/XMLDom.h"
#include "platform/xml/XMLDomUtf8.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

// One document's storage. Handles pin the nodes they refer to (Pins counts the handles and list
// entries per node); a tree that is out of the document (a created node not yet inserted, a node
// removed or replaced, a tree replaced by a later load) is freed as soon as nothing pins a node in
// it. Orphans holds the roots of those detached trees, Retired the replaced document trees.
struct TXMLDocData
{
    // The current tree; a handle whose node is null stands for it, so document handles follow each
    // reload.
    xmlDocPtr Doc = nullptr;
    // Earlier trees replaced by a load, kept while a node of theirs is pinned or an orphan still
    // comes from them.
    std::vector<xmlDocPtr> Retired;
    std::unordered_set<xmlNodePtr> Orphans;
    std::unordered_map<const xmlNode *, int> Pins;
    // The namespaces of attributes out of a tree, which cannot own one; each serves one attribute
    // and goes when the attribute is put into a tree or freed.
    std::unordered_set<xmlNsPtr> FreeNs;
    // Whether serialising the document writes an XML declaration: set by a successful load from a
    // source that starts with one, and by setVersion.
    bool Declaration = false;
    // The outcome of the last load; errorCode 0 means success.
    TXMLParseError ParseError;

    TXMLDocData() = default;
    TXMLDocData(const TXMLDocData &) = delete;
    TXMLDocData &operator=(const TXMLDocData &) = delete;
    // Orphans go before the documents because nodes taken from a tree still use that tree's
    // dictionary of names.
    ~TXMLDocData()
    {
        for (xmlNodePtr node : Orphans)
            xmlFreeNode(node);
        for (xmlNsPtr ns : FreeNs)
            xmlFreeNs(ns);
        for (xmlDocPtr doc : Retired)
            xmlFreeDoc(doc);
        xmlFreeDoc(Doc);
    }

    // Registers a new node as the root of a detached tree; returns it.
    xmlNodePtr Adopt(xmlNodePtr node)
    {
        // A null result from a libxml2 creation function is taken as exhausted memory.
        if (!node)
            throw std::bad_alloc();
        Orphans.insert(node);
        return node;
    }

    // operator[] starts a new entry at zero, so the first pin makes it 1.
    void Pin(const xmlNode *node) { ++Pins[node]; }
    void Unpin(xmlNodePtr node)
    {
        // The node must have been pinned, as the entry is used without a check. At zero the entry
        // goes and the node's tree is examined for freeing.
        const auto it = Pins.find(node);
        if (--it->second > 0)
            return;
        Pins.erase(it);
        Collect(node);
    }

    // Frees the detached tree that holds the node when nothing pins a node in it any more.
    void Collect(xmlNodePtr node)
    {
        xmlNodePtr root = node;
        // Climbs to the top; an attribute's parent is its element, so attributes reach the tree's
        // root as well.
        while (root->parent)
            root = root->parent;
        // The current Doc is never in Retired, so a node still in the document frees nothing.
        if (root->type == XML_DOCUMENT_NODE || root->type == XML_HTML_DOCUMENT_NODE) {
            const auto retired = std::find(Retired.begin(),
                                           Retired.end(),
                                           reinterpret_cast<xmlDocPtr>(root));
            // Nodes taken out of that tree still use its dictionary of names.
            const auto fromIt = [&](const xmlNode *orphan) { return orphan->doc == root->doc; };
            // A retired tree goes only when no handle pins any node in it and no orphan was taken
            // from it.
            if (retired != Retired.end() && !Pinned(root)
                && std::none_of(Orphans.begin(), Orphans.end(), fromIt)) {
                Retired.erase(retired);
                xmlFreeDoc(reinterpret_cast<xmlDocPtr>(root));
            }
        } else if (Orphans.count(root) && !Pinned(root)) {
            FreeOrphan(root);
        }
    }

    // Takes a node out of its tree. What it refers to stays valid: an element declares the
    // namespaces it used from its ancestors, an attribute gets its own copy of its namespace.
    void Detach(xmlNodePtr node)
    {
        // Unlinking keeps the subtree intact; the node becomes the root of a new detached tree.
        xmlUnlinkNode(node);
        Orphans.insert(node);
        // A node no handle or list pins is freed at once with its subtree; a pinned one stays and
        // is made to stand alone.
        if (!Pinned(node)) {
            FreeOrphan(node);
        } else if (node->type == XML_ELEMENT_NODE) {
            // Copies onto the element the declarations it took from its ancestors; a nonzero
            // result is treated as out of memory.
            if (xmlDOMWrapReconcileNamespaces(nullptr, node, 0) != 0)
                throw std::bad_alloc();
        } else if (node->type == XML_ATTRIBUTE_NODE && node->ns) {
            // With no element given, xmlNewNs makes a namespace attached to nothing, owned through
            // FreeNs.
            xmlNsPtr ns = xmlNewNs(nullptr, node->ns->href, node->ns->prefix);
            if (!ns)
                throw std::bad_alloc();
            FreeNs.insert(ns);
            node->ns = ns;
        }
    }

    // Marks a node as put into a tree (no longer the root of a detached one).
    void Attached(xmlNodePtr node) { Orphans.erase(node); }

    // Frees the namespace of an attribute out of a tree once nothing uses it.
    void DropFreeNs(xmlNsPtr ns)
    {
        // Only namespaces made by Detach or createNode are in FreeNs; any other belongs to a tree
        // and is left alone.
        if (ns && FreeNs.erase(ns))
            xmlFreeNs(ns);
    }

private:
    void FreeOrphan(xmlNodePtr root)
    {
        Orphans.erase(root);
        // The doc and namespace are read before xmlFreeNode, after which the node cannot be
        // touched.
        const xmlDocPtr doc = root->doc;
        const xmlNsPtr ns = root->type == XML_ATTRIBUTE_NODE ? root->ns : nullptr;
        xmlFreeNode(root);
        DropFreeNs(ns);
        // Freeing this orphan may have removed the last one from a retired tree, which Collect
        // then frees.
        if (doc != Doc)
            Collect(reinterpret_cast<xmlNodePtr>(doc));
    }

    // Whether a handle or list pins a node of the tree under root (attributes included).
    bool Pinned(const xmlNode *root) const
    {
        // Few pins: look where each one lies; many (a long node list): walk the tree instead.
        if (Pins.size() <= 32) {
            // Walks each pin up to its top: the cost is pins times depth, against the whole tree's
            // size for PinnedBelow, and 32 pins is where the walk switches.
            for (const auto &[pinned, count] : Pins) {
                const xmlNode *top = pinned;
                while (top != root && top->parent)
                    top = top->parent;
                if (top == root)
                    return true;
            }
            return false;
        }
        return PinnedBelow(root);
    }
    bool PinnedBelow(const xmlNode *node) const
    {
        if (Pins.count(node))
            return true;
        if (node->type == XML_ENTITY_REF_NODE)
            return false; // its children are the entity's, shared
        if (node->type == XML_ELEMENT_NODE) {
            // Attributes hang off properties, not children, so they are checked apart.
            for (const xmlAttr *attr = node->properties; attr; attr = attr->next) {
                if (Pins.count(reinterpret_cast<const xmlNode *>(attr)))
                    return true;
            }
        }
        for (const xmlNode *child = node->children; child; child = child->next) {
            if (PinnedBelow(child))
                return true;
        }
        return false;
    }
};

namespace {

// The parser refuses to fetch anything: no DTDs, no external entities, no network.
xmlParserInputPtr RefuseExternal(const char *, const char *, xmlParserCtxtPtr)
{
    // Installed as libxml2's external entity loader; a null input makes every load of a DTD or
    // external entity fail.
    return nullptr;
}

void InitLibXml()
{
    static std::once_flag once;
    // call_once makes concurrent first uses initialise the library once, before any document is
    // made or parsed.
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(RefuseExternal);
    });
}

// Entity references are expanded by the text getters within this budget, so that a document
// with nested entities cannot blow up in memory.
constexpr qsizetype MaxExpandedText = 64 * 1024 * 1024;
// Entity references nested deeper than this in a text getter fail rather than recurse further.
constexpr int MaxEntityDepth = 40;

QByteArray Utf8(const QString &text)
{
    return text.toUtf8();
}

const xmlChar *X(const QByteArray &bytes)
{
    return reinterpret_cast<const xmlChar *>(bytes.constData());
}

QString Str(const xmlChar *text)
{
    // A null xmlChar pointer gives a null QString, not an empty one.
    return text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString();
}

[[noreturn]] void Fail(const QString &message)
{
    throw EXMLDocError(message);
}

// Maps libxml2 node kinds to DOM types; kinds with no DOM counterpart, such as namespace
// declarations, become NODE_INVALID.
DOMNodeType TypeOf(const xmlNode *node)
{
    switch (node->type) {
    case XML_ELEMENT_NODE:
        return NODE_ELEMENT;
    case XML_ATTRIBUTE_NODE:
        return NODE_ATTRIBUTE;
    case XML_TEXT_NODE:
        return NODE_TEXT;
    case XML_CDATA_SECTION_NODE:
        return NODE_CDATA_SECTION;
    case XML_ENTITY_REF_NODE:
        return NODE_ENTITY_REFERENCE;
    case XML_ENTITY_NODE:
    case XML_ENTITY_DECL:
        return NODE_ENTITY;
    case XML_PI_NODE:
        return NODE_PROCESSING_INSTRUCTION;
    case XML_COMMENT_NODE:
        return NODE_COMMENT;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return NODE_DOCUMENT;
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DTD_NODE:
        return NODE_DOCUMENT_TYPE;
    case XML_DOCUMENT_FRAG_NODE:
        return NODE_DOCUMENT_FRAGMENT;
    case XML_NOTATION_NODE:
        return NODE_NOTATION;
    default:
        return NODE_INVALID;
    }
}

bool IsDocument(const xmlNode *node)
{
    return TypeOf(node) == NODE_DOCUMENT;
}

// The qualified name of an element or attribute.
QString QualifiedName(const xmlNode *node)
{
    // Without a prefix (no namespace or a default one) the local name alone is the qualified name.
    if (node->ns && node->ns->prefix)
        return Str(node->ns->prefix) + QLatin1Char(':') + Str(node->name);
    return Str(node->name);
}

bool HasQualifiedName(const xmlNode *node, const QByteArray &name)
{
    // Compares without building a string: for prefix "x" and name "x:item", the byte after "x"
    // must be ':' and the rest, "item", must equal the local name. An unprefixed node is compared
    // with the whole name.
    if (node->ns && node->ns->prefix) {
        const QByteArray prefix(reinterpret_cast<const char *>(node->ns->prefix));
        return name.size() > prefix.size() && name.startsWith(prefix) && name[prefix.size()] == ':'
               && xmlStrEqual(node->name, X(name) + prefix.size() + 1);
    }
    return xmlStrEqual(node->name, X(name));
}

xmlAttrPtr FindAttr(const xmlNode *element, const QByteArray &name)
{
    // Returns the first attribute whose qualified name matches; namespace URIs are not compared.
    for (xmlAttrPtr attr = element->properties; attr; attr = attr->next) {
        if (HasQualifiedName(reinterpret_cast<const xmlNode *>(attr), name))
            return attr;
    }
    return nullptr;
}

// The text of a node list: text and CDATA content, entity references expanded, markup of
// elements skipped; comments and processing instructions do not count.
void GatherText(const xmlNode *node, QByteArray &out, int depth)
{
    // depth counts only entity nesting; elements recurse without raising it.
    for (; node; node = node->next) {
        switch (node->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (node->content)
                out.append(reinterpret_cast<const char *>(node->content));
            break;
        case XML_ELEMENT_NODE:
        case XML_DOCUMENT_FRAG_NODE:
            GatherText(node->children, out, depth);
            break;
        case XML_ENTITY_REF_NODE: {
            // An entity whose replacement the parser never read (an external one) adds nothing.
            const auto *entity = reinterpret_cast<const xmlEntity *>(node->children);
            if (!entity)
                break;
            if (depth >= MaxEntityDepth)
                Fail(QStringLiteral("Entity references nest too deep"));
            if (entity->children)
                GatherText(entity->children, out, depth + 1);
            else if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY && entity->content)
                out.append(reinterpret_cast<const char *>(entity->content));
            break;
        }
        default:
            break;
        }
        // The limit is checked after each node, so one oversized text node fails at once.
        if (out.size() > MaxExpandedText)
            Fail(QStringLiteral("Entity expansion exceeds the size limit"));
    }
}

QByteArray NodeTextUtf8(const xmlNode *node)
{
    switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        // Comments and processing instructions give their own content here, though GatherText
        // skips them inside a parent.
        return QByteArray(reinterpret_cast<const char *>(node->content));
    case XML_ATTRIBUTE_NODE:
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
    case XML_DOCUMENT_NODE:
    case XML_ENTITY_REF_NODE: {
        QByteArray out;
        if (node->type == XML_ENTITY_REF_NODE) {
            // A copy with next cleared makes GatherText expand only this reference, not the
            // siblings after it.
            xmlNode copy = *node;
            copy.next = nullptr;
            GatherText(&copy, out, 0);
        } else {
            GatherText(node->children, out, 0);
        }
        return out;
    }
    default:
        // Document types, entities and the rest have no text.
        return {};
    }
}

QString NodeText(const xmlNode *node)
{
    return QString::fromUtf8(NodeTextUtf8(node));
}

// Replaces an attribute's value by one text node holding the value as it is (libxml2's own
// setter would read entity references out of it).
void SetAttrValue(xmlAttrPtr attr, const QByteArray &value)
{
    // Frees the old value text and any entity references in it.
    xmlFreeNodeList(attr->children);
    attr->children = attr->last = nullptr;
    xmlNodePtr text = xmlNewDocText(attr->doc, X(value));
    if (!text)
        throw std::bad_alloc();
    // Linked by hand, since libxml2's own setter is not used.
    text->parent = reinterpret_cast<xmlNodePtr>(attr);
    attr->children = attr->last = text;
}

bool IsAncestorOrSelf(const xmlNode *candidate, const xmlNode *node)
{
    for (; node; node = node->parent) {
        if (node == candidate)
            return true;
    }
    return false;
}

void CheckChildAllowed(const xmlNode *parent, const xmlNode *child)
{
    const DOMNodeType parentType = TypeOf(parent);
    // Only elements, documents and fragments take children; a fragment is allowed as the child
    // here and its own children are checked one by one in insertBefore.
    if (parentType != NODE_ELEMENT && parentType != NODE_DOCUMENT
        && parentType != NODE_DOCUMENT_FRAGMENT)
        Fail(QStringLiteral("This node type cannot have children"));
    const DOMNodeType type = TypeOf(child);
    switch (type) {
    case NODE_ELEMENT:
    case NODE_PROCESSING_INSTRUCTION:
    case NODE_COMMENT:
    case NODE_DOCUMENT_FRAGMENT:
        break;
    case NODE_TEXT:
    case NODE_CDATA_SECTION:
    case NODE_ENTITY_REFERENCE:
        // Character content may not sit directly under the document.
        if (parentType == NODE_DOCUMENT)
            Fail(QStringLiteral("This operation cannot be performed with a node of type %1")
                         .arg(QLatin1String("text at the top level")));
        break;
    default:
        Fail(QStringLiteral("Insert position node type is not allowed"));
    }
    if (parent->doc != child->doc)
        Fail(QStringLiteral("The node belongs to another document"));
    // Inserting a node under one of its own descendants would make a cycle.
    if (IsAncestorOrSelf(child, parent))
        Fail(QStringLiteral("A node cannot be inserted under itself"));
    // replaceChild detaches the old root before inserting, so this rule still lets the document
    // element be replaced.
    if (parentType == NODE_DOCUMENT && type == NODE_ELEMENT
        && xmlDocGetRootElement(reinterpret_cast<const xmlDoc *>(parent)))
        Fail(QStringLiteral("Only one top level element is allowed in an XML document"));
}

// Links a detached node under the parent before ref (nullptr: at the end). Done by hand because
// libxml2's own functions merge adjacent text nodes and free the one inserted, which would leave
// its handles dangling.
void LinkBefore(xmlNodePtr parent, xmlNodePtr node, xmlNodePtr ref)
{
    // ref must already be a child of parent and node must be unlinked: its old prev and next are
    // overwritten without being read.
    node->parent = parent;
    if (ref) {
        node->next = ref;
        node->prev = ref->prev;
        if (ref->prev)
            ref->prev->next = node;
        else
            parent->children = node;
        ref->prev = node;
    } else {
        node->next = nullptr;
        node->prev = parent->last;
        if (parent->last)
            parent->last->next = node;
        else
            parent->children = node;
        parent->last = node;
    }
}

// The option of xmlDOMWrapReconcileNamespaces that drops declarations the ancestors make already
// (libxml2 defines it in its sources only).
constexpr int RemoveRedundantNs = 1;

// Puts a detached node (or a child of a fragment) into the tree under parent, before ref. An
// element's namespaces are reconciled with its new place: what the place declares already is not
// declared again, what it lacks or binds otherwise is declared on the element.
void Link(TXMLDocData &data, xmlNodePtr parent, xmlNodePtr node, xmlNodePtr ref)
{
    // Unregistered first, so the node is no longer a detached root that Collect could free.
    data.Attached(node);
    LinkBefore(parent, node, ref);
    if (node->type == XML_ELEMENT_NODE
        && xmlDOMWrapReconcileNamespaces(nullptr, node, RemoveRedundantNs) != 0)
        throw std::bad_alloc();
}

QByteArray Serialise(const xmlNode *node, bool format)
{
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer)
        throw std::bad_alloc();
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer,
                                          "UTF-8",
                                          XML_SAVE_NO_DECL | (format ? XML_SAVE_FORMAT : 0));
    xmlSaveTree(save, const_cast<xmlNodePtr>(node));
    xmlSaveClose(save);
    QByteArray out(reinterpret_cast<const char *>(xmlBufferContent(buffer)),
                   xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    return out;
}

QString NodeXml(const TXMLDocData &data, const xmlNode *node, bool format)
{
    // Top-level children of a document are separated by CRLF when unformatted and by LF when
    // formatted; the last one gets a separator too.
    const QByteArray newline = format ? "\n" : "\r\n";
    QByteArray out;
    switch (node->type) {
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: {
        const auto *doc = reinterpret_cast<const xmlDoc *>(node);
        // Only the data's current document gets a declaration, and only when Declaration is set;
        // standalone -1 leaves that attribute out.
        if (data.Declaration && doc == data.Doc) {
            out += "<?xml version=\"";
            out += doc->version ? reinterpret_cast<const char *>(doc->version) : "1.0";
            out += '"';
            if (doc->encoding) {
                out += " encoding=\"";
                out += reinterpret_cast<const char *>(doc->encoding);
                out += '"';
            }
            if (doc->standalone >= 0)
                out += doc->standalone ? " standalone=\"yes\"" : " standalone=\"no\"";
            out += "?>" + newline;
        }
        for (const xmlNode *child = node->children; child; child = child->next)
            out += Serialise(child, format) + newline;
        break;
    }
    case XML_DOCUMENT_FRAG_NODE:
        // Fragment children are concatenated with no separator.
        for (const xmlNode *child = node->children; child; child = child->next)
            out += Serialise(child, format);
        break;
    case XML_ATTRIBUTE_NODE:
        // An attribute's serialisation is trimmed and never formatted.
        out = Serialise(node, false).trimmed();
        break;
    default:
        out = Serialise(node, format);
    }
    return QString::fromUtf8(out);
}

// The declared encoding of a text that starts with an XML declaration, read by hand because the
// parser is told to ignore it (the text is already decoded).
QByteArray DeclaredEncoding(const QString &text)
{
    // Matches only at the very start: "<?xml", whitespace, then encoding="..." before any '?' or
    // '>', so an encoding attribute in later markup is not taken. For <?xml version="1.0"
    // encoding="windows-1251"?> it gives windows-1251.
    static const QRegularExpression re(
            QStringLiteral(R"(^<\?xml\s[^?>]*encoding\s*=\s*["']([A-Za-z0-9._:-]+)["'])"));
    const QRegularExpressionMatch match = re.match(QStringView(text).left(256));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

bool StartsWithDeclaration(const char *bytes, qsizetype size)
{
    // A UTF-8 byte-order mark is skipped first.
    if (size >= 3 && memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
        bytes += 3;
        size -= 3;
    }
    // Needs whitespace after "<?xml", so <?xml-stylesheet ...?> is not taken for a declaration.
    return size >= 6 && memcmp(bytes, "<?xml", 5) == 0
           && (bytes[5] == ' ' || bytes[5] == '\t' || bytes[5] == '\r' || bytes[5] == '\n');
}

// Network off; entities neither loaded nor substituted; whitespace-only text between elements
// dropped, as the product's documents were read. Nodes may be as large as the payloads they carry:
// the parser's size limits are lifted, which also lifts its own check on entity amplification, so
// RefuseNestedEntity takes that check's place.
constexpr int ParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING
                             | XML_PARSE_NOBLANKS | XML_PARSE_HUGE;

void CollectNodes(const xmlXPathObject *result, std::vector<xmlNodePtr> &nodes)
{
    // Non-node results, such as numbers or strings, give an empty list.
    if (!result || result->type != XPATH_NODESET || !result->nodesetval)
        return;
    const xmlNodeSet *set = result->nodesetval;
    nodes.reserve(set->nodeNr);
    for (int i = 0; i < set->nodeNr; ++i) {
        // Namespace entries in a node set are namespace records, not tree nodes, and cannot be
        // pinned as nodes.
        if (set->nodeTab[i]->type != XML_NAMESPACE_DECL)
            nodes.push_back(set->nodeTab[i]);
    }
}

void XPathError(void *userData, xmlErrorPtr error)
{
    auto *message = static_cast<QString *>(userData);
    // Keeps only the first message of an evaluation.
    if (message->isEmpty() && error && error->message)
        *message = QString::fromUtf8(error->message).trimmed();
}

void ElementsByName(xmlNodePtr node, const QByteArray &name, std::vector<xmlNodePtr> &out)
{
    // "*" matches every element; descendants are listed in document order, the starting node
    // itself never.
    const bool all = name == "*";
    for (xmlNodePtr child = node->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (all || HasQualifiedName(child, name))
            out.push_back(child);
        ElementsByName(child, name, out);
    }
}

std::shared_ptr<TXMLDocData> NewDocData()
{
    InitLibXml();
    auto data = std::make_shared<TXMLDocData>();
    // A fresh empty tree without a declaration; Declaration stays false.
    data->Doc = xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0"));
    if (!data->Doc)
        throw std::bad_alloc();
    return data;
}

} // namespace

// --- IXMLDOMNode ---

IXMLDOMNode::IXMLDOMNode(std::shared_ptr<TXMLDocData> data, _xmlNode *node)
    : FData(node ? std::move(data) : nullptr)
    , FNode(node && FData && node == reinterpret_cast<xmlNodePtr>(FData->Doc) ? nullptr : node)
{
    // A null node gives an empty handle with no data; the document node itself is stored as a null
    // FNode and left unpinned, the shared data keeping it alive.
    if (FNode)
        FData->Pin(FNode);
}

IXMLDOMNode::IXMLDOMNode(const IXMLDOMNode &other)
    : FData(other.FData)
    , FNode(other.FNode)
{
    if (FNode)
        FData->Pin(FNode);
}

// The moved-from handle keeps no node, so its destructor unpins nothing.
IXMLDOMNode::IXMLDOMNode(IXMLDOMNode &&other) noexcept
    : FData(std::move(other.FData))
    , FNode(std::exchange(other.FNode, nullptr))
{}

IXMLDOMNode &IXMLDOMNode::operator=(const IXMLDOMNode &other)
{
    // Copying into a temporary first pins the new node before the old one is released, so
    // self-assignment keeps the node alive.
    return *this = IXMLDOMNode(other);
}

IXMLDOMNode &IXMLDOMNode::operator=(IXMLDOMNode &&other) noexcept
{
    if (this != &other) {
        // The old state moves into a local whose destructor unpins it after the new state is in
        // place; that unpin may free a detached tree.
        IXMLDOMNode old(std::move(*this));
        FData = std::move(other.FData);
        FNode = std::exchange(other.FNode, nullptr);
    }
    return *this;
}

IXMLDOMNode::~IXMLDOMNode()
{
    // Dropping the last pin frees a detached tree that nothing else holds.
    if (FNode)
        FData->Unpin(FNode);
}

_xmlNode *IXMLDOMNode::RawNode() const
{
    // An empty handle has no data; a document handle resolves to whatever tree is current.
    if (!FData)
        return nullptr;
    return FNode ? FNode : reinterpret_cast<xmlNodePtr>(FData->Doc);
}

namespace {
xmlNodePtr Need(const IXMLDOMNode &node)
{
    // Members reach the node through here so that an empty handle throws EXMLDocError.
    xmlNodePtr raw = node.RawNode();
    if (!raw)
        Fail(QStringLiteral("Access to a nil XML node"));
    return raw;
}
} // namespace

void IXMLDOMNode::CheckType(bool matches) const
{
    if (!matches)
        Fail(QStringLiteral("This operation is not allowed on a node of type \"%1\"")
                     .arg(nodeTypeString()));
}

DOMNodeType IXMLDOMNode::nodeType() const
{
    return TypeOf(Need(*this));
}

QString IXMLDOMNode::nodeTypeString() const
{
    switch (nodeType()) {
    case NODE_ELEMENT:
        return QStringLiteral("element");
    case NODE_ATTRIBUTE:
        return QStringLiteral("attribute");
    case NODE_TEXT:
        return QStringLiteral("text");
    case NODE_CDATA_SECTION:
        return QStringLiteral("cdatasection");
    case NODE_ENTITY_REFERENCE:
        return QStringLiteral("entityreference");
    case NODE_ENTITY:
        return QStringLiteral("entity");
    case NODE_PROCESSING_INSTRUCTION:
        return QStringLiteral("processinginstruction");
    case NODE_COMMENT:
        return QStringLiteral("comment");
    case NODE_DOCUMENT:
        return QStringLiteral("document");
    case NODE_DOCUMENT_TYPE:
        return QStringLiteral("documenttype");
    case NODE_DOCUMENT_FRAGMENT:
        return QStringLiteral("documentfragment");
    case NODE_NOTATION:
        return QStringLiteral("notation");
    default:
        return QStringLiteral("invalid");
    }
}

QString IXMLDOMNode::nodeName() const
{
    const xmlNodePtr node = Need(*this);
    switch (TypeOf(node)) {
    case NODE_ELEMENT:
    case NODE_ATTRIBUTE:
        return QualifiedName(node);
    case NODE_TEXT:
        return QStringLiteral("#text");
    case NODE_CDATA_SECTION:
        return QStringLiteral("#cdata-section");
    case NODE_COMMENT:
        return QStringLiteral("#comment");
    case NODE_DOCUMENT:
        return QStringLiteral("#document");
    case NODE_DOCUMENT_FRAGMENT:
        return QStringLiteral("#document-fragment");
    default:
        // Processing instructions give their target and entity references the entity's name, both
        // held in libxml2's name field.
        return Str(node->name);
    }
}

Variant IXMLDOMNode::nodeValue() const
{
    const xmlNodePtr node = Need(*this);
    switch (TypeOf(node)) {
    case NODE_ATTRIBUTE:
    case NODE_TEXT:
    case NODE_CDATA_SECTION:
    case NODE_COMMENT:
    case NODE_PROCESSING_INSTRUCTION:
        // An attribute's value comes with entity references expanded.
        return NodeText(node);
    default:
        // Elements, documents and fragments have no value.
        return Null();
    }
}

void IXMLDOMNode::setNodeValue(const Variant &value) const
{
    const xmlNodePtr node = Need(*this);
    const QByteArray text = Utf8(VarToStr(value));
    switch (TypeOf(node)) {
    case NODE_ATTRIBUTE:
        // The text is stored as given: "a&b" reads back as "a&b" rather than being parsed for
        // entity references.
        SetAttrValue(reinterpret_cast<xmlAttrPtr>(node), text);
        break;
    case NODE_TEXT:
    case NODE_CDATA_SECTION:
    case NODE_COMMENT:
    case NODE_PROCESSING_INSTRUCTION:
        xmlNodeSetContent(node, X(text));
        break;
    default:
        // Any other type throws, naming it.
        CheckType(false);
    }
}

QString IXMLDOMNode::text() const
{
    return NodeText(Need(*this));
}

QByteArray IXMLDOMNode::textUtf8() const
{
    return NodeTextUtf8(Need(*this));
}

void IXMLDOMNode::setText(const QString &value) const
{
    const xmlNodePtr node = Need(*this);
    switch (TypeOf(node)) {
    case NODE_ELEMENT:
    case NODE_DOCUMENT_FRAGMENT: {
        // The old children go; those that handles still refer to stay valid, detached.
        while (xmlNodePtr child = node->children)
            FData->Detach(child);
        // An empty value leaves the node with no children at all, not an empty text node.
        if (!value.isEmpty())
            Link(*FData, node, FData->Adopt(xmlNewDocText(node->doc, X(Utf8(value)))), nullptr);
        break;
    }
    default:
        // Other types follow setNodeValue, which throws for a document.
        setNodeValue(value);
    }
}

QString IXMLDOMNode::xml() const
{
    return NodeXml(*FData, Need(*this), false);
}

QString IXMLDOMNode::namespaceURI() const
{
    const xmlNodePtr node = Need(*this);
    if ((node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) && node->ns)
        return Str(node->ns->href);
    return {};
}

IXMLDOMNode IXMLDOMNode::parentNode() const
{
    const xmlNodePtr node = Need(*this);
    // An attribute has no parent in the DOM; its element is not its parent.
    if (node->type == XML_ATTRIBUTE_NODE)
        return {};
    // A parent that is the current document gives a document handle; a detached root gives an
    // empty one.
    return {FData, node->parent};
}

IXMLDOMNode IXMLDOMNode::firstChild() const
{
    const xmlNodePtr node = Need(*this);
    // An entity reference's children field holds its declaration and an attribute's holds its
    // value text, so neither shows children.
    if (node->type == XML_ATTRIBUTE_NODE || node->type == XML_ENTITY_REF_NODE)
        return {};
    return {FData, node->children};
}

IXMLDOMNode IXMLDOMNode::lastChild() const
{
    const xmlNodePtr node = Need(*this);
    if (node->type == XML_ATTRIBUTE_NODE || node->type == XML_ENTITY_REF_NODE)
        return {};
    return {FData, node->last};
}

IXMLDOMNode IXMLDOMNode::previousSibling() const
{
    const xmlNodePtr node = Need(*this);
    return node->type == XML_ATTRIBUTE_NODE ? IXMLDOMNode() : IXMLDOMNode(FData, node->prev);
}

IXMLDOMNode IXMLDOMNode::nextSibling() const
{
    const xmlNodePtr node = Need(*this);
    return node->type == XML_ATTRIBUTE_NODE ? IXMLDOMNode() : IXMLDOMNode(FData, node->next);
}

bool IXMLDOMNode::hasChildNodes() const
{
    return firstChild() != nullptr;
}

IXMLDOMNodeList IXMLDOMNode::childNodes() const
{
    std::vector<xmlNodePtr> nodes;
    // A snapshot: later changes to the children do not alter the list, whose entries stay pinned.
    for (IXMLDOMNode child = firstChild(); child; child = child.nextSibling())
        nodes.push_back(child.RawNode());
    return {FData, std::move(nodes)};
}

IXMLDOMNodeList IXMLDOMNode::attributes() const
{
    const xmlNodePtr node = Need(*this);
    std::vector<xmlNodePtr> nodes;
    if (node->type == XML_ELEMENT_NODE) {
        // Attributes come from the element's properties chain; other node types give an empty
        // list.
        for (xmlAttrPtr attr = node->properties; attr; attr = attr->next)
            nodes.push_back(reinterpret_cast<xmlNodePtr>(attr));
    }
    return {FData, std::move(nodes)};
}

IXMLDOMDocument IXMLDOMNode::ownerDocument() const
{
    Need(*this);
    IXMLDOMDocument doc;
    // Always the current document of the shared data, even for nodes of a retired tree or detached
    // ones.
    static_cast<IXMLDOMNode &>(doc) = IXMLDOMNode(FData, reinterpret_cast<xmlNodePtr>(FData->Doc));
    return doc;
}

IXMLDOMNode IXMLDOMNode::appendChild(const IXMLDOMNode &newChild) const
{
    // An empty reference handle means append at the end.
    return insertBefore(newChild, nullptr);
}

IXMLDOMNode IXMLDOMNode::insertBefore(const IXMLDOMNode &newChild,
                                      const IXMLDOMNode &refChild) const
{
    const xmlNodePtr parent = Need(*this);
    const xmlNodePtr child = Need(newChild);
    const xmlNodePtr ref = refChild.RawNode();
    // An empty refChild gives a null ref, which appends.
    if (ref && ref->parent != parent)
        Fail(QStringLiteral("The reference node is not a child of this node"));
    if (newChild.FData != FData && parent->doc != child->doc)
        Fail(QStringLiteral("The node belongs to another document"));
    CheckChildAllowed(parent, child);
    // Inserting a node before itself leaves it where it is.
    if (child == ref)
        return newChild;
    if (child->type == XML_DOCUMENT_FRAG_NODE) {
        // Each fragment child is checked just before it moves; the fragment itself is never
        // linked.
        while (xmlNodePtr moved = child->children) {
            CheckChildAllowed(parent, moved);
            xmlUnlinkNode(moved);
            Link(*FData, parent, moved, ref);
        }
        return newChild;
    }
    // A node still in a tree is unlinked without becoming an orphan; Link then unregisters a
    // detached root.
    if (child->parent)
        xmlUnlinkNode(child);
    Link(*FData, parent, child, ref);
    return newChild;
}

IXMLDOMNode IXMLDOMNode::removeChild(const IXMLDOMNode &child) const
{
    const xmlNodePtr parent = Need(*this);
    const xmlNodePtr node = Need(child);
    // Attributes are removed through removeAttributeNode instead.
    if (node->parent != parent || node->type == XML_ATTRIBUTE_NODE)
        Fail(QStringLiteral("The node to remove is not a child of this node"));
    // child pins the node, so Detach keeps it as a detached tree rather than freeing it.
    FData->Detach(node);
    return child;
}

IXMLDOMNode IXMLDOMNode::replaceChild(const IXMLDOMNode &newChild,
                                      const IXMLDOMNode &oldChild) const
{
    const xmlNodePtr parent = Need(*this);
    const xmlNodePtr old = Need(oldChild);
    if (old->parent != parent || old->type == XML_ATTRIBUTE_NODE)
        Fail(QStringLiteral("The node to replace is not a child of this node"));
    if (newChild == oldChild)
        return oldChild;
    // The document's element may be replaced by another element.
    xmlNodePtr next = old->next;
    // The old child goes first so that the one-root rule in CheckChildAllowed does not reject a
    // new document element; oldChild's pin keeps it from being freed.
    FData->Detach(old);
    try {
        // A null next gives an empty handle, and the new child is appended.
        insertBefore(newChild, IXMLDOMNode(FData, next));
    } catch (...) {
        // On failure the old child returns to its place before the error goes on.
        Link(*FData, parent, old, next);
        throw;
    }
    return oldChild;
}

IXMLDOMNode IXMLDOMNode::cloneNode(bool deep) const
{
    const xmlNodePtr node = Need(*this);
    if (IsDocument(node)) {
        auto data = std::make_shared<TXMLDocData>();
        // A document is copied into new shared data, so the clone has its own pins, orphans and
        // load state.
        data->Doc = xmlCopyDoc(reinterpret_cast<xmlDocPtr>(node), deep ? 1 : 0);
        if (!data->Doc)
            throw std::bad_alloc();
        data->Declaration = FData->Declaration;
        return {data, reinterpret_cast<xmlNodePtr>(data->Doc)};
    }
    // Shallow copies of elements keep their attributes.
    return {FData, FData->Adopt(xmlDocCopyNode(node, node->doc, deep ? 1 : 2))};
}

IXMLDOMNodeList IXMLDOMNode::selectNodes(const QString &expression) const
{
    const xmlNodePtr node = Need(*this);
    xmlXPathContextPtr context = xmlXPathNewContext(node->doc);
    if (!context)
        throw std::bad_alloc();
    QString error;
    // Relative paths start at this node; errors go to XPathError, which keeps the first message in
    // error.
    context->node = node;
    context->error = XPathError;
    context->userData = &error;
    xmlXPathObjectPtr result = xmlXPathEvalExpression(X(Utf8(expression)), context);
    std::vector<xmlNodePtr> nodes;
    CollectNodes(result, nodes);
    // The node pointers are copied out before the result is freed; the set only refers to tree
    // nodes and does not own them.
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    // A null result means the expression failed to compile or evaluate.
    if (!result)
        Fail(QStringLiteral("XPath expression \"%1\": %2")
                     .arg(expression,
                          error.isEmpty() ? QStringLiteral("invalid expression") : error));
    return {FData, std::move(nodes)};
}

IXMLDOMNode IXMLDOMNode::selectSingleNode(const QString &expression) const
{
    // item(0) of an empty list gives an empty handle.
    return selectNodes(expression).item(0);
}

// --- casts ---

bool IXMLDOMElement::Accepts(DOMNodeType type)
{
    return type == NODE_ELEMENT;
}
bool IXMLDOMAttribute::Accepts(DOMNodeType type)
{
    return type == NODE_ATTRIBUTE;
}
bool IXMLDOMCharacterData::Accepts(DOMNodeType type)
{
    return type == NODE_TEXT || type == NODE_CDATA_SECTION || type == NODE_COMMENT;
}
bool IXMLDOMText::Accepts(DOMNodeType type)
{
    // CDATA sections count as text, as in the DOM.
    return type == NODE_TEXT || type == NODE_CDATA_SECTION;
}
bool IXMLDOMCDATASection::Accepts(DOMNodeType type)
{
    return type == NODE_CDATA_SECTION;
}
bool IXMLDOMComment::Accepts(DOMNodeType type)
{
    return type == NODE_COMMENT;
}
bool IXMLDOMProcessingInstruction::Accepts(DOMNodeType type)
{
    return type == NODE_PROCESSING_INSTRUCTION;
}
bool IXMLDOMEntityReference::Accepts(DOMNodeType type)
{
    return type == NODE_ENTITY_REFERENCE;
}
bool IXMLDOMDocumentFragment::Accepts(DOMNodeType type)
{
    return type == NODE_DOCUMENT_FRAGMENT;
}
bool IXMLDOMDocument::Accepts(DOMNodeType type)
{
    return type == NODE_DOCUMENT;
}

// --- IXMLDOMElement ---

Variant IXMLDOMElement::getAttribute(const QString &name) const
{
    xmlAttrPtr attr = FindAttr(Need(*this), Utf8(name));
    // A missing attribute gives Null, an empty one an empty string.
    return attr ? Variant(NodeText(reinterpret_cast<xmlNodePtr>(attr))) : Null();
}

bool IXMLDOMElement::hasAttribute(const QString &name) const
{
    return FindAttr(Need(*this), Utf8(name)) != nullptr;
}

void IXMLDOMElement::setAttribute(const QString &name, const Variant &value) const
{
    const xmlNodePtr node = Need(*this);
    const QByteArray key = Utf8(name);
    const QByteArray text = Utf8(VarToStr(value));
    // An existing attribute keeps its place and takes the text as given through SetAttrValue;
    // otherwise xmlNewProp adds a new one.
    if (xmlAttrPtr attr = FindAttr(node, key))
        SetAttrValue(attr, text);
    else if (!xmlNewProp(node, X(key), X(text)))
        throw std::bad_alloc();
}

void IXMLDOMElement::removeAttribute(const QString &name) const
{
    // Detached and freed unless a handle pins it; an absent name does nothing.
    if (xmlAttrPtr attr = FindAttr(Need(*this), Utf8(name)))
        FData->Detach(reinterpret_cast<xmlNodePtr>(attr));
}

IXMLDOMAttribute IXMLDOMElement::getAttributeNode(const QString &name) const
{
    // An absent attribute gives a null pointer and so an empty handle.
    return IXMLDOMAttribute::Query(
            IXMLDOMNode(FData, reinterpret_cast<xmlNodePtr>(FindAttr(Need(*this), Utf8(name)))));
}

IXMLDOMAttribute IXMLDOMElement::setAttributeNode(const IXMLDOMAttribute &attribute) const
{
    const xmlNodePtr node = Need(*this);
    const xmlNodePtr attr = Need(attribute);
    if (attr->doc != node->doc)
        Fail(QStringLiteral("The node belongs to another document"));
    // Already on this element: nothing is replaced and the empty handle says so.
    if (attr->parent == node)
        return {};
    if (attr->parent)
        Fail(QStringLiteral("The attribute belongs to another element"));
    // A same-named attribute is taken off first and returned to the caller.
    IXMLDOMAttribute old = getAttributeNode(attribute.name());
    if (old)
        removeAttributeNode(old);
    // Linked by hand at the end of the properties chain.
    attr->parent = node;
    attr->next = nullptr;
    auto *typed = reinterpret_cast<xmlAttrPtr>(attr);
    if (!node->properties) {
        node->properties = typed;
        typed->prev = nullptr;
    } else {
        xmlAttrPtr last = node->properties;
        while (last->next)
            last = last->next;
        last->next = typed;
        typed->prev = last;
    }
    FData->Attached(attr);
    // A namespaced attribute needs its namespace declared where it now is.
    if (const xmlNsPtr own = attr->ns) {
        // Reconciling may point the attribute at a declaration found or made in the tree; the free
        // copy it had is then released.
        if (xmlDOMWrapReconcileNamespaces(nullptr, node, RemoveRedundantNs) != 0)
            throw std::bad_alloc();
        if (attr->ns != own)
            FData->DropFreeNs(own);
    }
    return old;
}

IXMLDOMAttribute IXMLDOMElement::removeAttributeNode(const IXMLDOMAttribute &attribute) const
{
    const xmlNodePtr node = Need(*this);
    const xmlNodePtr attr = Need(attribute);
    if (attr->parent != node)
        Fail(QStringLiteral("The attribute does not belong to this element"));
    // Detach keeps the attribute, pinned by the handle, and gives it its own namespace copy.
    FData->Detach(attr);
    return attribute;
}

IXMLDOMNodeList IXMLDOMElement::getElementsByTagName(const QString &name) const
{
    std::vector<xmlNodePtr> nodes;
    ElementsByName(Need(*this), Utf8(name), nodes);
    return {FData, std::move(nodes)};
}

QList<std::pair<QString, QString>> IXMLDOMElement::namespaceDeclarations() const
{
    QList<std::pair<QString, QString>> result;
    // Only declarations made on this element, not inherited ones; the default namespace has a null
    // prefix.
    for (const xmlNs *ns = Need(*this)->nsDef; ns; ns = ns->next)
        result.append({Str(ns->prefix), Str(ns->href)});
    return result;
}

void IXMLDOMElement::declareNamespace(const QString &prefix, const QString &namespaceURI) const
{
    const xmlNodePtr node = Need(*this);
    const QByteArray key = Utf8(prefix);
    for (const xmlNs *ns = node->nsDef; ns; ns = ns->next) {
        // A prefix already declared here is left bound as it is, even to another URI; an empty
        // prefix means the default namespace.
        if (key.isEmpty() ? !ns->prefix : xmlStrEqual(ns->prefix, X(key)))
            return;
    }
    if (!xmlNewNs(node, X(Utf8(namespaceURI)), key.isEmpty() ? nullptr : X(key)))
        throw std::bad_alloc();
}

// --- IXMLDOMDocument ---

IXMLDOMDocument IXMLDOMDocument::Create()
{
    IXMLDOMDocument doc;
    auto data = NewDocData();
    // The handle stands for the document, so it follows later loads into the same data.
    static_cast<IXMLDOMNode &>(doc) = IXMLDOMNode(data, reinterpret_cast<xmlNodePtr>(data->Doc));
    return doc;
}

namespace {
// Parses the bytes into the document's data, retiring the old tree. encoding: nullptr to follow
// the document's declaration.
void SetDocString(const xmlChar *&field, const QString &value)
{
    // Frees the old libxml2 string and stores a copy of the value; an empty value leaves the field
    // null.
    xmlFree(const_cast<xmlChar *>(field));
    field = value.isEmpty() ? nullptr : xmlStrdup(X(Utf8(value)));
}
void FirstParseError(void *userData, xmlErrorPtr error)
{
    auto *context = static_cast<xmlParserCtxtPtr>(userData);
    auto *first = static_cast<TXMLParseError *>(context->_private);
    // Only the first error of level ERROR or above is kept; warnings are ignored.
    if (first->errorCode != 0 || !error || error->level < XML_ERR_ERROR)
        return;
    first->errorCode = error->code ? error->code : XML_ERR_INTERNAL_ERROR;
    first->reason = error->message ? QString::fromUtf8(error->message).trimmed()
                                   : QStringLiteral("The document could not be parsed");
    first->line = error->line;
    // int2 carries the column of the error.
    first->linepos = error->int2;
}

// An internal general entity whose text refers to another general entity is refused: nesting is
// what lets a few bytes of declarations expand to gigabytes. Character references and the
// predefined entities stay allowed; so the text an entity stands for is never longer than its
// declaration.
void RefuseNestedEntity(void *userData,
                        const xmlChar *name,
                        int type,
                        const xmlChar *publicId,
                        const xmlChar *systemId,
                        xmlChar *content)
{
    auto *context = static_cast<xmlParserCtxtPtr>(userData);
    if (type == XML_INTERNAL_GENERAL_ENTITY && content) {
        // Matches an & that does not start a character reference or one of the five predefined
        // entities: "&a;" is refused, "&#65;" and "&amp;" pass.
        static const QRegularExpression reference(QStringLiteral("&(?!#|(lt|gt|amp|apos|quot);)"));
        if (QString::fromUtf8(reinterpret_cast<const char *>(content)).contains(reference)) {
            auto *first = static_cast<TXMLParseError *>(context->_private);
            if (first->errorCode == 0) {
                first->errorCode = XML_ERR_ENTITY_LOOP;
                first->reason = QStringLiteral(
                                        "Entity '%1' is declared by reference to another entity")
                                        .arg(Str(name));
            }
            // Stopping the parser makes LoadInto see the recorded error and discard the partial
            // tree.
            xmlStopParser(context);
            return;
        }
    }
    // Every other declaration goes to the standard SAX2 handler.
    xmlSAX2EntityDecl(userData, name, type, publicId, systemId, content);
}

// Parses the bytes into the document's data, retiring the old tree. encoding: nullptr to follow
// the document's declaration. The error reported is the parser's first, which names the cause;
// later ones follow from it.
int ReadSource(void *source, char *buffer, int length)
{
    // QIODevice::read returns -1 on error, which the parser takes as a failed read, and 0 at the
    // end.
    return static_cast<int>(static_cast<QIODevice *>(source)->read(buffer, length));
}

// The parser reads the source in pieces: a document of many megabytes is not copied once more
// into the parser's own buffer.
bool LoadInto(TXMLDocData &data, QIODevice &source, const char *encoding, int options)
{
    // The head is taken before parsing consumes the device; it decides below whether the source
    // had a declaration.
    const QByteArray start = source.peek(8);
    InitLibXml();
    data.ParseError = {};
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context)
        throw std::bad_alloc();
    // The error hooks find the record through the context's _private field.
    context->_private = &data.ParseError;
    context->sax->serror = FirstParseError;
    context->sax->entityDecl = RefuseNestedEntity;
    xmlDocPtr doc
            = xmlCtxtReadIO(context, ReadSource, nullptr, &source, nullptr, encoding, options);
    // A failed parse still replaces the tree, with an empty one, so the document is empty after
    // any parse error.
    if (!doc || !context->wellFormed || data.ParseError.errorCode != 0) {
        if (data.ParseError.errorCode == 0) {
            data.ParseError.errorCode = XML_ERR_INTERNAL_ERROR;
            data.ParseError.reason = QStringLiteral("The document could not be parsed");
        }
        xmlFreeDoc(doc);
        doc = xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0"));
    }
    xmlFreeParserCtxt(context);
    if (!doc)
        throw std::bad_alloc();
    xmlDocPtr old = data.Doc;
    // The old tree is retired, then freed at once unless a handle pins a node of it or an orphan
    // came from it.
    data.Retired.push_back(old);
    data.Doc = doc;
    data.Collect(reinterpret_cast<xmlNodePtr>(old));
    // The declaration is only kept after a successful parse.
    data.Declaration = data.ParseError.errorCode == 0
                       && StartsWithDeclaration(start.constData(), start.size());
    return data.ParseError.errorCode == 0;
}
// A text already decoded, as UTF-8 bytes: the encoding it declares (read from its head) is kept,
// not the parser's UTF-8.
bool LoadDecoded(TXMLDocData &data, QByteArray &bytes, const QString &head)
{
    QBuffer source(&bytes);
    source.open(QIODevice::ReadOnly);
    // The bytes are UTF-8 whatever the text declares, so the parser is told to ignore the declared
    // encoding.
    const bool ok = LoadInto(data, source, "UTF-8", ParseOptions | XML_PARSE_IGNORE_ENC);
    if (ok) {
        const QByteArray declared = data.Declaration ? DeclaredEncoding(head) : QByteArray();
        // Keeps the declared encoding, or none, so serialisation writes the encoding the text
        // declared rather than UTF-8.
        SetDocString(data.Doc->encoding, QString::fromLatin1(declared));
    }
    return ok;
}
} // namespace

bool IXMLDOMDocument::loadXML(const QString &xmlText) const
{
    Need(*this);
    // Non-const because QBuffer works on a QByteArray pointer.
    QByteArray bytes = Utf8(xmlText);
    return LoadDecoded(*FData, bytes, xmlText);
}

bool IXMLDOMDocument::load(const QString &fileName) const
{
    Need(*this);
    QFile file(fileName);
    // A file that cannot be opened leaves the current tree untouched; only the error record
    // changes.
    if (!file.open(QIODevice::ReadOnly)) {
        FData->ParseError = {};
        FData->ParseError.errorCode = XML_IO_LOAD_ERROR;
        FData->ParseError.reason = file.errorString();
        return false;
    }
    // A null encoding lets the parser follow the file's own declaration.
    return LoadInto(*FData, file, nullptr, ParseOptions);
}

TXMLParseError IXMLDOMDocument::parseError() const
{
    Need(*this);
    return FData->ParseError;
}

IXMLDOMElement IXMLDOMDocument::documentElement() const
{
    Need(*this);
    // No root element gives an empty handle.
    return IXMLDOMElement::Query(IXMLDOMNode(FData, xmlDocGetRootElement(FData->Doc)));
}

void IXMLDOMDocument::setDocumentElement(const IXMLDOMElement &element) const
{
    // Replacing keeps the root's place among comments and processing instructions at the top
    // level.
    if (IXMLDOMElement old = documentElement())
        replaceChild(element, old);
    else
        appendChild(element);
}

namespace {
IXMLDOMNode Created(const std::shared_ptr<TXMLDocData> &data, xmlNodePtr node)
{
    // Each created node starts as the root of its own detached tree.
    return {data, data->Adopt(node)};
}
} // namespace

IXMLDOMElement IXMLDOMDocument::createElement(const QString &tagName) const
{
    Need(*this);
    // The name is stored as given, with no namespace, even if it holds a colon.
    return IXMLDOMElement::Query(
            Created(FData, xmlNewDocNode(FData->Doc, nullptr, X(Utf8(tagName)), nullptr)));
}

IXMLDOMText IXMLDOMDocument::createTextNode(const QString &data) const
{
    Need(*this);
    return IXMLDOMText::Query(Created(FData, xmlNewDocText(FData->Doc, X(Utf8(data)))));
}

IXMLDOMCDATASection IXMLDOMDocument::createCDATASection(const QString &data) const
{
    Need(*this);
    const QByteArray bytes = Utf8(data);
    return IXMLDOMCDATASection::Query(
            Created(FData, xmlNewCDataBlock(FData->Doc, X(bytes), static_cast<int>(bytes.size()))));
}

IXMLDOMComment IXMLDOMDocument::createComment(const QString &data) const
{
    Need(*this);
    return IXMLDOMComment::Query(Created(FData, xmlNewDocComment(FData->Doc, X(Utf8(data)))));
}

IXMLDOMProcessingInstruction IXMLDOMDocument::createProcessingInstruction(const QString &target,
                                                                          const QString &data) const
{
    Need(*this);
    return IXMLDOMProcessingInstruction::Query(
            Created(FData, xmlNewDocPI(FData->Doc, X(Utf8(target)), X(Utf8(data)))));
}

IXMLDOMEntityReference IXMLDOMDocument::createEntityReference(const QString &name) const
{
    Need(*this);
    return IXMLDOMEntityReference::Query(
            Created(FData, xmlNewReference(FData->Doc, X(Utf8(name)))));
}

IXMLDOMDocumentFragment IXMLDOMDocument::createDocumentFragment() const
{
    Need(*this);
    return IXMLDOMDocumentFragment::Query(Created(FData, xmlNewDocFragment(FData->Doc)));
}

IXMLDOMAttribute IXMLDOMDocument::createAttribute(const QString &name) const
{
    Need(*this);
    return IXMLDOMAttribute::Query(
            Created(FData,
                    reinterpret_cast<xmlNodePtr>(
                            xmlNewDocProp(FData->Doc, X(Utf8(name)), nullptr))));
}

IXMLDOMNode IXMLDOMDocument::createNode(DOMNodeType type,
                                        const QString &name,
                                        const QString &namespaceURI) const
{
    switch (type) {
    case NODE_ELEMENT:
    case NODE_ATTRIBUTE: {
        if (namespaceURI.isEmpty())
            return type == NODE_ELEMENT ? IXMLDOMNode(createElement(name))
                                        : IXMLDOMNode(createAttribute(name));
        // A colon after the first character splits off a prefix: "x:item" gives prefix "x" and
        // local "item"; ":item" keeps its colon in the local name.
        const qsizetype colon = name.indexOf(QLatin1Char(':'));
        const QByteArray prefix = colon > 0 ? Utf8(name.left(colon)) : QByteArray();
        const QByteArray local = Utf8(colon > 0 ? name.mid(colon + 1) : name);
        const QByteArray href = Utf8(namespaceURI);
        const xmlChar *prefixArg = prefix.isEmpty() ? nullptr : X(prefix);
        if (type == NODE_ELEMENT) {
            IXMLDOMElement element = createElement(QString::fromUtf8(local));
            xmlNodePtr node = element.RawNode();
            // The element declares its own namespace and is put in it.
            xmlSetNs(node, xmlNewNs(node, X(href), prefixArg));
            return element;
        }
        IXMLDOMAttribute attr = createAttribute(QString::fromUtf8(local));
        // An attribute outside a tree cannot own a declaration, so its namespace is a free one
        // tracked in FreeNs.
        xmlNsPtr ns = xmlNewNs(nullptr, X(href), prefixArg);
        if (!ns)
            throw std::bad_alloc();
        FData->FreeNs.insert(ns);
        attr.RawNode()->ns = ns;
        return attr;
    }
    case NODE_TEXT:
        // Character nodes start empty; the name is unused for them.
        return createTextNode({});
    case NODE_CDATA_SECTION:
        return createCDATASection({});
    case NODE_COMMENT:
        return createComment({});
    case NODE_PROCESSING_INSTRUCTION:
        return createProcessingInstruction(name, {});
    case NODE_ENTITY_REFERENCE:
        return createEntityReference(name);
    case NODE_DOCUMENT_FRAGMENT:
        return createDocumentFragment();
    default:
        Fail(QStringLiteral("Cannot create a node of type %1").arg(int(type)));
    }
}

IXMLDOMNode IXMLDOMDocument::importNode(const IXMLDOMNode &node, bool deep) const
{
    Need(*this);
    const xmlNodePtr source = Need(node);
    if (IsDocument(source))
        Fail(QStringLiteral("A document cannot be imported"));
    // The copy is made in this document, with its names, so the source may come from any data; it
    // starts detached.
    return Created(FData, xmlDocCopyNode(source, FData->Doc, deep ? 1 : 2));
}

IXMLDOMNodeList IXMLDOMDocument::getElementsByTagName(const QString &name) const
{
    std::vector<xmlNodePtr> nodes;
    ElementsByName(Need(*this), Utf8(name), nodes);
    return {FData, std::move(nodes)};
}

QString IXMLDOMDocument::version() const
{
    Need(*this);
    // Without a declaration there is no version to report, even though libxml2 keeps one.
    return FData->Declaration ? Str(FData->Doc->version) : QString();
}

void IXMLDOMDocument::setVersion(const QString &value) const
{
    Need(*this);
    // An empty value turns the declaration off but keeps 1.0 as the stored version.
    SetDocString(FData->Doc->version, value.isEmpty() ? QStringLiteral("1.0") : value);
    FData->Declaration = !value.isEmpty();
}

QString IXMLDOMDocument::encoding() const
{
    Need(*this);
    return Str(FData->Doc->encoding);
}

void IXMLDOMDocument::setEncoding(const QString &value) const
{
    Need(*this);
    SetDocString(FData->Doc->encoding, value);
}

QString IXMLDOMDocument::standalone() const
{
    Need(*this);
    const int value = FData->Doc->standalone;
    // libxml2 uses -1 for not declared, which reads as empty.
    return value < 0 ? QString() : value ? QStringLiteral("yes") : QStringLiteral("no");
}

void IXMLDOMDocument::setStandalone(const QString &value) const
{
    Need(*this);
    // Anything but "yes" or "no" gives -1, and the declaration then omits standalone.
    FData->Doc->standalone = value == QLatin1String("yes")  ? 1
                             : value == QLatin1String("no") ? 0
                                                            : -1;
}

QString IXMLDOMDocument::formattedXml() const
{
    return NodeXml(*FData, Need(*this), true);
}

// --- IXMLDOMNodeList ---

IXMLDOMNodeList::IXMLDOMNodeList(std::shared_ptr<TXMLDocData> data, std::vector<_xmlNode *> nodes)
    : FData(std::move(data))
    , FNodes(std::move(nodes))
{
    // Each entry holds its own pin, so a node listed twice is pinned twice.
    for (xmlNodePtr node : FNodes)
        FData->Pin(node);
}

IXMLDOMNodeList::IXMLDOMNodeList(const IXMLDOMNodeList &other)
    : IXMLDOMNodeList(other.FData, other.FNodes)
{}

IXMLDOMNodeList &IXMLDOMNodeList::operator=(const IXMLDOMNodeList &other)
{
    return *this = IXMLDOMNodeList(other);
}

IXMLDOMNodeList &IXMLDOMNodeList::operator=(IXMLDOMNodeList &&other) noexcept
{
    if (this != &other) {
        IXMLDOMNodeList old(std::move(*this));
        FData = std::move(other.FData);
        FNodes = std::move(other.FNodes);
        // Cleared so the source list unpins nothing when it is destroyed.
        other.FNodes.clear();
    }
    return *this;
}

IXMLDOMNodeList::~IXMLDOMNodeList()
{
    // Last first: a detached tree is then found pinned by an earlier entry at once.
    for (auto it = FNodes.rbegin(); it != FNodes.rend(); ++it)
        FData->Unpin(*it);
}

IXMLDOMNode IXMLDOMNodeList::item(int index) const
{
    // Out-of-range indexes give an empty handle, not an error.
    if (index < 0 || index >= length())
        return {};
    return {FData, FNodes[static_cast<size_t>(index)]};
}

IXMLDOMDocument LoadXMLDocumentUtf8(QByteArrayView utf8)
{
    // Invalid sequences become replacement characters on the way through a text: only valid
    // UTF-8 is the same document when parsed as it is.
    if (!utf8.isValidUtf8()) {
        const IXMLDOMDocument doc = IXMLDOMDocument::Create();
        doc.loadXML(QString::fromUtf8(utf8));
        return doc;
    }
    // The text has no byte-order mark either: its decoding drops it.
    if (utf8.startsWith("\xEF\xBB\xBF"))
        utf8 = utf8.sliced(3);
    auto data = NewDocData();
    // fromRawData wraps the caller's bytes without copying; they only need to live through this
    // call.
    QByteArray bytes = QByteArray::fromRawData(utf8.data(), utf8.size());
    // The head for DeclaredEncoding is the first 256 bytes, decoded.
    LoadDecoded(*data, bytes, QString::fromUtf8(utf8.first(std::min<qsizetype>(utf8.size(), 256))));
    IXMLDOMDocument doc;
    static_cast<IXMLDOMNode &>(doc) = IXMLDOMNode(data, reinterpret_cast<xmlNodePtr>(data->Doc));
    return doc;
}
