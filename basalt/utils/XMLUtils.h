#pragma once

#include "basalt/basalt_export.h"
#include "platform/core/Variant.h"
#include "platform/text/StringList.h"
#include "platform/xml/XMLDom.h"

#include <QByteArray>
#include <QString>

// Helpers over the XML DOM that every exchanged document goes through: loading, child and
// attribute lookup, element creation, text and CDATA payloads (also compressed binary ones),
// deep copies between documents, pretty-printing, and a per-thread bracket for work in which
// Null converts to empty text.
//
// Conventions of the stored texts:
// - attribute and text values: CR is dropped and every LF is kept as the five characters "&#10;"
//   in the DOM (written "&amp;#10;" in the document); reading turns them back into line breaks;
// - CDATA payloads: one or more CDATA sections under a child element, cut after each "]]" that
//   precedes ">", so that no section holds "]]>"; reading joins them;
// - binary payloads: the bytes gzip-compressed, MIME Base64-encoded, stored as a CDATA payload.
//
// Stateless apart from BeginXMLWork/EndXMLWork; any thread may call them on its own documents.
// Failures raise Exception with the texts given below (EIntfCastError, EXMLDocError from the DOM).

// The line-break conventions.
BASALT_EXPORT QString StrToXMLStr(const QString &text);
// "&#10;" becomes CR LF (crlf) or LF; "&#13;" is dropped.
BASALT_EXPORT QString XMLStrToStr(const QString &text, bool crlf = true);
// CR dropped / every LF not preceded by CR becomes CR LF.
BASALT_EXPORT QString StrToCDATAStr(const QString &text);
BASALT_EXPORT QString CDATAStrToStr(const QString &text);

// Parses the text into a new document and returns its element. Without one: raises "Error
// loading XML" (followed by ":\r\n" and the parser's reason when it gave one) or returns nil.
BASALT_EXPORT IXMLDOMElement LoadFromXML(const QString &xml, bool raiseError = true);

// Copies a node into another document (not attached): elements with their attributes (and
// children when deep), attributes, texts, CDATA sections, comments, entity references,
// processing instructions and fragments. The copy is named newName when that is not empty.
// Other node types raise EXMLDocError "Invalid node type".
BASALT_EXPORT IXMLDOMNode CloneXMLNodeToXMLDoc(const IXMLDOMNode &node,
                                               const IXMLDOMDocument &document,
                                               bool deep,
                                               const QString &newName = {});

// Removes the first child element named exactly so (at most one).
BASALT_EXPORT void FindAndDeleteNode(const IXMLDOMElement &element, const QString &name);
// The direct children of that name (XPath "./name"); start is an element or a document.
BASALT_EXPORT IXMLDOMNodeList getChildsByTagName(const IXMLDOMNode &start, const QString &name);
// The only direct child of that name, nil when the start is nil or there is none; raises
// "XMLUtils::getSingleElement >> Has more one elements." when there are several.
BASALT_EXPORT IXMLDOMElement getSingleElement(const IXMLDOMNode &start, const QString &name);
BASALT_EXPORT QString getAttr(const IXMLDOMElement &element,
                              const QString &name,
                              const QString &defaultValue = {});
// The first direct child with that tag whose attribute equals the value (variant comparison);
// every child must be an element (EIntfCastError otherwise).
BASALT_EXPORT IXMLDOMElement getElementByAttr(const IXMLDOMElement &element,
                                              const QString &tagName,
                                              const QString &attrName,
                                              const Variant &attrValue);
// Sets an attribute per name=value line; one pair of enclosing single quotes is removed from the
// value (doubled quotes inside become one).
BASALT_EXPORT void appendElementAttributesFrom(const IXMLDOMElement &element,
                                               const TStrings &attributes);
BASALT_EXPORT void appendElementAttributesFrom(const IXMLDOMElement &element,
                                               const QString &commaText);
BASALT_EXPORT QString getElementAttributesAsCommaText(const IXMLDOMElement &element);

// A detached element of the document (of a new document when that is nil).
BASALT_EXPORT IXMLDOMElement CreateElement(const QString &name,
                                           const IXMLDOMDocument &document = {});
BASALT_EXPORT IXMLDOMElement CreateChildElement(const IXMLDOMElement &element, const QString &name);
// getSingleElement, or a new last child of that name.
BASALT_EXPORT IXMLDOMElement ObtainChildElement(const IXMLDOMElement &element, const QString &name);
// Removes the first child element and every later sibling element of its name.
BASALT_EXPORT void ClearElement(const IXMLDOMElement &element);

// Child and sibling walks over elements; nil at the end (and for a nil element).
BASALT_EXPORT IXMLDOMElement GetFirstElement(const IXMLDOMElement &element);
// Names compare exactly.
BASALT_EXPORT IXMLDOMElement GetFirstElement(const IXMLDOMElement &element, const QString &name);
// The next sibling element of the same name.
BASALT_EXPORT IXMLDOMElement GetNextElement(const IXMLDOMElement &element);
BASALT_EXPORT IXMLDOMElement GetNextSiblingElement(const IXMLDOMElement &element);
BASALT_EXPORT bool ExistsNode(const IXMLDOMElement &element, const QString &name);

// Text payloads: the first text of the first descendant element of that name / a new child
// element (replacing the first one of that name) with one text node.
BASALT_EXPORT QString GetTextData(const IXMLDOMElement &element, const QString &name);
BASALT_EXPORT void PutTextData(const IXMLDOMElement &element,
                               const QString &name,
                               const QString &text);
// CDATA payloads of the first descendant element of that name / of a new child element.
BASALT_EXPORT QString GetTextCDATA(const IXMLDOMElement &element, const QString &name);
BASALT_EXPORT void PutTextCDATA(const IXMLDOMElement &element,
                                const QString &name,
                                const QString &text);
// A byte-array variant as uncompressed Base64 in CDATA; an empty payload reads as Null.
BASALT_EXPORT Variant GetBinaryCDATA(const IXMLDOMElement &element, const QString &name);
BASALT_EXPORT void SetBinaryCDATA(const IXMLDOMElement &element,
                                  const QString &name,
                                  const Variant &value);
// The binary payload convention (gzip, Base64, CDATA). A missing payload reads as no bytes;
// a damaged one raises the codec's error.
BASALT_EXPORT QByteArray GetCDATABinaryValue(const IXMLDOMElement &element, const QString &name);
BASALT_EXPORT void SetCDATABinaryValue(const IXMLDOMElement &element,
                                       const QString &name,
                                       const QByteArray &bytes);

// Attributes as texts with the line-break convention / as they are (empty when absent).
BASALT_EXPORT QString GetTextAttr(const IXMLDOMElement &element, const QString &name);
BASALT_EXPORT void SetTextAttr(const IXMLDOMElement &element,
                               const QString &name,
                               const QString &text);
BASALT_EXPORT QString GetStrAttr(const IXMLDOMElement &element, const QString &name);

// The document re-serialised with indentation (a parse error raises EXMLDocError).
BASALT_EXPORT QString FormatXMLData(const QString &xml);
BASALT_EXPORT QString FormatXMLData(const IXMLDOMElement &element);

// The lenient-null bracket: while a thread is inside, the process-wide NullStrictConvert is off.
// The nesting counter and the saved setting belong to the calling thread; the setting itself is
// shared by all threads. BeginXMLWork returns true for the outermost entry; EndXMLWork (clamped
// at level 0) returns true when leaving the outermost level changed the setting back.
BASALT_EXPORT bool BeginXMLWork();
BASALT_EXPORT bool EndXMLWork();
