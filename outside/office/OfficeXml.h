#pragma once

#include "platform/xml/XMLDom.h"

#include <QByteArray>
#include <QString>

#include <vector>

// Reading the XML parts of the office files: elements by local name (writers may bind the
// namespaces to prefixes of their own), attributes as text, parts parsed with the part's name in
// the error.

QString LocalName(const IXMLDOMNode &ANode);
// The child elements of that local name (any name when empty), in order.
std::vector<IXMLDOMElement> ChildElements(const IXMLDOMNode &AParent, const QString &AName = {});
// The first of them, or nil.
IXMLDOMElement ChildElement(const IXMLDOMNode &AParent, const QString &AName);
QString Attribute(const IXMLDOMElement &AElement, const QString &AName);
// A new element of the namespace appended to the parent.
IXMLDOMElement AppendElement(const IXMLDOMNode &AParent,
                             const QString &AName,
                             const QString &ANamespace);
// Raises EOfficeFileError "The file is damaged: <part>: <reason>" for a part that is no XML.
IXMLDOMDocument ParsePart(const QByteArray &ABytes, const QString &APart);
