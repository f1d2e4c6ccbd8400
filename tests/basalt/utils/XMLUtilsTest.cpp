/*
 * Tests the XML helpers over the DOM wrapper. It covers line-break escaping between strings,
 * attributes and CDATA, loading errors, child and attribute lookups, and copying nodes across
 * documents with their namespaces. It also checks indentation and binary payloads stored as Base64
 * of gzip in CDATA, both against the gzip and base64 tools and past the parser's per-node size
 * limit. Root parses a text and returns its root element, and ChildNames lists the child node
 * names in order. The last test checks the per-thread BeginXMLWork/EndXMLWork bracket around the
 * shared Null conversion setting.
 */
#include "basalt/utils/XMLUtils.h"
#include "basalt/utils/KsXMLUtils.h"
#include "basalt/utils/StrUtil.h"
#include "platform/codec/GZip.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {
IXMLDOMElement Root(const QString &xml)
{
    return LoadFromXML(xml);
}

QStringList ChildNames(const IXMLDOMElement &element)
{
    QStringList names;
    for (IXMLDOMNode child : element.childNodes())
        names << child.nodeName();
    return names;
}
} // namespace

TEST(XMLUtils, LineBreakConventions)
{
    struct Row
    {
        const char *name;
        QString input;
        bool crlf;
        QString expected;
    };
    // XMLStrToStr turns each complete &#10; into CR LF or LF as asked and drops &#13;; a reference
    // without its semicolon and a bare ampersand pass through unchanged, and an earlier bare
    // ampersand does not stop a later complete reference from decoding.
    const Row decode[] = {
            {"LF to CR LF", QStringLiteral("a&#10;b"), true, QStringLiteral("a\r\nb")},
            {"LF only", QStringLiteral("a&#10;b"), false, QStringLiteral("a\nb")},
            {"CR dropped", QStringLiteral("a&#13;&#10;b"), true, QStringLiteral("a\r\nb")},
            {"cut short", QStringLiteral("&#1"), true, QStringLiteral("&#1")},
            {"ampersand", QStringLiteral("R&D &#10"), true, QStringLiteral("R&D &#10")},
            {"late", QStringLiteral("R&D&#10;"), false, QStringLiteral("R&D\n")},
    };
    for (const Row &row : decode) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(XMLStrToStr(row.input, row.crlf), row.expected);
    }
    // In the other direction every CR is dropped and each LF becomes &#10;, so a CR LF b CR c LF
    // gives a&#10;bc&#10;.
    EXPECT_EQ(StrToXMLStr(QStringLiteral("a\r\nb\rc\n")), QStringLiteral("a&#10;bc&#10;"));
    EXPECT_EQ(StrToXMLStr(QStringLiteral("plain")), QStringLiteral("plain"));
    // CDATA text keeps LF only: StrToCDATAStr removes CR, and CDATAStrToStr expands each LF to CR
    // LF.
    EXPECT_EQ(StrToCDATAStr(QStringLiteral("a\r\nb\r")), QStringLiteral("a\nb"));
    EXPECT_EQ(CDATAStrToStr(QStringLiteral("\na\r\nb\n")), QStringLiteral("\r\na\r\nb\r\n"));

    // In the document the break is written as an escaped reference and reads back.
    IXMLDOMElement e = Root(QStringLiteral("<r/>"));
    // SetTextAttr stores the reference as text, so serialising escapes its ampersand as &amp;#10;,
    // and after a reparse GetTextAttr turns it back into CR LF.
    SetTextAttr(e, QStringLiteral("t"), QStringLiteral("1\r\n2"));
    EXPECT_EQ(e.xml(), QStringLiteral("<r t=\"1&amp;#10;2\"/>"));
    EXPECT_EQ(GetTextAttr(LoadFromXML(e.xml()), QStringLiteral("t")), QStringLiteral("1\r\n2"));
}

TEST(XMLUtils, CDataPayloadIsCutAtEveryTerminator)
{
    struct Row
    {
        const char *name;
        QString text;
        QStringList sections;
    };
    // A section cannot contain ]]>, so the text is cut between ]] and >, the next section starting
    // with >; extra brackets stay in the first section, and empty text still gives one empty
    // section.
    const Row rows[] = {
            {"plain", QStringLiteral("x"), {QStringLiteral("x")}},
            {"empty", QString(), {QString()}},
            {"one", QStringLiteral("x]]>y"), {QStringLiteral("x]]"), QStringLiteral(">y")}},
            {"edges",
             QStringLiteral("]]>]]>"),
             {QStringLiteral("]]"), QStringLiteral(">]]"), QStringLiteral(">")}},
            {"overlap", QStringLiteral("a]]]>b"), {QStringLiteral("a]]]"), QStringLiteral(">b")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The old text child of d must be replaced, since every child is checked to be a CDATA
        // section.
        IXMLDOMElement e = Root(QStringLiteral("<r><d>old</d></r>"));
        PutTextCDATA(e, QStringLiteral("d"), row.text);
        const IXMLDOMElement d = GetFirstElement(e, QStringLiteral("d"));
        QStringList sections;
        for (IXMLDOMNode s : d.childNodes()) {
            EXPECT_EQ(s.nodeType(), NODE_CDATA_SECTION);
            sections << s.text();
        }
        EXPECT_EQ(sections, row.sections);
        // Through the serialised document and back.
        EXPECT_EQ(GetTextCDATA(LoadFromXML(e.xml()), QStringLiteral("d")), row.text);
    }
}

TEST(XMLUtils, LoadErrors)
{
    // With the second argument false, a bad text gives a null element instead of an exception.
    EXPECT_FALSE(LoadFromXML(QStringLiteral("<a>"), false));
    struct Row
    {
        const char *name;
        QString text;
        QString message;
    };
    // Each message is the fixed prefix, a CR LF and the parser's own text, raised as the base
    // Exception class.
    const Row rows[] = {
            {"truncated",
             QStringLiteral("<a>"),
             QStringLiteral("Error loading XML:\r\nPremature end of data in tag a line 1")},
            {"empty", QString(), QStringLiteral("Error loading XML:\r\nDocument is empty")},
            {"two roots",
             QStringLiteral("<a/><b/>"),
             QStringLiteral("Error loading XML:\r\nExtra content at the end of the document")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        try {
            LoadFromXML(row.text);
            ADD_FAILURE() << "no exception";
        } catch (const Exception &e) {
            EXPECT_STREQ(e.ClassName(), "Exception");
            EXPECT_EQ(e.Message(), row.message);
        }
    }
}

TEST(XMLUtils, ChildLookups)
{
    IXMLDOMElement r = Root(
            QStringLiteral("<r><a n=\"1\"/><g><b/></g><a n=\"2\"/><B/><!--c--><a n=\"3\"/></r>"));
    // getSingleElement looks only at direct children: three a's raise, the grandchild b is not
    // found, a null parent gives null, and on the document it finds the root.
    EXPECT_THROW(getSingleElement(r, QStringLiteral("a")), Exception);
    EXPECT_FALSE(getSingleElement(r, QStringLiteral("b"))); // grandchild only
    EXPECT_EQ(getSingleElement(r, QStringLiteral("g")).nodeName(), QStringLiteral("g"));
    EXPECT_FALSE(getSingleElement(IXMLDOMElement(), QStringLiteral("g")));
    EXPECT_EQ(getSingleElement(r.ownerDocument(), QStringLiteral("r")), r);
    try {
        getSingleElement(r, QStringLiteral("a"));
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("XMLUtils::getSingleElement >> Has more one elements."));
    }
    EXPECT_EQ(getChildsByTagName(r, QStringLiteral("a")).length(), 3);
    // GetFirstElement also searches only direct children and matches case exactly, so b is not
    // found but B is.
    EXPECT_FALSE(GetFirstElement(r, QStringLiteral("b")));
    EXPECT_TRUE(GetFirstElement(r, QStringLiteral("B")));
    EXPECT_FALSE(GetFirstElement(IXMLDOMElement(), QStringLiteral("a")));
    // Without a name it takes the first element child; GetNextElement then skips g, B and the
    // comment to the a with n=2, then n=3, then null, while GetNextSiblingElement takes the next
    // element of any name.
    const IXMLDOMElement a1 = GetFirstElement(r);
    const IXMLDOMElement a2 = GetNextElement(a1);
    EXPECT_EQ(getAttr(a2, QStringLiteral("n")), QStringLiteral("2"));
    EXPECT_EQ(getAttr(GetNextElement(a2), QStringLiteral("n")), QStringLiteral("3"));
    EXPECT_FALSE(GetNextElement(GetNextElement(a2)));
    EXPECT_EQ(GetNextSiblingElement(a1).nodeName(), QStringLiteral("g"));
    EXPECT_EQ(KsXMLUtils::GetNextElement(a1), a2);
    EXPECT_EQ(KsXMLUtils::GetFirstElement(r, QStringLiteral("g")).nodeName(), QStringLiteral("g"));
    EXPECT_EQ(getAttr(a1, QStringLiteral("none"), QStringLiteral("dflt")), QStringLiteral("dflt"));
    EXPECT_TRUE(ExistsNode(r, QStringLiteral("g")));

    IXMLDOMElement items = Root(QStringLiteral("<r><i k=\"1\"/><i k=\"02\"/><j k=\"2\"/></r>"));
    // The number 2 matches the attribute text 02, so the values compare as numbers; j's 2 does not
    // match the string 3.
    EXPECT_EQ(getElementByAttr(items, QStringLiteral("i"), QStringLiteral("k"), 2),
              items.childNodes().item(1));
    EXPECT_FALSE(
            getElementByAttr(items, QStringLiteral("j"), QStringLiteral("k"), QStringLiteral("3")));
    // A text node before the element makes the scan raise EIntfCastError.
    EXPECT_THROW(getElementByAttr(Root(QStringLiteral("<r>t<i/></r>")),
                                  QStringLiteral("i"),
                                  QStringLiteral("k"),
                                  1),
                 EIntfCastError);
}

TEST(XMLUtils, DeletingAndClearingChildren)
{
    IXMLDOMElement r = Root(QStringLiteral("<r><A n=\"1\"/><A n=\"2\"/><B/><A n=\"3\"/></r>"));
    // Only the first A is deleted, so the one with n=2 becomes the first element.
    FindAndDeleteNode(r, QStringLiteral("A"));
    EXPECT_EQ(ChildNames(r), QStringList({"A", "B", "A"}));
    EXPECT_EQ(getAttr(GetFirstElement(r), QStringLiteral("n")), QStringLiteral("2"));

    IXMLDOMElement c = Root(QStringLiteral("<r>t<A/><A/><B/><A/></r>"));
    // The three A elements go, while the text node and B stay.
    ClearElement(c);
    EXPECT_EQ(ChildNames(c), QStringList({"#text", "B"}));

    IXMLDOMElement o = Root(QStringLiteral("<r><x/></r>"));
    // ObtainChildElement returns an existing child as it is and appends a new one otherwise; a
    // node from CreateElement has no parent.
    EXPECT_EQ(ObtainChildElement(o, QStringLiteral("x")), o.firstChild());
    ObtainChildElement(o, QStringLiteral("y"));
    EXPECT_EQ(ChildNames(o), QStringList({"x", "y"}));
    EXPECT_FALSE(CreateElement(QStringLiteral("free")).parentNode());
}

TEST(XMLUtils, TextDataAndAttributes)
{
    IXMLDOMElement r = Root(QStringLiteral("<r><g><t>deep&amp;#10;x</t></g></r>"));
    // GetTextData searches descendants and decodes the stored reference to CR LF; a missing
    // element gives an empty string.
    EXPECT_EQ(GetTextData(r, QStringLiteral("t")), QStringLiteral("deep\r\nx"));
    EXPECT_EQ(GetTextData(r, QStringLiteral("none")), QString());
    // PutTextData creates a direct child t, as GetFirstElement finds none beforehand, and stores
    // the LF as a reference.
    PutTextData(r, QStringLiteral("t"), QStringLiteral("a\nb"));
    // The first in document order is still the nested one.
    EXPECT_EQ(GetTextData(r, QStringLiteral("t")), QStringLiteral("deep\r\nx"));
    EXPECT_EQ(GetFirstElement(r, QStringLiteral("t")).xml(), QStringLiteral("<t>a&amp;#10;b</t>"));

    // The comma text holds items whose values may be in single quotes, with '' standing for one
    // quote; on the way out only the item with a blank gets double quotes.
    appendElementAttributesFrom(r, QStringLiteral("a=1,\"b='x y'\",c='it''s'"));
    EXPECT_EQ(GetStrAttr(r, QStringLiteral("b")), QStringLiteral("x y"));
    EXPECT_EQ(GetStrAttr(r, QStringLiteral("c")), QStringLiteral("it's"));
    EXPECT_EQ(getElementAttributesAsCommaText(r), QStringLiteral("a=1,\"b=x y\",c=it's"));
}

TEST(XMLUtils, CopiesEveryNodeTypeBetweenDocuments)
{
    // The source holds one child of each kind (text, CDATA, a reference to the DOCTYPE's entity, a
    // comment and a processing instruction), then a nested element.
    const IXMLDOMElement source = Root(QStringLiteral(
            "<!DOCTYPE r [<!ENTITY e \"v\">]><r a=\"1\" b=\"2\">t<![CDATA[c]]>&e;<!--m--><?p d?>"
            "<k x=\"y\"><l/></k></r>"));
    const IXMLDOMDocument target = CreateElement(QStringLiteral("t")).ownerDocument();
    struct Row
    {
        const char *name;
        IXMLDOMNode node;
        bool deep;
        QString newName;
        QString xml;
    };
    const IXMLDOMNodeList children = source.childNodes();
    // A deep copy serialises as the source does; a shallow renamed copy keeps the attributes but
    // no children.
    const Row rows[] = {
            {"deep element", source, true, {}, source.xml()},
            {"shallow renamed",
             source,
             false,
             QStringLiteral("n"),
             QStringLiteral("<n a=\"1\" b=\"2\"/>")},
            {"attribute",
             source.getAttributeNode(QStringLiteral("a")),
             false,
             {},
             QStringLiteral("a=\"1\"")},
            {"text", children.item(0), false, {}, QStringLiteral("t")},
            {"cdata", children.item(1), false, {}, QStringLiteral("<![CDATA[c]]>")},
            {"entity reference", children.item(2), false, {}, QStringLiteral("&e;")},
            {"comment", children.item(3), false, {}, QStringLiteral("<!--m-->")},
            {"processing instruction", children.item(4), false, {}, QStringLiteral("<?p d?>")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const IXMLDOMNode copy = CloneXMLNodeToXMLDoc(row.node, target, row.deep, row.newName);
        EXPECT_EQ(copy.ownerDocument(), target);
        EXPECT_EQ(copy.nodeType(), row.node.nodeType());
        EXPECT_EQ(copy.xml(), row.xml);
    }
    // A fragment is copied with its children, serialised side by side; a whole document cannot be
    // copied and raises EXMLDocError.
    IXMLDOMDocumentFragment fragment = source.ownerDocument().createDocumentFragment();
    fragment.appendChild(source.ownerDocument().createElement(QStringLiteral("f")));
    fragment.appendChild(source.ownerDocument().createTextNode(QStringLiteral("g")));
    const IXMLDOMNode copy = CloneXMLNodeToXMLDoc(fragment, target, true);
    EXPECT_EQ(copy.nodeType(), NODE_DOCUMENT_FRAGMENT);
    EXPECT_EQ(copy.xml(), QStringLiteral("<f/>g"));
    EXPECT_THROW(CloneXMLNodeToXMLDoc(source.ownerDocument(), target, true), EXMLDocError);
}

TEST(XMLUtils, FormatXMLDataIndents)
{
    // Each element goes on its own line, indented two blanks per level, with a final newline and
    // the declaration kept first; an element holding only text stays on one line.
    EXPECT_EQ(FormatXMLData(QStringLiteral(
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a=\"1\"><b>t</b><c/></r>")),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"1\">\n  "
                             "<b>t</b>\n  <c/>\n</r>\n"));
    EXPECT_EQ(FormatXMLData(Root(QStringLiteral("<r><c/></r>"))),
              QStringLiteral("<r>\n  <c/>\n</r>\n"));
    EXPECT_THROW(FormatXMLData(QStringLiteral("<r>")), EXMLDocError);
}

TEST(XMLUtils, PayloadsLargerThanTenMillionCharactersRoundTrip)
{
    // Incompressible bytes: the Base64 text of their gzip stream is one CDATA node of about
    // 10.9 million characters, past the parser's default limit on a node.
    QByteArray bytes(8'000'000, Qt::Uninitialized);
    QRandomGenerator gen(11);
    // fillRange writes size/4 = 2,000,000 32-bit words, covering every byte.
    gen.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    IXMLDOMElement r = Root(QStringLiteral("<r/>"));
    SetCDATABinaryValue(r, QStringLiteral("bin"), bytes);
    const QString xml = r.xml();
    ASSERT_GT(xml.size(), 10'000'000);
    EXPECT_TRUE(GetCDATABinaryValue(LoadFromXML(xml), QStringLiteral("bin")) == bytes);
}

TEST(XMLUtils, CopiesKeepTheirNamespaces)
{
    // The fragment binds a default and a prefixed namespace on its own element, used by an
    // attribute and by both children.
    const QString fragment = QStringLiteral(
            "<Frag xmlns=\"urn:d\" xmlns:x=\"urn:x\" x:attr=\"1\"><x:child/><plain/></Frag>");
    const IXMLDOMElement source = Root(QStringLiteral("<s>%1</s>").arg(fragment));
    // The copy means what the original meant, into an empty document and under a parent that
    // binds the prefix to another namespace alike.
    for (const QString &target :
         {QStringLiteral("<t/>"), QStringLiteral("<t xmlns:x=\"urn:other\" xmlns=\"urn:t\"/>")}) {
        const IXMLDOMElement t = Root(target);
        t.appendChild(
                CloneXMLNodeToXMLDoc(source.firstChild(), t.ownerDocument(), true, QString()));
        const IXMLDOMElement reread = LoadFromXML(t.xml());
        const IXMLDOMNode frag = reread.firstChild();
        EXPECT_EQ(frag.namespaceURI(), QStringLiteral("urn:d")) << t.xml().toStdString();
        EXPECT_EQ(frag.attributes().item(0).namespaceURI(), QStringLiteral("urn:x"));
        EXPECT_EQ(frag.firstChild().namespaceURI(), QStringLiteral("urn:x"));
        EXPECT_EQ(frag.lastChild().namespaceURI(), QStringLiteral("urn:d"));
        EXPECT_EQ(reread.namespaceURI(), LoadFromXML(target).namespaceURI());
    }
    // Into an empty document the copy serialises exactly as the original text, with no added
    // declarations.
    const IXMLDOMElement t = Root(QStringLiteral("<t/>"));
    t.appendChild(CloneXMLNodeToXMLDoc(source.firstChild(), t.ownerDocument(), true, QString()));
    EXPECT_EQ(t.xml(), QStringLiteral("<t>%1</t>").arg(fragment));
}

TEST(XMLUtils, BinaryPayloadsRoundTrip)
{
    // Values 0 to 15 make the 70000 bytes compressible; the empty and the one-byte payloads are
    // the edge cases.
    QByteArray bytes(70000, Qt::Uninitialized);
    QRandomGenerator gen(7);
    for (char &b : bytes)
        b = static_cast<char>(gen.bounded(16));
    for (const QByteArray &payload : {QByteArray(), QByteArray("x"), bytes}) {
        IXMLDOMElement r = Root(QStringLiteral("<r/>"));
        SetCDATABinaryValue(r, QStringLiteral("bin"), payload);
        EXPECT_EQ(GetCDATABinaryValue(LoadFromXML(r.xml()), QStringLiteral("bin")), payload);
        // The Variant form carries the bytes as an array, and an empty payload comes back as Null
        // rather than an empty array.
        SetBinaryCDATA(r, QStringLiteral("raw"), VarArrayFromBytes(payload));
        const Variant raw = GetBinaryCDATA(r, QStringLiteral("raw"));
        if (payload.isEmpty())
            EXPECT_TRUE(VarIsNull(raw));
        else
            EXPECT_EQ(VarArrayToBytes(raw), payload);
    }
    // A missing element gives empty bytes, while valid Base64 whose bytes are not a gzip stream
    // raises EZDecompressionError.
    EXPECT_TRUE(GetCDATABinaryValue(Root(QStringLiteral("<r/>")), QStringLiteral("bin")).isEmpty());
    EXPECT_THROW(GetCDATABinaryValue(Root(QStringLiteral("<r><bin><![CDATA[AAAA]]></bin></r>")),
                                     QStringLiteral("bin")),
                 EZDecompressionError);
}

// The payload is what the standard tools read and write: base64 of a gzip stream.
TEST(XMLUtils, BinaryPayloadMatchesBase64AndGzipTools)
{
    // Runs a shell pipeline, feeds the input and closes stdin so the tools see its end, then
    // returns stdout; a failing exit code is reported with stderr.
    const auto run = [](const QString &command, const QByteArray &input) {
        QProcess process;
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        EXPECT_TRUE(process.waitForStarted(10000));
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    };
    QByteArray bytes;
    // Each number is i*7919 mod 1000 followed by a blank, for example 919 for i=1, which gives
    // compressible text.
    for (int i = 0; i < 20000; ++i)
        bytes += QByteArray::number(i * 7919 % 1000) + ' ';

    IXMLDOMElement r = Root(QStringLiteral("<r/>"));
    SetCDATABinaryValue(r, QStringLiteral("bin"), bytes);
    // GNU base64 takes the CR of the CR LF line ends for garbage: -i skips it.
    const QByteArray decoded = run(QStringLiteral("base64 -d -i | gunzip"),
                                   GetTextCDATA(r, QStringLiteral("bin")).toLatin1());
    EXPECT_TRUE(decoded == bytes) << decoded.size() << " bytes";

    // The tool's output has LF-only lines, which the reader must accept as well.
    const QByteArray text = run(QStringLiteral("gzip -c | base64"), bytes);
    IXMLDOMElement fromTools = Root(QStringLiteral("<r/>"));
    PutTextCDATA(fromTools, QStringLiteral("bin"), QString::fromLatin1(text));
    EXPECT_TRUE(GetCDATABinaryValue(fromTools, QStringLiteral("bin")) == bytes);
}

TEST(XMLUtils, LenientNullBracketPerThread)
{
    // BeginXMLWork returns true on the calling thread's outermost entry, switching
    // NullStrictConvert off and saving the earlier setting; EndXMLWork returns true when leaving
    // that level restores it.
    SetNullStrictConvert(true);
    EXPECT_FALSE(EndXMLWork()); // unmatched: stays at level 0, nothing to change back
    EXPECT_TRUE(BeginXMLWork());
    EXPECT_FALSE(NullStrictConvert());
    // While lenient, Null converts to an empty string; once strict again, the same conversion
    // raises EVariantTypeCastError.
    EXPECT_EQ(Null().AsString(), QString());
    // Nested calls only move the level and report false.
    EXPECT_FALSE(BeginXMLWork());
    EXPECT_FALSE(EndXMLWork());
    EXPECT_FALSE(NullStrictConvert());

    // Another thread has its own level: its outermost entry is its first one.
    bool otherOutermost = false;
    bool otherRestored = true;
    std::thread other([&] {
        otherOutermost = BeginXMLWork();
        otherRestored = EndXMLWork(); // saved the already lenient setting: no change
    });
    other.join();
    EXPECT_TRUE(otherOutermost);
    EXPECT_FALSE(otherRestored);

    EXPECT_TRUE(EndXMLWork());
    EXPECT_TRUE(NullStrictConvert());
    EXPECT_THROW(Null().AsString(), EVariantTypeCastError);
    // An extra EndXMLWork at level 0 changes nothing and reports false.
    EXPECT_FALSE(EndXMLWork());
    EXPECT_TRUE(BeginXMLWork()); // the counter did not go below 0
    EXPECT_TRUE(EndXMLWork());

    // A bracket on a worker thread switches the shared setting for everybody until it ends.
    std::thread worker([] {
        BeginXMLWork();
        EXPECT_FALSE(NullStrictConvert());
        EXPECT_TRUE(EndXMLWork());
    });
    worker.join();
    EXPECT_TRUE(NullStrictConvert());
}
