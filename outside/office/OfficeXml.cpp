#include "outside/office/OfficeXml.h"

#include "outside/office/Package.h"

QString LocalName(const IXMLDOMNode &ANode)
{
    const QString name = ANode.nodeName();
    return name.mid(name.indexOf(u':') + 1);
}

std::vector<IXMLDOMElement> ChildElements(const IXMLDOMNode &AParent, const QString &AName)
{
    std::vector<IXMLDOMElement> result;
    for (IXMLDOMNode child = AParent.firstChild(); child; child = child.nextSibling()) {
        if (child.nodeType() == NODE_ELEMENT && (AName.isEmpty() || LocalName(child) == AName))
            result.push_back(IXMLDOMElement::Cast(child));
    }
    return result;
}

IXMLDOMElement ChildElement(const IXMLDOMNode &AParent, const QString &AName)
{
    for (IXMLDOMNode child = AParent.firstChild(); child; child = child.nextSibling()) {
        if (child.nodeType() == NODE_ELEMENT && LocalName(child) == AName)
            return IXMLDOMElement::Cast(child);
    }
    return {};
}

QString Attribute(const IXMLDOMElement &AElement, const QString &AName)
{
    return VarToStr(AElement.getAttribute(AName));
}

IXMLDOMElement AppendElement(const IXMLDOMNode &AParent,
                             const QString &AName,
                             const QString &ANamespace)
{
    return IXMLDOMElement::Cast(AParent.appendChild(
            AParent.ownerDocument().createNode(NODE_ELEMENT, AName, ANamespace)));
}

IXMLDOMDocument ParsePart(const QByteArray &ABytes, const QString &APart)
{
    const IXMLDOMDocument document = IXMLDOMDocument::Create();
    if (!document.loadXML(QString::fromUtf8(ABytes)))
        throw EOfficeFileError(QStringLiteral("The file is damaged: %1: %2")
                                       .arg(APart, document.parseError().reason));
    return document;
}
