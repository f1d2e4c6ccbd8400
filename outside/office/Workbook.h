#pragma once

#include "outside/office/Package.h"

#include "platform/core/Variant.h"
#include "platform/xml/XMLDom.h"

#include <QString>

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// A spreadsheet file as the stand-in of the spreadsheet application understands it: the
// workbook's sheet list, each sheet's name, code name and cell values (numbers, texts from the
// shared-string table or inline, booleans, empty). Everything else of the file (styles, formulas
// of cells nobody wrote, drawings, the shared-string part itself, parts it does not know) is kept
// as it was read; a cell written gets its new value and keeps its style.

// A cell's position, 1-based as the application counts rows and columns.
using TCellPos = std::pair<int, int>; // row, column

// A rectangle of cells, 1-based and inclusive.
struct TCellArea
{
    int Top = 1;
    int Left = 1;
    int Bottom = 1;
    int Right = 1;
    int Rows() const { return Bottom - Top + 1; }
    int Columns() const { return Right - Left + 1; }
};

inline constexpr int MaxRows = 1048576;
inline constexpr int MaxColumns = 16384;

// "A1", "$B$7", "AA10" → position; false for anything else or a position outside the sheet.
bool ParseCellName(const QString &name, TCellPos &pos);
// "A1:C3" or a single cell → area (corners in any order); false for anything else.
bool ParseAreaName(const QString &name, TCellArea &area);
QString ColumnName(int column);
// "$A$1" or "$A$1:$C$3", as the application writes addresses.
QString AreaAddress(const TCellArea &area);

class TWorksheetData
{
public:
    const QString &Name() const { return FName; }
    void SetName(const QString &name);
    // Empty when the sheet carries none.
    const QString &CodeName() const { return FCodeName; }

    // Empty (Unassigned), a double, a text or a boolean.
    Variant Cell(const TCellPos &pos) const;
    // Numbers of any kind and dates become doubles, Empty and Null clear the cell, booleans and
    // texts stay as they are; any other kind raises EVariantTypeCastError.
    void SetCell(const TCellPos &pos, const Variant &value);
    // The values that are not empty, by position.
    const std::map<TCellPos, Variant> &Values() const { return FValues; }
    // The smallest area holding every value ("A1" for an empty sheet).
    TCellArea UsedArea() const;
    void ClearCells();

private:
    friend class TWorkbookFile;

    void Parse(const QStringList &sharedStrings);
    void ApplyChanges();
    IXMLDOMElement CellElement(const TCellPos &pos);

    QString FPart;
    QString FName;
    QString FCodeName;
    IXMLDOMElement FEntry; // the <sheet> element of the workbook part
    IXMLDOMDocument FDocument;
    std::map<TCellPos, Variant> FValues;
    std::map<TCellPos, IXMLDOMElement> FCellElements;
    std::map<int, IXMLDOMElement> FRowElements;
    std::set<TCellPos> FChanged;
    bool FRenamed = false;
};

class TWorkbookFile
{
public:
    // Raises EOfficeFileError for a file that is not a spreadsheet package.
    static std::unique_ptr<TWorkbookFile> Load(const QString &fileName);
    // A new workbook with one empty sheet "Sheet1".
    static std::unique_ptr<TWorkbookFile> CreateBlank();

    // A template (".xltx"): a workbook made from it is saved as an ordinary workbook.
    bool IsTemplate() const;
    void MakeWorkbook();

    int SheetCount() const { return int(FSheets.size()); }
    // 0-based.
    TWorksheetData &Sheet(int index) { return *FSheets.at(size_t(index)); }
    // By name ignoring case; nullptr when there is none.
    TWorksheetData *FindSheet(const QString &name);
    // A new empty sheet at the end (its code name the name).
    TWorksheetData &AddSheet(const QString &name);

    // Writes the package with the changes of the sheets (the target may be the file read).
    void Save(const QString &fileName);

private:
    TWorkbookFile() = default;
    void Read();
    IXMLDOMDocument PartDocument(const QString &name) const;
    void SetPartDocument(const QString &name, const IXMLDOMDocument &document);

    TOfficePackage FPackage;
    QString FWorkbookPart;
    IXMLDOMDocument FWorkbook;
    IXMLDOMDocument FRelationships; // of the workbook part
    bool FWorkbookChanged = false;
    bool FRelationshipsChanged = false;
    std::vector<std::unique_ptr<TWorksheetData>> FSheets;
};
