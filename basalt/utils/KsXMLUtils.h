#pragma once

#include "basalt/basalt_export.h"
#include "platform/xml/XMLDom.h"

#include <QString>

// Two element lookups kept for the modules that were written against this unit. Their names
// clash with the XMLUtils walks, hence the unit's namespace. Any thread, on its own documents.
namespace KsXMLUtils {
// The first child element whose name equals the name exactly; nil if none.
BASALT_EXPORT IXMLDOMElement GetFirstElement(const IXMLDOMElement &element, const QString &name);
// The next sibling element with the element's own name; nil at the end.
BASALT_EXPORT IXMLDOMElement GetNextElement(const IXMLDOMElement &element);
} // namespace KsXMLUtils
