#pragma once

#include "platform/xml/XMLDom.h"

// The node copy of CloneXMLNodeToXMLDoc, shared with XMLPr, which reports unsupported node
// types with its own text (raised as EXMLDocError).
IXMLDOMNode CloneXMLNodeWithMessage(const IXMLDOMNode &node,
                                    const IXMLDOMDocument &document,
                                    bool deep,
                                    const QString &invalidType);
