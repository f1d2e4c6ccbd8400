/*
 * Reads and writes spreadsheet packages and converts between cell names and positions.
 * TWorkbookFile::Read follows the workbook's relationships to its sheet parts, gathers the shared
 * strings, and hands them to TWorksheetData::Parse. Parse fills FValues and remembers the row and
 * cell elements it saw. SetCell changes only FValues and records the position in FChanged. Save
 * calls ApplyChanges on every sheet with pending changes, which writes each changed cell into the
 * sheet DOM, creating row and cell elements in order as needed. Save then puts the sheet, workbook
 * and relationship documents that changed back into the package and writes it.
 */
#include "outside/office/Workbook.h"

#include "outside/office/OfficeXml.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

const QString MainNamespace = QStringLiteral(
        "http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString RelationshipsNamespace = QStringLiteral(
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString PackageRelationshipsNamespace = QStringLiteral(
        "http://schemas.openxmlformats.org/package/2006/relationships");
const QString WorksheetRelationship = RelationshipsNamespace + QStringLiteral("/worksheet");
const QString WorksheetContentType = QStringLiteral(
        "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
const QString WorkbookContentTypeText = QStringLiteral(
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
const QString TemplateContentTypeText = QStringLiteral(
        "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml");
const QString MacroTemplateContentType = QStringLiteral(
        "application/vnd.ms-excel.template.macroEnabled.main+xml");
const QString MacroWorkbookContentType = QStringLiteral(
        "application/vnd.ms-excel.sheet.macroEnabled.main+xml");

// The relationship attribute "r:id" whatever prefix the file binds to the namespace.
QString RelationshipId(const IXMLDOMElement &element)
{
    // Matching on namespace URI and local name finds the id whatever prefix the file uses. The
    // literal "r:id" lookup is only the fallback.
    for (const IXMLDOMNode &attribute : element.attributes()) {
        if (LocalName(attribute) == u"id" && attribute.namespaceURI() == RelationshipsNamespace)
            return attribute.text();
    }
    return Attribute(element, QStringLiteral("r:id"));
}

// The text of a string item (<si> or <is>): its own <t> and the <t> of its runs, without the
// phonetic hints.
QString StringItemText(const IXMLDOMElement &item)
{
    QString text;
    // Only direct t children and the t of each r child contribute, so phonetic and other children
    // are skipped.
    for (const IXMLDOMElement &child : ChildElements(item)) {
        const QString name = LocalName(child);
        if (name == u"t")
            text += child.text();
        else if (name == u"r")
            text += ChildElement(child, QStringLiteral("t")).text();
    }
    return text;
}

// Every structural problem found while reading is reported as a damaged workbook through this one
// message form.
[[noreturn]] void Corrupt(const QString &what)
{
    throw EOfficeFileError(QStringLiteral("The workbook is damaged: %1").arg(what));
}

QString NumberText(double value)
{
    // Shortest round-trip form, so 2.0 is written as "2" and 0.1 as "0.1".
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The blank package holds a minimal style sheet with one font, two fills, one border and one cell
// format, plus a workbook with an empty sheet list; CreateBlank adds the first sheet.
const char BlankContentTypes[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>)";
const char BlankRootRelationships[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
const char BlankWorkbook[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets/></workbook>)";
const char BlankWorkbookRelationships[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)";
const char BlankStyles[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts><fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>)";
// The empty codeName and the dimension of "A1" are placeholders: AddSheet sets the code name, and
// ApplyChanges rewrites the dimension once cells are written.
const char BlankSheet[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheetPr codeName=""/><dimension ref="A1"/><sheetData/></worksheet>)";

} // namespace

bool ParseCellName(const QString &name, TCellPos &pos)
{
    // Accepts an optional "$" before the letters and before the digits, one to three letters and
    // one to seven digits, with surrounding spaces trimmed; letters are folded to upper case.
    static const QRegularExpression pattern(
            QStringLiteral("^\\$?([A-Za-z]{1,3})\\$?([0-9]{1,7})$"));
    const QRegularExpressionMatch match = pattern.match(name.trimmed());
    if (!match.hasMatch())
        return false;
    int column = 0;
    // Bijective base 26: "C" gives 3 and "AB" gives 1*26+2 = 28, so "$c$5" becomes row 5, column
    // 3.
    for (const QChar c : match.captured(1).toUpper())
        column = column * 26 + (c.unicode() - u'A' + 1);
    const int row = match.captured(2).toInt();
    // Row 0 and rows past MaxRows are rejected, as are columns past MaxColumns, so "ZZZ1" fails
    // when MaxColumns is smaller than 18278. On any failure pos is left unchanged.
    if (row < 1 || row > MaxRows || column > MaxColumns)
        return false;
    pos = {row, column};
    return true;
}

bool ParseAreaName(const QString &name, TCellArea &area)
{
    // A name without a colon has one element, so its front and back are the same cell and the area
    // is that single cell. More than one colon is rejected.
    const QStringList corners = name.split(u':');
    TCellPos first;
    TCellPos last;
    if (corners.size() > 2 || !ParseCellName(corners.front(), first)
        || !ParseCellName(corners.back(), last))
        return false;
    // Corners are normalised, so "C3:A1" gives the same area as "A1:C3".
    area = {std::min(first.first, last.first),
            std::min(first.second, last.second),
            std::max(first.first, last.first),
            std::max(first.second, last.second)};
    return true;
}

QString ColumnName(int column)
{
    QString name;
    // Inverse of the letter part of ParseCellName: 28 gives 27%26 = 1, 'B', then (27)/26 = 1 gives
    // 'A', so "AB". Zero or a negative column gives an empty name.
    for (; column > 0; column = (column - 1) / 26)
        name.prepend(QChar(u'A' + (column - 1) % 26));
    return name;
}

QString AreaAddress(const TCellArea &area)
{
    // Both row and column are absolute, as in "$A$1:$C$3". A one-cell area has no colon.
    const auto cell = [](int row, int column) {
        return QStringLiteral("$%1$%2").arg(ColumnName(column)).arg(row);
    };
    const QString first = cell(area.Top, area.Left);
    if (area.Rows() == 1 && area.Columns() == 1)
        return first;
    return first + u':' + cell(area.Bottom, area.Right);
}

// ---- sheets

void TWorksheetData::SetName(const QString &name)
{
    FName = name;
    // The new name reaches the workbook's sheet entry only when TWorkbookFile::Save sees FRenamed.
    FRenamed = true;
}

Variant TWorksheetData::Cell(const TCellPos &pos) const
{
    const auto it = FValues.find(pos);
    // A position with no stored value reads as an empty Variant.
    return it == FValues.end() ? Variant() : it->second;
}

void TWorksheetData::SetCell(const TCellPos &pos, const Variant &value)
{
    // Values are normalised to four kinds. Empty and null clear the cell, booleans stay booleans,
    // strings become strings, and every numeric type and dates become doubles. Arrays and any
    // other type raise EVariantTypeCastError before anything changes.
    Variant stored;
    const TVarType type = value.VarType() & varTypeMask;
    if (value.IsArray())
        throw EVariantTypeCastError(QStringLiteral("A cell cannot hold an array"));
    if (type == varEmpty || type == varNull)
        stored = Variant();
    else if (type == varBoolean)
        stored = Variant(value.AsBoolean());
    else if (VarIsStr(value))
        stored = Variant(value.AsString());
    else if (VarIsNumeric(value) || type == varDate)
        stored = Variant(value.AsDouble());
    else
        throw EVariantTypeCastError(
                QStringLiteral("A cell cannot hold a value of type %1").arg(VarTypeAsText(type)));
    // Clearing removes the entry, so FValues never holds an empty value and UsedArea covers only
    // filled cells.
    if (VarIsEmpty(stored))
        FValues.erase(pos);
    else
        FValues[pos] = stored;
    // The position is recorded even when the value did not change, and ApplyChanges will then
    // rewrite that cell element.
    FChanged.insert(pos);
}

TCellArea TWorksheetData::UsedArea() const
{
    if (FValues.empty())
        return {};
    // Starting from the opposite extremes means the first cell sets all four bounds. An empty
    // sheet returns a default area instead.
    TCellArea area{MaxRows, MaxColumns, 1, 1};
    for (const auto &[pos, value] : FValues) {
        area.Top = std::min(area.Top, pos.first);
        area.Bottom = std::max(area.Bottom, pos.first);
        area.Left = std::min(area.Left, pos.second);
        area.Right = std::max(area.Right, pos.second);
    }
    return area;
}

void TWorksheetData::ClearCells()
{
    // A copy is iterated because SetCell erases from FValues, which would invalidate an iterator
    // into the map itself.
    const std::map<TCellPos, Variant> values = FValues;
    for (const auto &[pos, value] : values)
        SetCell(pos, Variant());
}

void TWorksheetData::Parse(const QStringList &sharedStrings)
{
    const IXMLDOMElement root = FDocument.documentElement();
    // The code name is read from sheetPr when present and stays empty otherwise.
    if (const IXMLDOMElement properties = ChildElement(root, QStringLiteral("sheetPr")))
        FCodeName = Attribute(properties, QStringLiteral("codeName"));
    const IXMLDOMElement data = ChildElement(root, QStringLiteral("sheetData"));
    if (!data)
        Corrupt(FPart + QStringLiteral(" has no cell data"));
    int row = 0;
    for (const IXMLDOMElement &rowElement : ChildElements(data, QStringLiteral("row"))) {
        const QString rowNumber = Attribute(rowElement, QStringLiteral("r"));
        // A row without "r" follows the previous row, so rows 4, then unnumbered, then unnumbered
        // become 4, 5 and 6. The numbering starts from 0, so a first unnumbered row is row 1.
        row = rowNumber.isEmpty() ? row + 1 : rowNumber.toInt();
        if (row < 1 || row > MaxRows)
            Corrupt(FPart + QStringLiteral(" has a row out of range"));
        FRowElements[row] = rowElement;
        int column = 0;
        for (const IXMLDOMElement &cell : ChildElements(rowElement, QStringLiteral("c"))) {
            // A cell without "r" takes the column after the previous cell in the row, starting at
            // column 1. A cell with "r" also resets that running column.
            TCellPos pos{row, column + 1};
            const QString reference = Attribute(cell, QStringLiteral("r"));
            if (!reference.isEmpty() && !ParseCellName(reference, pos))
                Corrupt(FPart + QStringLiteral(" has a bad cell reference ") + reference);
            column = pos.second;
            // The row of the enclosing row element always wins over the row written in the cell
            // reference.
            pos.first = row;
            // Every cell element is remembered, including empty and styled ones, so later writes
            // reuse it and keep its style.
            FCellElements[pos] = cell;
            const QString type = Attribute(cell, QStringLiteral("t"));
            const IXMLDOMElement valueElement = ChildElement(cell, QStringLiteral("v"));
            const QString text = valueElement ? valueElement.text() : QString();
            Variant value;
            if (type == u"inlineStr") {
                if (const IXMLDOMElement item = ChildElement(cell, QStringLiteral("is")))
                    value = StringItemText(item);
            } else if (!valueElement) {
                // a styled empty cell, or a formula without a cached value
            } else if (type == u"s") {
                bool ok = false;
                const int index = text.toInt(&ok);
                // A shared-string index that is not a number, is negative, or is past the list
                // read in TWorkbookFile::Read marks the sheet as damaged.
                if (!ok || index < 0 || index >= sharedStrings.size())
                    Corrupt(FPart + QStringLiteral(" refers to a missing shared string"));
                value = sharedStrings.at(index);
            } else if (type == u"b") {
                // Only "1", ignoring surrounding spaces, reads as true; anything else is false.
                value = text.trimmed() == u"1";
            } else if (type == u"str" || type == u"e" || type == u"d") {
                // Formula strings, error values and date text are all kept as plain text.
                value = text;
            } else {
                // No type, or any other type, is read as a number; text that is not a number marks
                // the sheet as damaged.
                bool ok = false;
                const double number = text.toDouble(&ok);
                if (!ok)
                    Corrupt(FPart + QStringLiteral(" has a bad number in ") + reference);
                value = number;
            }
            if (!VarIsEmpty(value))
                FValues[pos] = value;
        }
    }
}

IXMLDOMElement TWorksheetData::CellElement(const TCellPos &pos)
{
    // An existing cell element is reused so its attributes, such as the style, survive.
    if (const auto it = FCellElements.find(pos); it != FCellElements.end())
        return it->second;
    const IXMLDOMElement data = ChildElement(FDocument.documentElement(),
                                             QStringLiteral("sheetData"));
    IXMLDOMElement row;
    if (const auto it = FRowElements.find(pos.first); it != FRowElements.end()) {
        row = it->second;
    } else {
        row = IXMLDOMElement::Cast(
                FDocument.createNode(NODE_ELEMENT, QStringLiteral("row"), MainNamespace));
        row.setAttribute(QStringLiteral("r"), pos.first);
        // Rows stay in ascending order: a new row goes before the first known row with a higher
        // number, or last when there is none.
        const auto next = FRowElements.upper_bound(pos.first);
        if (next == FRowElements.end())
            data.appendChild(row);
        else
            data.insertBefore(row, next->second);
        FRowElements[pos.first] = row;
    }
    const IXMLDOMElement cell = IXMLDOMElement::Cast(
            FDocument.createNode(NODE_ELEMENT, QStringLiteral("c"), MainNamespace));
    cell.setAttribute(QStringLiteral("r"), ColumnName(pos.second) + QString::number(pos.first));
    // FCellElements is ordered by (row, column). If a row holds A and C and B is added,
    // upper_bound of B finds C in the same row, so B goes before it. A next entry in a later row
    // means the cell is appended.
    const auto next = FCellElements.upper_bound(pos);
    if (next != FCellElements.end() && next->first.first == pos.first)
        row.insertBefore(cell, next->second);
    else
        row.appendChild(cell);
    FCellElements[pos] = cell;
    return cell;
}

void TWorksheetData::ApplyChanges()
{
    for (const TCellPos &pos : FChanged) {
        const IXMLDOMElement cell = CellElement(pos);
        // Old value, inline string and formula children are removed, so a cell that held a formula
        // keeps only the literal value written here.
        for (const IXMLDOMElement &child : ChildElements(cell)) {
            const QString name = LocalName(child);
            if (name == u"v" || name == u"is" || name == u"f")
                cell.removeChild(child);
        }
        cell.removeAttribute(QStringLiteral("t"));
        const Variant value = Cell(pos);
        const auto add = [&](const QString &name) {
            return IXMLDOMElement::Cast(
                    cell.appendChild(FDocument.createNode(NODE_ELEMENT, name, MainNamespace)));
        };
        if (VarIsEmpty(value)) {
            // A styled cell keeps its style without a value; a plain one goes.
            if (!cell.hasAttribute(QStringLiteral("s"))) {
                cell.parentNode().removeChild(cell);
                FCellElements.erase(pos);
            }
        } else if (value.VarType() == varBoolean) {
            cell.setAttribute(QStringLiteral("t"), QStringLiteral("b"));
            add(QStringLiteral("v"))
                    .setText(value.AsBoolean() ? QStringLiteral("1") : QStringLiteral("0"));
        } else if (value.VarType() == varDouble) {
            add(QStringLiteral("v")).setText(NumberText(value.AsDouble()));
        } else {
            const QString text = value.AsString();
            cell.setAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
            const IXMLDOMElement item = add(QStringLiteral("is"));
            const IXMLDOMElement t = IXMLDOMElement::Cast(item.appendChild(
                    FDocument.createNode(NODE_ELEMENT, QStringLiteral("t"), MainNamespace)));
            // Preserve is added only when the text has leading or trailing white space.
            if (text != text.trimmed())
                t.setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
            t.setText(text);
        }
    }
    const IXMLDOMElement root = FDocument.documentElement();
    if (const IXMLDOMElement dimension = ChildElement(root, QStringLiteral("dimension"))) {
        const TCellArea area = UsedArea();
        // The dimension is recomputed from all values, not just changed ones, and written without
        // "$", as in "A1:C3".
        dimension.setAttribute(QStringLiteral("ref"), AreaAddress(area).remove(u'$'));
    }
    FChanged.clear();
}

// ---- workbooks

std::unique_ptr<TWorkbookFile> TWorkbookFile::Load(const QString &fileName)
{
    std::unique_ptr<TWorkbookFile> book(new TWorkbookFile);
    // Errors from the package or from Read leave as exceptions, and the partly built workbook is
    // freed.
    book->FPackage = TOfficePackage::Load(fileName);
    book->Read();
    return book;
}

std::unique_ptr<TWorkbookFile> TWorkbookFile::CreateBlank()
{
    std::unique_ptr<TWorkbookFile> book(new TWorkbookFile);
    book->FPackage.SetPart(QStringLiteral("[Content_Types].xml"), BlankContentTypes);
    book->FPackage.SetPart(QStringLiteral("_rels/.rels"), BlankRootRelationships);
    book->FPackage.SetPart(QStringLiteral("xl/workbook.xml"), BlankWorkbook);
    book->FPackage.SetPart(QStringLiteral("xl/_rels/workbook.xml.rels"),
                           BlankWorkbookRelationships);
    book->FPackage.SetPart(QStringLiteral("xl/styles.xml"), BlankStyles);
    // Read runs before AddSheet so the workbook and relationship documents exist for the new sheet
    // to be entered into.
    book->Read();
    book->AddSheet(QStringLiteral("Sheet1"));
    return book;
}

IXMLDOMDocument TWorkbookFile::PartDocument(const QString &name) const
{
    // A missing part marks the workbook as damaged instead of returning an empty document.
    if (!FPackage.Has(name))
        Corrupt(QStringLiteral("the part %1 is missing").arg(name));
    return ParsePart(FPackage.Part(name), name);
}

void TWorkbookFile::SetPartDocument(const QString &name, const IXMLDOMDocument &document)
{
    // The whole document replaces the part's bytes as UTF-8.
    FPackage.SetPart(name, document.xml().toUtf8());
}

void TWorkbookFile::Read()
{
    FWorkbookPart = FPackage.MainPart();
    FWorkbook = PartDocument(FWorkbookPart);
    const QString relationshipsPart = RelationshipsPartName(FWorkbookPart);
    FRelationships = PartDocument(relationshipsPart);

    // Relationship targets are resolved relative to the workbook part, so sheet entries can be
    // matched to full part names by id.
    std::map<QString, QString> targets; // relationship id → part
    QStringList sharedStrings;
    for (const IXMLDOMElement &relationship :
         ChildElements(FRelationships.documentElement(), QStringLiteral("Relationship"))) {
        const QString part = ResolvePartName(FWorkbookPart,
                                             Attribute(relationship, QStringLiteral("Target")));
        targets[Attribute(relationship, QStringLiteral("Id"))] = part;
        // Shared strings are gathered in this first pass because every sheet parsed below indexes
        // into them.
        if (Attribute(relationship, QStringLiteral("Type")).endsWith(u"/sharedStrings")) {
            const IXMLDOMDocument strings = PartDocument(part);
            for (const IXMLDOMElement &item :
                 ChildElements(strings.documentElement(), QStringLiteral("si")))
                sharedStrings.append(StringItemText(item));
        }
    }

    const IXMLDOMElement sheets = ChildElement(FWorkbook.documentElement(),
                                               QStringLiteral("sheets"));
    if (!sheets)
        Corrupt(QStringLiteral("the workbook has no sheet list"));
    for (const IXMLDOMElement &entry : ChildElements(sheets, QStringLiteral("sheet"))) {
        const auto target = targets.find(RelationshipId(entry));
        // A sheet entry whose relationship id is unknown marks the workbook as damaged.
        if (target == targets.end())
            Corrupt(QStringLiteral("the sheet %1 has no part")
                            .arg(Attribute(entry, QStringLiteral("name"))));
        auto sheet = std::make_unique<TWorksheetData>();
        sheet->FPart = target->second;
        sheet->FName = Attribute(entry, QStringLiteral("name"));
        sheet->FEntry = entry;
        sheet->FDocument = PartDocument(sheet->FPart);
        // Such a sheet keeps its entry and part in the file but is left out of FSheets, so
        // FindSheet and the sheet list never see it.
        if (LocalName(sheet->FDocument.documentElement()) != u"worksheet")
            continue; // chart sheets and dialog sheets hold no cells: kept, not offered
        sheet->Parse(sharedStrings);
        FSheets.push_back(std::move(sheet));
    }
}

bool TWorkbookFile::IsTemplate() const
{
    const QString type = FPackage.ContentType(FWorkbookPart);
    // Both the plain and the macro-enabled template types count as templates.
    return type == TemplateContentTypeText || type == MacroTemplateContentType;
}

void TWorkbookFile::MakeWorkbook()
{
    // Template types become the matching workbook type, keeping the macro-enabled kind; other
    // types are unchanged.
    const QString type = FPackage.ContentType(FWorkbookPart);
    if (type == TemplateContentTypeText)
        FPackage.SetContentType(FWorkbookPart, WorkbookContentTypeText);
    else if (type == MacroTemplateContentType)
        FPackage.SetContentType(FWorkbookPart, MacroWorkbookContentType);
}

TWorksheetData *TWorkbookFile::FindSheet(const QString &name)
{
    for (const auto &sheet : FSheets) {
        // Names are compared without regard to case, and the first match is returned.
        if (sheet->Name().compare(name, Qt::CaseInsensitive) == 0)
            return sheet.get();
    }
    return nullptr;
}

TWorksheetData &TWorkbookFile::AddSheet(const QString &name)
{
    // Name clashes are checked without regard to case, through FindSheet.
    if (FindSheet(name))
        throw EOfficeFileError(
                QStringLiteral("The workbook has a sheet named %1 already").arg(name));
    // A part name, a relationship id and a sheet id that are not taken.
    int number = 1;
    // The number is the first free one, not the count, so with sheet1.xml and sheet3.xml present
    // the new part is sheet2.xml.
    while (FPackage.Has(
            ResolvePartName(FWorkbookPart, QStringLiteral("worksheets/sheet%1.xml").arg(number))))
        ++number;
    const QString target = QStringLiteral("worksheets/sheet%1.xml").arg(number);
    const IXMLDOMElement relationships = FRelationships.documentElement();
    std::set<QString> ids;
    for (const IXMLDOMElement &relationship :
         ChildElements(relationships, QStringLiteral("Relationship")))
        ids.insert(Attribute(relationship, QStringLiteral("Id")));
    int idNumber = 1;
    // The first unused id is taken the same way, so with rId1 to rId3 taken the new one is rId4.
    while (ids.count(QStringLiteral("rId%1").arg(idNumber)))
        ++idNumber;
    const QString id = QStringLiteral("rId%1").arg(idNumber);
    const IXMLDOMElement relationship = IXMLDOMElement::Cast(
            relationships.appendChild(FRelationships.createNode(NODE_ELEMENT,
                                                                QStringLiteral("Relationship"),
                                                                PackageRelationshipsNamespace)));
    relationship.setAttribute(QStringLiteral("Id"), id);
    relationship.setAttribute(QStringLiteral("Type"), WorksheetRelationship);
    relationship.setAttribute(QStringLiteral("Target"), target);
    FRelationshipsChanged = true;

    const IXMLDOMElement root = FWorkbook.documentElement();
    // Declaring the "r" prefix on the root makes the "r:id" attribute below bind to the
    // relationships namespace even if the workbook bound no such prefix.
    root.declareNamespace(QStringLiteral("r"), RelationshipsNamespace);
    const IXMLDOMElement sheets = ChildElement(root, QStringLiteral("sheets"));
    int sheetId = 0;
    for (const IXMLDOMElement &entry : ChildElements(sheets, QStringLiteral("sheet")))
        sheetId = std::max(sheetId, Attribute(entry, QStringLiteral("sheetId")).toInt());
    const IXMLDOMElement entry = IXMLDOMElement::Cast(sheets.appendChild(
            FWorkbook.createNode(NODE_ELEMENT, QStringLiteral("sheet"), MainNamespace)));
    entry.setAttribute(QStringLiteral("name"), name);
    entry.setAttribute(QStringLiteral("sheetId"), sheetId + 1);
    entry.setAttribute(QStringLiteral("r:id"), id);
    FWorkbookChanged = true;

    auto sheet = std::make_unique<TWorksheetData>();
    sheet->FPart = ResolvePartName(FWorkbookPart, target);
    sheet->FName = name;
    sheet->FCodeName = name;
    sheet->FEntry = entry;
    sheet->FDocument = ParsePart(BlankSheet, sheet->FPart);
    // For a new sheet the code name equals the sheet name, both in FCodeName and in the part.
    ChildElement(sheet->FDocument.documentElement(), QStringLiteral("sheetPr"))
            .setAttribute(QStringLiteral("codeName"), name);
    // The part and its content type are stored at once, so the next AddSheet sees this part number
    // as taken.
    FPackage.SetPart(sheet->FPart, sheet->FDocument.xml().toUtf8());
    FPackage.SetContentType(sheet->FPart, WorksheetContentType);
    FSheets.push_back(std::move(sheet));
    return *FSheets.back();
}

void TWorkbookFile::Save(const QString &fileName)
{
    for (const auto &sheet : FSheets) {
        // Renames are written into the sheet entries before the workbook document itself is
        // stored, so they are part of it.
        if (sheet->FRenamed) {
            sheet->FEntry.setAttribute(QStringLiteral("name"), sheet->FName);
            sheet->FRenamed = false;
            FWorkbookChanged = true;
        }
        if (!sheet->FChanged.empty()) {
            sheet->ApplyChanges();
            SetPartDocument(sheet->FPart, sheet->FDocument);
        }
    }
    // Only documents that changed replace their parts; the flags are cleared only after the parts
    // are set and before the package is written.
    if (FWorkbookChanged)
        SetPartDocument(FWorkbookPart, FWorkbook);
    if (FRelationshipsChanged)
        SetPartDocument(RelationshipsPartName(FWorkbookPart), FRelationships);
    FWorkbookChanged = false;
    FRelationshipsChanged = false;
    FPackage.Save(fileName);
}
