/*
 * Tests the DOM layer, whose handle types wrap nodes of a libxml2 tree and whose parse errors
 * carry libxml2's reason text. Parse builds a document from text and records the reason when
 * loading fails. The cases cover serialisation, node kinds, parse errors, handle lifetime and
 * identity, tree and attribute editing, XPath, import, casts, entity limits, node size limits,
 * freeing of detached nodes, namespaces and loading from UTF-8 bytes. Handles keep their nodes
 * alive on their own, so many checks run after the document handle has left scope or been
 * reloaded.
 */
#include "platform/xml/XMLDom.h"
#include "platform/xml/XMLDomUtf8.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XmlNodeCounter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Failure is recorded with libxml2's reason, yet the document is still returned so the test goes
// on and its own checks fail.
IXMLDOMDocument Parse(const QString &text)
{
    IXMLDOMDocument doc = IXMLDOMDocument::Create();
    EXPECT_TRUE(doc.loadXML(text)) << doc.parseError().reason.toStdString();
    return doc;
}
} // namespace

TEST(XMLDom, LoadsAndSerialisesWithDeclarationWhenGiven)
{
    IXMLDOMDocument doc = Parse(QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<r a=\"1\"><b>x &amp; \u044f</b>"
            "<![CDATA[<c>]]><!--n--><?p d?></r>"));
    // xml() writes the declaration only because the source had one, ends it and the document with
    // CR LF, and keeps the declared encoding name.
    EXPECT_EQ(doc.encoding(), QStringLiteral("windows-1251"));
    EXPECT_EQ(doc.xml(),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<r "
                             "a=\"1\"><b>x &amp; \u044f</b><![CDATA[<c>]]><!--n--><?p "
                             "d?></r>\r\n"));
    IXMLDOMElement root = doc.documentElement();
    // text() joins text and CDATA content in document order, decodes &amp;, and skips the comment
    // and the processing instruction.
    EXPECT_EQ(root.text(), QStringLiteral("x & \u044f<c>"));
    EXPECT_EQ(root.textUtf8(), QStringLiteral("x & \u044f<c>").toUtf8());
    EXPECT_EQ(Parse(QStringLiteral("<r/>")).xml(), QStringLiteral("<r/>\r\n"));
}

TEST(XMLDom, NodeTypesNamesAndValues)
{
    IXMLDOMDocument doc = Parse(
            QStringLiteral("<r a=\"v\">t<![CDATA[c]]><!--m--><?pi data?><e/></r>"));
    IXMLDOMElement root = doc.documentElement();
    struct Row
    {
        IXMLDOMNode node;
        DOMNodeType type;
        const char *typeString;
        const char *name;
        Variant value;
    };
    IXMLDOMNodeList children = root.childNodes();
    ASSERT_EQ(children.length(), 5);
    // Document, element, entity reference and fragment have a null value; the others carry their
    // content, and an attribute its value.
    const Row rows[] = {
            {doc, NODE_DOCUMENT, "document", "#document", Null()},
            {root, NODE_ELEMENT, "element", "r", Null()},
            {root.getAttributeNode(QStringLiteral("a")), NODE_ATTRIBUTE, "attribute", "a", "v"},
            {children.item(0), NODE_TEXT, "text", "#text", "t"},
            {children.item(1), NODE_CDATA_SECTION, "cdatasection", "#cdata-section", "c"},
            {children.item(2), NODE_COMMENT, "comment", "#comment", "m"},
            {children.item(3), NODE_PROCESSING_INSTRUCTION, "processinginstruction", "pi", "data"},
            {doc.createEntityReference(QStringLiteral("amp")),
             NODE_ENTITY_REFERENCE,
             "entityreference",
             "amp",
             Null()},
            {doc.createDocumentFragment(),
             NODE_DOCUMENT_FRAGMENT,
             "documentfragment",
             "#document-fragment",
             Null()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typeString);
        EXPECT_EQ(row.node.nodeType(), row.type);
        EXPECT_EQ(row.node.nodeTypeString(), QString::fromLatin1(row.typeString));
        EXPECT_EQ(row.node.nodeName(), QString::fromLatin1(row.name));
        // VarSameValue makes a null value match only a null expectation, not an empty string.
        EXPECT_TRUE(VarSameValue(row.node.nodeValue(), row.value));
    }
}

TEST(XMLDom, ParseErrorsCarryLibxml2ReasonAndLine)
{
    struct Row
    {
        const char *name;
        QString text;
        const char *reason;
        int line;
    };
    const Row rows[] = {
            {"empty", QString(), "Document is empty", 1},
            {"mismatch",
             QStringLiteral("<a>\n<b></a>"),
             "Opening and ending tag mismatch: b line 2 and a",
             2},
            {"no root",
             QStringLiteral("<?xml version=\"1.0\"?>"),
             "Start tag expected, '<' not found",
             1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        IXMLDOMDocument doc = IXMLDOMDocument::Create();
        EXPECT_FALSE(doc.loadXML(row.text));
        EXPECT_NE(doc.parseError().errorCode, 0);
        EXPECT_EQ(doc.parseError().reason, QString::fromLatin1(row.reason));
        EXPECT_EQ(doc.parseError().line, row.line);
        // A failed load leaves no document element.
        EXPECT_FALSE(doc.documentElement());
    }
}

TEST(XMLDom, HandlesKeepTheirNodesAliveAndCompareByIdentity)
{
    IXMLDOMElement orphan;
    IXMLDOMNode removed;
    {
        IXMLDOMDocument doc = Parse(QStringLiteral("<r><a/><b/></r>"));
        // The removed handle keeps <a> alive after the document is reloaded below.
        removed = doc.documentElement().removeChild(doc.documentElement().firstChild());
        // Handles compare by node identity: two different routes to <b> give equal handles.
        EXPECT_EQ(doc.documentElement().firstChild(), doc.selectSingleNode(QStringLiteral("/r/b")));
        EXPECT_FALSE(doc.documentElement().firstChild() == doc.documentElement());
        // Replacing the content keeps old handles valid.
        IXMLDOMElement old = doc.documentElement();
        ASSERT_TRUE(doc.loadXML(QStringLiteral("<n/>")));
        EXPECT_EQ(old.nodeName(), QStringLiteral("r"));
        // The created element outlives its document handle; ownerDocument still gives a working
        // document below.
        orphan = doc.createElement(QStringLiteral("o"));
    }
    EXPECT_EQ(removed.nodeName(), QStringLiteral("a"));
    orphan.appendChild(orphan.ownerDocument().createTextNode(QStringLiteral("t")));
    EXPECT_EQ(orphan.xml(), QStringLiteral("<o>t</o>"));
}

TEST(XMLDom, AdjacentTextNodesStaySeparate)
{
    IXMLDOMDocument doc = IXMLDOMDocument::Create();
    IXMLDOMElement e = doc.createElement(QStringLiteral("e"));
    doc.appendChild(e);
    // Appended text nodes are not merged, so two children remain.
    IXMLDOMNode first = e.appendChild(doc.createTextNode(QStringLiteral("a")));
    IXMLDOMNode second = e.appendChild(doc.createTextNode(QStringLiteral("b")));
    EXPECT_EQ(e.childNodes().length(), 2);
    EXPECT_EQ(second.text(), QStringLiteral("b"));
    // setText replaces all children with one text node; the old ones are detached but keep their
    // text.
    e.setText(QStringLiteral("new"));
    EXPECT_EQ(e.childNodes().length(), 1);
    EXPECT_EQ(first.text(), QStringLiteral("a")); // detached, still valid
    EXPECT_EQ(e.xml(), QStringLiteral("<e>new</e>"));
}

TEST(XMLDom, TreeEditing)
{
    IXMLDOMDocument doc = Parse(QStringLiteral("<r><a/><c/></r>"));
    IXMLDOMElement r = doc.documentElement();
    IXMLDOMNode c = r.lastChild();
    r.insertBefore(doc.createElement(QStringLiteral("b")), c);
    IXMLDOMDocumentFragment fragment = doc.createDocumentFragment();
    fragment.appendChild(doc.createElement(QStringLiteral("x")));
    fragment.appendChild(doc.createComment(QStringLiteral("y")));
    // Appending a fragment moves its children into place and leaves it empty.
    r.appendChild(fragment);
    EXPECT_FALSE(fragment.hasChildNodes());
    r.replaceChild(doc.createElement(QStringLiteral("C")), c);
    // A shallow clone copies the element without its children.
    IXMLDOMNode copy = r.cloneNode(false);
    EXPECT_EQ(r.xml(), QStringLiteral("<r><a/><b/><C/><x/><!--y--></r>"));
    EXPECT_EQ(copy.xml(), QStringLiteral("<r/>"));
    // Each of these throws EXMLDocError: making r a child of its own child, adding a second
    // document element, adding a node from another document without import, and reading through an
    // empty handle.
    EXPECT_THROW(r.firstChild().appendChild(r), EXMLDocError);
    EXPECT_THROW(doc.appendChild(doc.createElement(QStringLiteral("second"))), EXMLDocError);
    EXPECT_THROW(r.appendChild(IXMLDOMDocument::Create().createElement(QStringLiteral("f"))),
                 EXMLDocError);
    EXPECT_THROW(IXMLDOMNode().nodeName(), EXMLDocError);
}

TEST(XMLDom, Attributes)
{
    IXMLDOMDocument doc = Parse(QStringLiteral("<r a=\"1\" b=\"2\"/>"));
    IXMLDOMElement r = doc.documentElement();
    // A missing attribute reads as a null Variant.
    EXPECT_TRUE(VarIsNull(r.getAttribute(QStringLiteral("z"))));
    // The value is stored as given, so "&amp;" is not decoded; serialising escapes &, < and ",
    // turning "&amp;" into "&amp;amp;".
    r.setAttribute(QStringLiteral("a"), QStringLiteral("x&amp;<\"y\""));
    EXPECT_EQ(r.getAttribute(QStringLiteral("a")).AsString(), QStringLiteral("x&amp;<\"y\""));
    IXMLDOMAttribute b = r.getAttributeNode(QStringLiteral("b"));
    r.removeAttribute(QStringLiteral("b"));
    // A removed attribute node keeps its value.
    EXPECT_EQ(b.value().AsString(), QStringLiteral("2"));
    IXMLDOMAttribute c = doc.createAttribute(QStringLiteral("c"));
    // A number is stored as its text, "3"; the new attribute goes after a.
    c.setValue(3);
    r.setAttributeNode(c);
    QStringList names;
    for (IXMLDOMNode attr : r.attributes())
        names << attr.nodeName() + QLatin1Char('=') + attr.text();
    EXPECT_EQ(names, QStringList({QStringLiteral("a=x&amp;<\"y\""), QStringLiteral("c=3")}));
    EXPECT_EQ(r.xml(), QStringLiteral("<r a=\"x&amp;amp;&lt;&quot;y&quot;\" c=\"3\"/>"));
}

TEST(XMLDom, XPathAndElementsByTagName)
{
    IXMLDOMDocument doc = Parse(
            QStringLiteral("<r><i n=\"1\"/><g><i n=\"2\"/></g><i n=\"3\"/></r>"));
    IXMLDOMElement r = doc.documentElement();
    // ./i selects only the two direct children, while getElementsByTagName finds all three
    // descendants; * on the document counts r, g and the three i elements, 5.
    EXPECT_EQ(r.selectNodes(QStringLiteral("./i")).length(), 2);
    EXPECT_EQ(r.getElementsByTagName(QStringLiteral("i")).length(), 3);
    EXPECT_EQ(doc.getElementsByTagName(QStringLiteral("*")).length(), 5);
    EXPECT_EQ(r.selectSingleNode(QStringLiteral("g/i/@n")).text(), QStringLiteral("2"));
    // No match gives an empty handle; malformed XPath throws.
    EXPECT_FALSE(r.selectSingleNode(QStringLiteral("none")));
    EXPECT_THROW(r.selectNodes(QStringLiteral("./[")), EXMLDocError);
}

TEST(XMLDom, ImportCopiesEveryNodeTypeBetweenDocuments)
{
    IXMLDOMDocument source = Parse(QStringLiteral(
            "<!DOCTYPE r [<!ENTITY e \"ent\">]><r a=\"1\"><c>t<![CDATA[d]]>&e;<!--m-->"
            "<?p q?></c></r>"));
    IXMLDOMDocument target = Parse(QStringLiteral("<t/>"));
    IXMLDOMElement c = IXMLDOMElement::Cast(source.documentElement().firstChild());
    // The deep import keeps the entity reference as &e; rather than its replacement, and the copy
    // belongs to target.
    IXMLDOMNode copy = target.importNode(c, true);
    target.documentElement().appendChild(copy);
    EXPECT_EQ(copy.ownerDocument(), target);
    EXPECT_EQ(target.documentElement().xml(),
              QStringLiteral("<t><c>t<![CDATA[d]]>&e;<!--m--><?p q?></c></t>"));
    IXMLDOMNode attr = target.importNode(source.documentElement().getAttributeNode(
                                                 QStringLiteral("a")),
                                         false);
    EXPECT_EQ(attr.nodeType(), NODE_ATTRIBUTE);
    EXPECT_EQ(attr.xml(), QStringLiteral("a=\"1\""));
    // In the source the reference still expands for text(): "t" + "d" + "ent" gives "tdent".
    EXPECT_EQ(c.text(), QStringLiteral("tdent"));
}

TEST(XMLDom, CastsFollowTheNodeType)
{
    IXMLDOMDocument doc = Parse(QStringLiteral("<r>t</r>"));
    // Query gives an empty handle on a type mismatch; Cast throws EIntfCastError instead, but
    // passes an empty handle through as empty.
    EXPECT_TRUE(IXMLDOMText::Query(doc.documentElement().firstChild()));
    EXPECT_FALSE(IXMLDOMElement::Query(doc.documentElement().firstChild()));
    EXPECT_THROW(IXMLDOMElement::Cast(doc.documentElement().firstChild()), EIntfCastError);
    EXPECT_FALSE(IXMLDOMElement::Cast(IXMLDOMNode()));
    EXPECT_TRUE(IXMLDOMDocument::Query(doc.documentElement().parentNode()));
}

TEST(XMLDom, HostileDocumentsAreRefusedOrInert)
{
    const QString laughs = QStringLiteral(
            "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
            "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
            "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
            "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
            "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
            "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
            "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
            "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
            "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
            "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">"
            "]><lolz>&lol9;</lolz>");
    // The same declarations referenced from an attribute made the parser itself expand them once
    // its size limits were lifted; nested declarations are refused outright.
    IXMLDOMDocument attributeBomb = IXMLDOMDocument::Create();
    QString inAttribute = laughs;
    inAttribute.replace(QStringLiteral("<lolz>&lol9;</lolz>"),
                        QStringLiteral("<lolz a=\"&lol9;\"/>"));
    EXPECT_FALSE(attributeBomb.loadXML(inAttribute));
    // The reason names lol1, the first declaration that refers to another entity.
    EXPECT_TRUE(attributeBomb.parseError().reason.contains(QStringLiteral("lol1")))
            << attributeBomb.parseError().reason.toStdString();
    // Entities that only use character references and the predefined ones stay accepted.
    IXMLDOMDocument plain = Parse(
            QStringLiteral("<!DOCTYPE r [<!ENTITY e \"a&#38;amp;b&#x41;\">]><r a=\"&e;\">&e;</r>"));
    // The character reference &#38; yields "&amp;" inside the declaration, which expands to "&" on
    // use; with &#x41; giving "A", the text reads "a&bA".
    EXPECT_EQ(plain.documentElement().text(), QStringLiteral("a&bA"));

    IXMLDOMDocument bomb = IXMLDOMDocument::Create();
    // Either outcome passes: refused with a reason, or accepted with the references left
    // unexpanded, in which case text() throws and the serialised document stays small.
    if (bomb.loadXML(laughs)) {
        // Accepted unexpanded: reading its text must not expand a billion times.
        EXPECT_THROW(bomb.documentElement().text(), EXMLDocError);
        EXPECT_LT(bomb.xml().size(), 4096);
    } else {
        EXPECT_FALSE(bomb.parseError().reason.isEmpty());
    }

    IXMLDOMDocument xxe = IXMLDOMDocument::Create();
    const bool loaded = xxe.loadXML(
            QStringLiteral("<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>"));
    // If the external entity is accepted, neither the text nor the serialised document may hold
    // the content of the file it names.
    if (loaded) {
        EXPECT_FALSE(xxe.documentElement().text().contains(QStringLiteral("root:")));
        EXPECT_FALSE(xxe.xml().contains(QStringLiteral("root:")));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r>&x;</r>");
    file.close();
    IXMLDOMDocument fromFile = IXMLDOMDocument::Create();
    // The same holds for a file that names an external document type.
    if (fromFile.load(path)) {
        EXPECT_FALSE(fromFile.xml().contains(QStringLiteral("root:")));
    }
}

TEST(XMLDom, NodesLargerThanTheParsersDefaultLimitLoad)
{
    // libxml2 refuses text nodes over 10,000,000 bytes unless told otherwise.
    const QString big(12'000'000, u'a');
    for (const QString &text :
         {QStringLiteral("<r>%1</r>").arg(big), QStringLiteral("<r><![CDATA[%1]]></r>").arg(big)}) {
        IXMLDOMDocument doc = IXMLDOMDocument::Create();
        ASSERT_TRUE(doc.loadXML(text)) << doc.parseError().reason.toStdString();
        // Both the text and the CDATA form load, and the element's text keeps all 12,000,000
        // characters.
        EXPECT_EQ(doc.documentElement().text().size(), big.size());
    }
}

TEST(XMLDom, NodesOutOfTheTreeAreFreedWhenNothingRefersToThem)
{
    // base is taken after parsing, so only growth caused by the loop is measured.
    const XmlNodeCounter counter;
    IXMLDOMDocument doc = Parse(QStringLiteral("<r><keep/></r>"));
    const IXMLDOMElement r = doc.documentElement();
    const int base = counter.Live();
    // Each pass creates, attaches, detaches and replaces nodes and keeps no handle; after 1000
    // passes at most two more nodes may remain, so detached nodes do not pile up.
    for (int i = 0; i < 1000; ++i) {
        IXMLDOMElement e = doc.createElement(QStringLiteral("e"));
        e.appendChild(doc.createTextNode(QStringLiteral("t")));
        r.appendChild(e);
        r.removeChild(e);
        e.setAttribute(QStringLiteral("a"), 1);
        r.setText(QStringLiteral("x"));
        r.setAttribute(QStringLiteral("b"), 2);
        r.removeAttribute(QStringLiteral("b"));
        doc.createComment(QStringLiteral("never inserted"));
    }
    EXPECT_LE(counter.Live(), base + 2);

    // A handle to any node of a removed tree keeps the whole tree, a node list too.
    IXMLDOMNode b;
    IXMLDOMNodeList list;
    {
        IXMLDOMDocument other = Parse(QStringLiteral("<s><a><b/></a><c/></s>"));
        IXMLDOMElement s = other.documentElement();
        IXMLDOMNode a = s.firstChild();
        b = s.removeChild(a).firstChild();
        list = s.childNodes();
        // Reloading drops the old tree from the document; only b and list still reach parts of it.
        ASSERT_TRUE(other.loadXML(QStringLiteral("<n/>")));
    }
    // b's parent <a> survives though only its child is held, and the list's item still finds its
    // parent s.
    EXPECT_EQ(b.parentNode().xml(), QStringLiteral("<a><b/></a>"));
    EXPECT_EQ(list.item(0).nodeName(), QStringLiteral("c"));
    EXPECT_EQ(list.item(0).parentNode().nodeName(), QStringLiteral("s"));
    const int held = counter.Live();
    // Releasing b frees the removed <a> tree, and releasing the list then frees what remained of
    // the old s tree.
    b = {};
    const int listed = counter.Live();
    EXPECT_LT(listed, held);
    list = {};
    EXPECT_LT(counter.Live(), listed);
}

TEST(XMLDom, NamespacesFollowTheNode)
{
    // Taken out of its tree, a node keeps the declarations it relied on, also once that tree is
    // gone.
    IXMLDOMNode child;
    IXMLDOMNode attr;
    {
        IXMLDOMDocument doc = Parse(QStringLiteral(
                "<r xmlns=\"urn:d\" xmlns:x=\"urn:x\"><x:c x:a=\"1\"><d/></x:c></r>"));
        child = doc.documentElement().removeChild(doc.documentElement().firstChild());
        attr = IXMLDOMElement::Cast(child).removeAttributeNode(
                IXMLDOMElement::Cast(child).getAttributeNode(QStringLiteral("x:a")));
        ASSERT_TRUE(doc.loadXML(QStringLiteral("<n/>")));
    }
    // The detached x:c declares the x prefix it uses, and d the default namespace it was in,
    // though the declaring r is gone.
    EXPECT_EQ(child.xml(), QStringLiteral("<x:c xmlns:x=\"urn:x\"><d xmlns=\"urn:d\"/></x:c>"));
    EXPECT_EQ(attr.namespaceURI(), QStringLiteral("urn:x"));

    // Inserted where the prefix means something else, the node declares its own; where the
    // place declares the same, no declaration is repeated.
    IXMLDOMDocument target = Parse(
            QStringLiteral("<t xmlns:x=\"urn:other\"><p xmlns:x=\"urn:x\" xmlns=\"urn:d\"/></t>"));
    IXMLDOMElement moved = IXMLDOMElement::Cast(target.importNode(child, true));
    // The clone goes under t, where x means urn:other, so it declares its own x and d its default;
    // the original goes under p, which already declares both, so it repeats neither.
    target.documentElement().appendChild(moved.cloneNode(true));
    target.documentElement().firstChild().appendChild(moved);
    EXPECT_EQ(target.documentElement().xml(),
              QStringLiteral("<t xmlns:x=\"urn:other\"><p xmlns:x=\"urn:x\" xmlns=\"urn:d\">"
                             "<x:c><d/></x:c></p><x:c xmlns:x=\"urn:x\"><d xmlns=\"urn:d\"/>"
                             "</x:c></t>"));
    IXMLDOMElement e = target.createElement(QStringLiteral("e"));
    IXMLDOMAttribute namespaced = IXMLDOMAttribute::Cast(
            target.createNode(NODE_ATTRIBUTE, QStringLiteral("x:a"), QStringLiteral("urn:y")));
    namespaced.setValue(QStringLiteral("v"));
    e.setAttributeNode(namespaced);
    target.documentElement().appendChild(e);
    // The prefix x clashes with the x already bound on t, yet reading the output back gives urn:y,
    // so the serialised binding for it does not collide.
    const IXMLDOMDocument reread = Parse(target.xml());
    const IXMLDOMNode a = reread.selectSingleNode(QStringLiteral("/t/e/@*"));
    EXPECT_EQ(a.namespaceURI(), QStringLiteral("urn:y"));
    EXPECT_EQ(a.text(), QStringLiteral("v"));
}

// A document read from UTF-8 bytes is the document, or the parse error, that its text gives.
TEST(XMLDom, DocumentFromUtf8BytesIsTheDocumentOfItsText)
{
    // Each row is loaded both through LoadXMLDocumentUtf8 and from its UTF-8 decoding; output,
    // error code, reason and document element must agree, the unclosed and empty rows included.
    const QByteArray rows[] = {
            "<R a=\"1\"><FILE>QUJD</FILE></R>",
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?><R>\xd0\x9f\xd1\x80\xd0\xb8</R>",
            "\xef\xbb\xbf<R/>",
            "<R>\xff\xfe broken sequence</R>", // not UTF-8: replacement characters
            "<R>\xed\xa0\x80 a surrogate</R>", // encoded surrogate: not UTF-8 either
            "<R><unclosed></R>",               // does not parse
            "",
    };
    for (const QByteArray &bytes : rows) {
        const IXMLDOMDocument fromText = IXMLDOMDocument::Create();
        const bool parsed = fromText.loadXML(QString::fromUtf8(bytes));
        const IXMLDOMDocument fromBytes = LoadXMLDocumentUtf8(bytes);
        EXPECT_EQ(fromBytes.xml(), fromText.xml()) << bytes.toStdString();
        EXPECT_EQ(fromBytes.parseError().errorCode, fromText.parseError().errorCode)
                << bytes.toStdString();
        EXPECT_EQ(fromBytes.parseError().reason, fromText.parseError().reason)
                << bytes.toStdString();
        EXPECT_EQ(bool(fromBytes.documentElement()), parsed) << bytes.toStdString();
    }
}
