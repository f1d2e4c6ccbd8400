#pragma once

#include "platform/xml/XMLDom.h"

#include <QByteArrayView>

// A document parsed from UTF-8 bytes, for large replies that arrive as bytes: the same document,
// and for a text that does not parse the same parseError(), as IXMLDOMDocument::loadXML of
// QString::fromUtf8(utf8) gives, without the text's UTF-16 copy and its way back when the bytes
// are valid UTF-8.
IXMLDOMDocument LoadXMLDocumentUtf8(QByteArrayView utf8);
