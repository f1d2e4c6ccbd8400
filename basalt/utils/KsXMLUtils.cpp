#include "basalt/utils/KsXMLUtils.h"

#include "basalt/utils/XMLUtils.h"

namespace KsXMLUtils {

IXMLDOMElement GetFirstElement(const IXMLDOMElement &element, const QString &name)
{
    return ::GetFirstElement(element, name);
}

// Compares with the starting element's name and passes over siblings that are no elements, as
// the XMLUtils walk does.
IXMLDOMElement GetNextElement(const IXMLDOMElement &element)
{
    return ::GetNextElement(element);
}

} // namespace KsXMLUtils
