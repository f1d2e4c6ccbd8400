/*
 * Loads, creates and edits the main part of a word-processing package and writes it back. Load and
 * CreateBlank both end in Read, which finds the main part through the package, parses it into
 * FDocument and rejects anything without a document root and a body. AppendParagraph changes only
 * that DOM and sets FChanged. Save copies the DOM back into the package only when FChanged is set,
 * then writes the whole package, so all other parts stay as they were read. MakeDocument touches
 * only the content type of the main part.
 */
#include "outside/office/WordDocument.h"

#include "outside/office/OfficeXml.h"

namespace {

const QString WordNamespace = QStringLiteral(
        "http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString DocumentType = QStringLiteral(
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
const QString TemplateType = QStringLiteral(
        "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml");
const QString MacroDocumentType = QStringLiteral(
        "application/vnd.ms-word.document.macroEnabled.main+xml");
const QString MacroTemplateType = QStringLiteral(
        "application/vnd.ms-word.template.macroEnabledTemplate.main+xml");

// The smallest package that Read accepts: a content-types list, a root relationship pointing at
// word/document.xml, and a body holding nothing but empty section properties.
const char BlankContentTypes[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";
const char BlankRootRelationships[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)";
const char BlankDocument[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:sectPr/></w:body></w:document>)";

// Every element is created in the main namespace with the "w:" prefix, matching the prefix the
// blank document binds.
IXMLDOMElement NewElement(const IXMLDOMDocument &ADocument, const QString &AName)
{
    return IXMLDOMElement::Cast(
            ADocument.createNode(NODE_ELEMENT, QStringLiteral("w:") + AName, WordNamespace));
}

} // namespace

// Errors raised by Read leave as EOfficeFileError, and the half-built object is freed by the
// unique_ptr.
std::unique_ptr<TWordDocumentFile> TWordDocumentFile::Load(const QString &fileName)
{
    std::unique_ptr<TWordDocumentFile> document(new TWordDocumentFile);
    document->FPackage = TOfficePackage::Load(fileName);
    document->Read();
    return document;
}

// Read still runs after the parts are set, so FMainPart and FDocument are filled the same way as
// for a loaded file.
std::unique_ptr<TWordDocumentFile> TWordDocumentFile::CreateBlank()
{
    std::unique_ptr<TWordDocumentFile> document(new TWordDocumentFile);
    document->FPackage.SetPart(QStringLiteral("[Content_Types].xml"), BlankContentTypes);
    document->FPackage.SetPart(QStringLiteral("_rels/.rels"), BlankRootRelationships);
    document->FPackage.SetPart(QStringLiteral("word/document.xml"), BlankDocument);
    document->Read();
    return document;
}

// The main part is whatever the package names as its main part, not a fixed path, so a file that
// keeps its document part elsewhere still loads.
void TWordDocumentFile::Read()
{
    FMainPart = FPackage.MainPart();
    if (!FPackage.Has(FMainPart))
        throw EOfficeFileError(
                QStringLiteral("The file is damaged: the part %1 is missing").arg(FMainPart));
    FDocument = ParsePart(FPackage.Part(FMainPart), FMainPart);
    // The root is matched by local name, so any prefix bound to the namespace passes; a missing
    // body is rejected here so AppendParagraph and Paragraphs can rely on finding one.
    if (LocalName(FDocument.documentElement()) != u"document"
        || !ChildElement(FDocument.documentElement(), QStringLiteral("body")))
        throw EOfficeFileError(QStringLiteral("The file is not a word-processor document"));
}

bool TWordDocumentFile::IsTemplate() const
{
    // Both the plain template type and the macro-enabled template type count as templates.
    const QString type = FPackage.ContentType(FMainPart);
    return type == TemplateType || type == MacroTemplateType;
}

// Template types are mapped to the matching document type, keeping the macro-enabled kind; any
// other content type is left unchanged.
void TWordDocumentFile::MakeDocument()
{
    const QString type = FPackage.ContentType(FMainPart);
    if (type == TemplateType)
        FPackage.SetContentType(FMainPart, DocumentType);
    else if (type == MacroTemplateType)
        FPackage.SetContentType(FMainPart, MacroDocumentType);
}

QStringList TWordDocumentFile::Paragraphs() const
{
    QStringList paragraphs;
    const IXMLDOMElement body = ChildElement(FDocument.documentElement(), QStringLiteral("body"));
    // Only runs that are direct children of a paragraph are read, so text nested in other elements
    // inside a paragraph is not part of the result.
    for (const IXMLDOMElement &paragraph : ChildElements(body, QStringLiteral("p"))) {
        QString text;
        for (const IXMLDOMElement &run : ChildElements(paragraph, QStringLiteral("r"))) {
            for (const IXMLDOMElement &part : ChildElements(run)) {
                // Inside a run, each text element adds its text and each tab element adds "\t";
                // all other run children are skipped.
                if (LocalName(part) == u"t")
                    text += part.text();
                else if (LocalName(part) == u"tab")
                    text += u'\t';
            }
        }
        paragraphs.append(text);
    }
    return paragraphs;
}

void TWordDocumentFile::AppendParagraph(const QString &text)
{
    const IXMLDOMElement body = ChildElement(FDocument.documentElement(), QStringLiteral("body"));
    const IXMLDOMElement paragraph = NewElement(FDocument, QStringLiteral("p"));
    // Each tab-separated piece gets its own run. For "a\tb" the first run holds "a" and the second
    // holds a tab element and then "b". An empty text still yields one run with an empty text
    // element.
    const QStringList pieces = text.split(u'\t');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const IXMLDOMElement run = IXMLDOMElement::Cast(
                paragraph.appendChild(NewElement(FDocument, QStringLiteral("r"))));
        if (i > 0)
            run.appendChild(NewElement(FDocument, QStringLiteral("tab")));
        const IXMLDOMElement t = IXMLDOMElement::Cast(
                run.appendChild(NewElement(FDocument, QStringLiteral("t"))));
        // Without preserve, leading and trailing spaces of a piece could be dropped when the file
        // is read.
        t.setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        t.setText(pieces[i]);
    }
    // The section properties close the body.
    const IXMLDOMElement section = ChildElement(body, QStringLiteral("sectPr"));
    // With no section properties the paragraph simply goes last.
    if (section)
        body.insertBefore(paragraph, section);
    else
        body.appendChild(paragraph);
    FChanged = true;
}

void TWordDocumentFile::Save(const QString &fileName)
{
    // Writing the DOM back only after a change leaves an untouched main part byte for byte as it
    // was loaded. The flag is cleared once the package holds the new text.
    if (FChanged) {
        FPackage.SetPart(FMainPart, FDocument.xml().toUtf8());
        FChanged = false;
    }
    FPackage.Save(fileName);
}
