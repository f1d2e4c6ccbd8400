#pragma once

#include "outside/office/Package.h"

#include "platform/xml/XMLDom.h"

#include <QString>
#include <QStringList>

#include <memory>

// A word-processor file as the stand-in of the word processor understands it: the paragraphs of
// the main document part as texts. Paragraphs are added at the end of the body (before the
// section properties); everything else of the file is kept as it was read.
class TWordDocumentFile
{
public:
    // Raises EOfficeFileError for a file that is not a word-processor package.
    static std::unique_ptr<TWordDocumentFile> Load(const QString &fileName);
    // A new document with no paragraph.
    static std::unique_ptr<TWordDocumentFile> CreateBlank();

    // A template (".dotx", ".dotm"): a document made from it is saved as an ordinary document.
    bool IsTemplate() const;
    void MakeDocument();

    // The texts of the paragraphs of the body, tabs as "\t".
    QStringList Paragraphs() const;
    // One paragraph per text; "\t" becomes a tab.
    void AppendParagraph(const QString &text);

    void Save(const QString &fileName);

private:
    TWordDocumentFile() = default;
    void Read();

    TOfficePackage FPackage;
    QString FMainPart;
    IXMLDOMDocument FDocument;
    bool FChanged = false;
};
