#pragma once

#include "platform/core/Exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// A file of the office suite is an Office Open XML package: a zip archive of parts (XML and
// anything else) named by paths. The package keeps every part's bytes as read, so a part that
// nobody changed is written back exactly as it came.

// A file that cannot be read or written as a package, with the reason.
QOR_DECLARE_EXCEPTION(EOfficeFileError, Exception);

class TOfficePackage
{
public:
    // Raises EOfficeFileError when the file is missing or not a zip archive.
    static TOfficePackage Load(const QString &fileName);

    // Writes the parts in their order to a new file beside the target and moves it over the
    // target, so that a failed save leaves the old file whole.
    void Save(const QString &fileName) const;

    bool Has(const QString &name) const;
    // Raises EOfficeFileError when the part is missing.
    const QByteArray &Part(const QString &name) const;
    // Replaces the part or adds it at the end.
    void SetPart(const QString &name, QByteArray data);
    QStringList Names() const;

    // The main part: the target of the package's officeDocument relationship.
    QString MainPart() const;
    // The content type that [Content_Types].xml gives a part by name (empty when none).
    QString ContentType(const QString &part) const;
    // Gives the part that content type by name.
    void SetContentType(const QString &part, const QString &type);

private:
    std::vector<std::pair<QString, QByteArray>> FParts;
};

// Relationship targets: the part a target names, seen from the part whose relationships name it
// ("worksheets/sheet1.xml" from "xl/workbook.xml" is "xl/worksheets/sheet1.xml").
QString ResolvePartName(const QString &sourcePart, const QString &target);
// The relationships part of a part ("xl/workbook.xml" → "xl/_rels/workbook.xml.rels").
QString RelationshipsPartName(const QString &part);
