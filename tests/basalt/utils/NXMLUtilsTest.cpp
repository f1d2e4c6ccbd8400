/*
 * Exercises the XML helpers: SetXMLValue and GetXMLValue choosing between attribute and child
 * element by length and store type, fragment and CDATA storage, the XMLPr lookup, copy and
 * document helpers, the child-element enumerator, and the XMLResponsePr scanners that read reply
 * text without a DOM. Each test builds its document from a literal through LoadFromXML or
 * XMLPr::Load, changes it and compares the serialized xml() text, so the expectations also pin the
 * exact output format. Failures are checked by message text through MessageOf, or by exception
 * type.
 */
#include "basalt/utils/NXMLUtils.h"
#include "basalt/utils/XMLUtils.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XmlNodeCounter.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {
// Parses the literal and returns its document element, so each DOM test starts from a document
// whose xml() text is known exactly.
IXMLDOMElement Root(const QString &xml)
{
    return LoadFromXML(xml);
}

// Runs the call and returns the message of the Exception it throws; when nothing is thrown it
// returns a marker that no expected message equals, so a missing throw fails the comparison
// instead of passing. Exceptions not derived from Exception pass through.
template<class F>
QString MessageOf(F &&call)
{
    try {
        call();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QStringLiteral("<no exception>");
}
} // namespace

// Text and CDATA values shorter than 256 characters land in an attribute and longer ones in a
// child element, while xstAttribute keeps the attribute even at 300; each row checks that exactly
// one form remains.
TEST(NXMLUtils, StoredValuesSwitchFormAt256Characters)
{
    struct Row
    {
        const char *name;
        TXMLStoreType type;
        int length;
        bool asAttribute;
    };
    const Row rows[] = {
            {"text 255", xstText, 255, true},
            {"text 256", xstText, 256, false},
            {"cdata 255", xstCData, 255, true},
            {"cdata 256", xstCData, 256, false},
            {"attribute", xstAttribute, 300, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The length is exactly row.length: for 255, 251 'v' characters plus the four of "\r\n]>",
        // whose line break and bracket must survive escaping in both forms.
        const QString value = QString(row.length - 4, u'v') + QStringLiteral("\r\n]>");
        // Both an attribute and a child named v exist beforehand, so the checks below also prove
        // that storing in one form removes the other.
        IXMLDOMElement r = Root(QStringLiteral("<r v=\"old\"><v>old</v></r>"));
        SetXMLValue(r, QStringLiteral("v"), value, row.type);
        EXPECT_EQ(r.hasAttribute(QStringLiteral("v")), row.asAttribute);
        EXPECT_EQ(ExistsNode(r, QStringLiteral("v")), !row.asAttribute);
        // Reparsed from its serialized text so the read goes through the written escaping, not the
        // in-memory nodes.
        const IXMLDOMElement reread = LoadFromXML(r.xml());
        // With the last argument true the value comes back verbatim; with false every \r is
        // dropped, so "\r\n" reads back as "\n".
        EXPECT_EQ(GetXMLValue(reread, QStringLiteral("v"), row.type, true).AsString(), value);
        EXPECT_EQ(GetXMLValue(reread, QStringLiteral("v"), row.type, false).AsString(),
                  QString(value).remove(u'\r'));
    }
    IXMLDOMElement r = Root(QStringLiteral("<r/>"));
    // A name present in neither form yields a null variant rather than an empty string.
    EXPECT_TRUE(VarIsNull(GetXMLValue(r, QStringLiteral("none"), xstText)));
    // A text stored as element is found by the attribute form's reader type and back.
    SetXMLValue(r, QStringLiteral("x"), QString(300, u'x'), xstText);
    EXPECT_EQ(GetXMLValue(r, QStringLiteral("x"), xstText).AsString().size(), 300);
}

// xstXML replaces the named child with the parsed fragment, so the stored element takes the
// fragment's own root name; an empty value leaves an empty element of the given name.
TEST(NXMLUtils, StoredXmlFragments)
{
    IXMLDOMElement r = Root(QStringLiteral("<r><f>old</f></r>"));
    // Empty text clears the old content but keeps the element, serialized as <f/>.
    SetXMLValue(r, QStringLiteral("f"), QString(), xstXML);
    EXPECT_EQ(r.xml(), QStringLiteral("<r><f/></r>"));
    SetXMLValue(r, QStringLiteral("f"), QStringLiteral("<other a=\"1\"><x/></other>"), xstXML);
    // The fragment's root, other, replaced f, so f is gone afterwards and reading f yields null.
    EXPECT_EQ(r.xml(), QStringLiteral("<r><other a=\"1\"><x/></other></r>"));
    EXPECT_EQ(GetXMLValue(r, QStringLiteral("other"), xstXML).AsString(),
              QStringLiteral("<other a=\"1\"><x/></other>"));
    EXPECT_TRUE(VarIsNull(GetXMLValue(r, QStringLiteral("f"), xstXML)));

    IXMLDOMElement bad = Root(QStringLiteral("<r><f/></r>"));
    // For a malformed fragment the load error message starts with a fixed prefix and CRLF before
    // the parser's details.
    EXPECT_TRUE(MessageOf([&] {
                    SetXMLValue(bad, QStringLiteral("f"), QStringLiteral("<x"), xstXML);
                }).startsWith(QStringLiteral("Error loading XML:\r\n")));
    EXPECT_EQ(bad.xml(), QStringLiteral("<r/>")); // the old child went first
}

// Storing the same name again must drop the previous value's nodes; 33,333 stores of a
// 1000-character value per type would leave a large count behind if any of them survived.
TEST(NXMLUtils, ReplacedValuesDoNotAccumulate)
{
    // The counter's Live() figure is the bound checked after each type's loop.
    const XmlNodeCounter counter;
    const IXMLDOMElement r = Root(QStringLiteral("<r/>"));
    const QString value(1000, u'v');
    for (const TXMLStoreType type : {xstText, xstCData, xstXML}) {
        // For xstXML the fragment is wrapped in <v>, so the stored element keeps the name v and
        // the next store finds and replaces it.
        const QString stored = type == xstXML ? QStringLiteral("<v>%1</v>").arg(value) : value;
        for (int i = 0; i < 100'000 / 3; ++i)
            SetXMLValue(r, QStringLiteral("v"), stored, type);
        // The document holds one value: an element and its text, whatever was replaced before.
        EXPECT_LE(counter.Live(), 8) << type;
    }
}

// A fragment using a default namespace and a prefixed one must serialize unchanged after each copy
// route: append, conversion to an element, cloning into another document, and storage through
// SetXMLValue.
TEST(NXMLUtils, XMLPrCopiesKeepTheirNamespaces)
{
    const QString fragment = QStringLiteral(
            "<Frag xmlns=\"urn:d\" xmlns:x=\"urn:x\" x:attr=\"1\"><x:child/></Frag>");
    const IXMLNode source = XMLPr::Load(fragment);
    IXMLNode target = XMLPr::NewDoc(QStringLiteral("t"));
    XMLPr::AppendTo(target, source);
    EXPECT_EQ(target.firstChild().xml(), fragment);
    EXPECT_EQ(XMLPr::ToElement(source).xml(), fragment);
    EXPECT_EQ(XMLPr::CloneNodeToDoc(source, target.ownerDocument(), true).xml(), fragment);
    // The host declares the prefix x with another URI; the stored fragment must keep its own
    // declaration rather than take the host's.
    const IXMLDOMElement r = Root(QStringLiteral("<r xmlns:x=\"urn:other\"/>"));
    SetXMLValue(r, QStringLiteral("Frag"), fragment, xstXML);
    EXPECT_EQ(r.xml(), QStringLiteral("<r xmlns:x=\"urn:other\">%1</r>").arg(fragment));
}

// Round-trips 8,000,000 random bytes through CDATA binary storage and a full XMLPr::Load of the
// serialized document, comparing them byte for byte.
TEST(NXMLUtils, XMLPrLoadsPayloadsPastTenMillionCharacters)
{
    QByteArray bytes(8'000'000, Qt::Uninitialized);
    // The fixed seed 5 makes the payload identical on each run; size/4 = 2,000,000 words fill
    // every byte.
    QRandomGenerator gen(5);
    gen.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    const IXMLDOMElement r = Root(QStringLiteral("<r/>"));
    SetCDATABinaryValue(r, QStringLiteral("bin"), bytes);
    const IXMLNode loaded = XMLPr::Load(r.xml());
    EXPECT_TRUE(GetCDATABinaryValue(IXMLDOMElement::Cast(loaded), QStringLiteral("bin")) == bytes);
}

TEST(NXMLUtils, XMLPrLookups)
{
    IXMLNode root = XMLPr::Load(
            QStringLiteral("<root n=\"1\" e=\"\"><item><a/><Sub "
                           "v=\"x\">text</Sub></item><mixed>a<b/></mixed></root>"));
    IXMLNode found;
    // FindNode compares names case-insensitively while GetFirstElement does not, so ITEM finds
    // item only through FindNode.
    EXPECT_TRUE(XMLPr::FindNode(root, QStringLiteral("ITEM"), found));
    EXPECT_FALSE(GetFirstElement(IXMLDOMElement::Cast(root), QStringLiteral("ITEM")));

    struct Row
    {
        const char *path;
        bool found;
        const char *name;
    };
    const Row paths[] = {
            {"item/sub", true, "Sub"},
            {" item / SUB ", true, "Sub"},
            {"item", true, "item"},
            {"item/b", false, nullptr},
            {"none/sub", false, nullptr},
    };
    // FindXPath splits on '/', trims blanks around each step and matches case-insensitively,
    // returning the node spelled as in the document (Sub); item/b fails because b sits under
    // mixed, not under item.
    for (const Row &row : paths) {
        SCOPED_TRACE(row.path);
        found = root; // must be cleared on failure
        EXPECT_EQ(XMLPr::FindXPath(root, QString::fromLatin1(row.path), found), row.found);
        EXPECT_EQ(found ? found.nodeName() : QString(), QString::fromLatin1(row.name));
    }

    QString text;
    Variant value;
    // GetAttr succeeds for a present but empty attribute, while GetStrAttr reports the empty e as
    // absent; GetAttrDef returns its default only for a missing attribute.
    EXPECT_TRUE(XMLPr::GetAttr(root, QStringLiteral("n"), text));
    EXPECT_EQ(text, QStringLiteral("1"));
    EXPECT_FALSE(XMLPr::GetAttr(root, QStringLiteral("z"), value));
    EXPECT_TRUE(XMLPr::GetAttr(root, QStringLiteral("e"), text));
    EXPECT_FALSE(XMLPr::GetStrAttr(root, QStringLiteral("e"), text));
    EXPECT_EQ(XMLPr::GetAttrDef(root, QStringLiteral("z"), 5).AsInteger(), 5);
    // GetValue reads the text of the child sub of item, matched case-insensitively against Sub.
    EXPECT_TRUE(XMLPr::GetValue(XMLPr::FindNode(root, QStringLiteral("item")),
                                QStringLiteral("sub"),
                                text));
    EXPECT_EQ(text, QStringLiteral("text"));
    // The child a exists but is empty, so GetValueDef yields null instead of its default 1; the
    // default applies only when the child is missing, as for none below.
    EXPECT_TRUE(VarIsNull(XMLPr::GetValueDef(XMLPr::FindNode(root, QStringLiteral("item")),
                                             QStringLiteral("a"),
                                             1)));
    EXPECT_EQ(XMLPr::GetValueDef(root, QStringLiteral("none"), 7).AsInteger(), 7);
    // Mixed content, the text a next to the element b, is refused with EXMLDocError.
    EXPECT_THROW(XMLPr::GetValue(root, QStringLiteral("mixed"), value), EXMLDocError);

    // Two-argument FindNode and GetAttr throw instead of reporting false; their messages name the
    // missing child, or the node and its missing attribute.
    EXPECT_EQ(MessageOf([&] { XMLPr::FindNode(root, QStringLiteral("none")); }),
              QStringLiteral("XML format error: child node with name \"none\" not found"));
    EXPECT_EQ(MessageOf([&] { XMLPr::GetAttr(root, QStringLiteral("z")); }),
              QStringLiteral("XMLPr: XML node \"root\" has no attribute \"z\""));
    // A document with no root element throws from GetRoot, and an unclosed tag throws from Load.
    EXPECT_EQ(MessageOf([] { XMLPr::GetRoot(IXMLDocument::Create()); }),
              QStringLiteral("XML format error: root element not found"));
    EXPECT_THROW(XMLPr::Load(QStringLiteral("<a>")), EXMLDocError);
}

TEST(NXMLUtils, XMLPrDocumentsAndCData)
{
    // NewDoc returns the root element of a new document whose serialization carries an XML
    // declaration and CRLF line ends.
    IXMLNode root = XMLPr::NewDoc(QStringLiteral("req"));
    EXPECT_EQ(root.ownerDocument().xml(), QStringLiteral("<?xml version=\"1.0\"?>\r\n<req/>\r\n"));
    EXPECT_TRUE(VarIsNull(XMLPr::GetCData(root, QStringLiteral("c"))));
    XMLPr::SetCData(root, QStringLiteral("c"), QStringLiteral("one"));
    // The second SetCData replaces the first section instead of adding another.
    XMLPr::SetCData(root, QStringLiteral("c"), QStringLiteral("two"));
    EXPECT_EQ(root.xml(), QStringLiteral("<req><c><![CDATA[two]]></c></req>"));
    EXPECT_EQ(XMLPr::GetCData(root, QStringLiteral("c")).AsString(), QStringLiteral("two"));

    // SetCData on the mixed c replaces all of its content, on the text-only t appends the section
    // after the text, and on the empty e adds it; GetCData of t then returns the section alone.
    IXMLNode multi = XMLPr::Load(QStringLiteral("<r><c>a<x/></c><t>keep</t><e/></r>"));
    XMLPr::SetCData(multi, QStringLiteral("c"), QStringLiteral("v"));
    XMLPr::SetCData(multi, QStringLiteral("t"), QStringLiteral("v"));
    XMLPr::SetCData(multi, QStringLiteral("e"), QStringLiteral("v"));
    EXPECT_EQ(multi.xml(),
              QStringLiteral("<r><c><![CDATA[v]]></c><t>keep<![CDATA[v]]></t>"
                             "<e><![CDATA[v]]></e></r>"));
    EXPECT_EQ(XMLPr::GetCData(multi, QStringLiteral("t")).AsString(), QStringLiteral("v"));
    // An empty existing element reads as an empty string, unlike a missing one, which reads as
    // null.
    EXPECT_EQ(XMLPr::GetCData(XMLPr::Load(QStringLiteral("<r><e/></r>")), QStringLiteral("e"))
                      .AsString(),
              QString());

    IXMLNode target = XMLPr::NewDoc(QStringLiteral("t"));
    // AssignAttrs copies the source attributes onto target, and AppendTo with a node list appends
    // each child in order.
    XMLPr::AssignAttrs(target, XMLPr::Load(QStringLiteral("<s a=\"1\" b=\"2\"/>")));
    XMLPr::AppendTo(target, multi.childNodes());
    EXPECT_EQ(target.xml(),
              QStringLiteral("<t a=\"1\" b=\"2\"><c><![CDATA[v]]></c><t>keep<![CDATA[v]]>"
                             "</t><e><![CDATA[v]]></e></t>"));
    // ToElement yields an element that is the document element of its own new document, distinct
    // from the source's document.
    const IXMLDOMElement element = XMLPr::ToElement(multi);
    EXPECT_EQ(element.ownerDocument().documentElement(), element);
    EXPECT_NE(element.ownerDocument(), multi.ownerDocument());
    // A document node passed as the node to clone is rejected with this message.
    EXPECT_EQ(MessageOf([&] {
                  XMLPr::CloneNodeToDoc(multi.ownerDocument(), target.ownerDocument(), true);
              }),
              QStringLiteral("XMLPr.CloneNodeToDoc: Invalid node type"));
}

TEST(NXMLUtils, ChildElementEnumerator)
{
    // GetChildNodes yields element children only, skipping text and comment nodes, so t, the
    // comment and u are not listed.
    IXMLNode root = XMLPr::Load(QStringLiteral("<r>t<a/><!--c--><b/>u<c/></r>"));
    QStringList names;
    for (IXMLNode child : XMLPr::GetChildNodes(root))
        names << child.nodeName();
    EXPECT_EQ(names, QStringList({"a", "b", "c"}));
    // With no element children the enumerator fails its first MoveNext, has a null current, and
    // stays at the end on further calls.
    TXMLChildNodeEnumerator e = XMLPr::GetChildNodes(XMLPr::Load(QStringLiteral("<r>t</r>")))
                                        .GetEnumerator();
    EXPECT_FALSE(e.MoveNext());
    EXPECT_FALSE(e.GetCurrent());
    EXPECT_FALSE(e.MoveNext());
}

// ExtractCData scans raw text for the element R, joins its CDATA sections and any text after them,
// decodes entities in that text (&lt;, decimal and hex numeric, &amp;, &nbsp; as U+00A0) and keeps
// an unknown entity such as &zz; verbatim.
TEST(NXMLUtils, ReplyScanning)
{
    struct Row
    {
        const char *name;
        QString text;
        bool found;
        QString value;
    };
    const Row rows[] = {
            {"cdata", QStringLiteral("<R><![CDATA[x]]></R>"), true, QStringLiteral("x")},
            {"cdata and text", QStringLiteral("<R><![CDATA[x]]>y</R>"), true, QStringLiteral("xy")},
            {"entities",
             QStringLiteral("<R><![CDATA[<]]>&lt;&#65;&#x42;&amp;&nbsp;&zz;</R>"),
             true,
             QStringLiteral("<<AB&\u00A0&zz;")},
            {"two sections",
             QStringLiteral("a<R><![CDATA[1]]><![CDATA[2]]></R>"),
             true,
             QStringLiteral("12")},
            {"no cdata", QStringLiteral("<R>x</R>"), false, QString()},
            {"absent", QStringLiteral("<Q><![CDATA[x]]></Q>"), false, QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Primed with junk so the rows that return false also show that the value is reset to
        // empty.
        QString value = QStringLiteral("junk");
        EXPECT_EQ(XMLResponsePr::ExtractCData(row.text, QStringLiteral("R"), value), row.found);
        EXPECT_EQ(value, row.value);
    }
    // Each is malformed in its own way: an unterminated section, an element after the section, a
    // bare & in the text, and no closing tag; all of them throw the same message.
    const QString invalid[] = {QStringLiteral("<R><![CDATA[x</R>"),
                               QStringLiteral("<R><![CDATA[x]]><y/></R>"),
                               QStringLiteral("<R><![CDATA[x]]>a & b</R>"),
                               QStringLiteral("<R><![CDATA[x]]>")};
    for (const QString &text : invalid) {
        SCOPED_TRACE(text.toStdString());
        QString value;
        EXPECT_EQ(MessageOf([&] { XMLResponsePr::ExtractCData(text, QStringLiteral("R"), value); }),
                  QStringLiteral("Invalid XML format"));
    }

    // Position 3 is the first character after <a>; ExtractTagValue reads up to the next '<',
    // decodes &lt;, and leaves position at 9, the '<' of </a> in "<a>1&lt;2</a>".
    int position = 3;
    QString value;
    XMLPr::ExtractTagValue(QStringLiteral("<a>1&lt;2</a>"), position, value);
    EXPECT_EQ(value, QStringLiteral("1<2"));
    EXPECT_EQ(position, 9);

    QString v;
    // ExtractVal returns the text between the first open marker and the close marker after it,
    // here 42 from the first n.
    EXPECT_TRUE(XMLResponsePr::ExtractVal(QStringLiteral("<n>42</n><n>7</n>"),
                                          QStringLiteral("<n>"),
                                          QStringLiteral("</n>"),
                                          v));
    EXPECT_EQ(v, QStringLiteral("42"));
    // The close marker occurs only before the open marker, so no value is enclosed and the result
    // is false.
    EXPECT_FALSE(XMLResponsePr::ExtractVal(QStringLiteral("</n><n>42"),
                                           QStringLiteral("<n>"),
                                           QStringLiteral("</n>"),
                                           v));
    // ExtractInt converts the extracted text, "12", to 12.
    EXPECT_EQ(XMLResponsePr::ExtractInt(QStringLiteral("id=\"12\""),
                                        QStringLiteral("id=\""),
                                        QStringLiteral("\"")),
              12);
    // The three-argument ExtractVal throws when the markers are absent, with a bare \r inside its
    // message.
    EXPECT_EQ(MessageOf([] {
                  XMLResponsePr::ExtractVal(QStringLiteral("x"),
                                            QStringLiteral("<n>"),
                                            QStringLiteral("</n>"));
              }),
              QStringLiteral("XMLPr.ExtractVal:\rXML format error!"));
    // Non-numeric text makes ExtractInt throw EConvertError.
    EXPECT_THROW(XMLResponsePr::ExtractInt(QStringLiteral("<n>x</n>"),
                                           QStringLiteral("<n>"),
                                           QStringLiteral("</n>")),
                 EConvertError);
}
