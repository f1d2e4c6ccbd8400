// The stand-in of the spreadsheet application: the automation objects Application, Workbooks,
// Workbook, Worksheets, Worksheet and Range over real workbook files, and its macro runner.
#include "outside/office/Excel.h"

#include "platform/com/ComActivation.h"
#include "platform/com/ComServer.h"

#include <QDir>
#include <QFileInfo>

#include <iterator>

namespace {

// Class identifier under which the application class is added to the module and under which each
// new application registers itself as the running object.
const CLSID CLSID_ExcelApplication = MakeGUID("{5E1A0C01-7B2D-4C61-9F0A-51DE0FF1CE01}");
const GUID LIBID_Excel = MakeGUID("{5E1A0C00-7B2D-4C61-9F0A-51DE0FF1CE01}");

const TypeInfoDesc Types[] = {
        {TKIND_COCLASS, u"Application", CLSID_ExcelApplication, u"Spreadsheet application"},
};

// The type library describes the single coclass at version 1.0; its count comes from
// std::size(Types), so adding an entry to Types keeps the count right.
const TypeLibDesc Library = {sizeof(TypeLibDesc),
                             u"Excel",
                             LIBID_Excel,
                             1,
                             0,
                             u"Spreadsheet application (stand-in)",
                             static_cast<uint32_t>(std::size(Types)),
                             Types};

// A function-local static builds the module on first call; every automation object holds a
// reference to it, and ServingModule returns the same object.
TComServerModule &Module()
{
    static TComServerModule module(Library);
    return module;
}

// Raised whenever an object is used after its application quit or after its workbook was closed.
const QString Disconnected = QStringLiteral(
        "The object invoked has disconnected from its clients.");

// Case-insensitive test of the suffix: "Report.XLTX" gives "xltx" and is a template, while a name
// without a dot has an empty suffix and is not. Open uses it to turn templates into new workbooks.
bool IsTemplateName(const QString &AFileName)
{
    const QString suffix = QFileInfo(AFileName).suffix().toLower();
    return suffix == u"xlt" || suffix == u"xltx" || suffix == u"xltm";
}

// What the automation objects of one instance hold: the instance's state and the module.
class TExcelObject : public TOfficeObject
{
protected:
    // The class name gets the "Excel." prefix, and the module reference is held for as long as the
    // object lives.
    TExcelObject(const QString &AClass, std::shared_ptr<TExcelState> AState)
        : TOfficeObject(QStringLiteral("Excel.") + AClass, AState)
        , FState(std::move(AState))
        , FReference(Module())
    {}

    // Every property and method of the derived objects runs this first, directly or through their
    // own Check, so after Quit any use raises Disconnected.
    void CheckRunning() const
    {
        if (FState->Quitted)
            RaiseOfficeError(Disconnected);
    }

    // Shared by every object created from one application, so a Close or Quit through one object
    // is seen by all the others.
    std::shared_ptr<TExcelState> FState;

private:
    TComModuleReference FReference;
};

class TRange;

// A rectangle of one sheet; Rows and Columns give the same rectangle counted by rows or columns.
class TRange final : public TExcelObject
{
public:
    // Only changes what Count reports; the rectangle is the same in all three modes.
    enum TCountBy { cbCells, cbRows, cbColumns };

    // FSheet points into FBook's file, and the shared FBook keeps that file alive; Check tests the
    // book's Closed flag before the sheet is used.
    TRange(std::shared_ptr<TExcelState> AState,
           std::shared_ptr<TExcelBook> ABook,
           TWorksheetData *ASheet,
           const TCellArea &AArea,
           TCountBy ACountBy = cbCells)
        : TExcelObject(QStringLiteral("Range"), std::move(AState))
        , FBook(std::move(ABook))
        , FSheet(ASheet)
        , FArea(AArea)
        , FCountBy(ACountBy)
    {
        // Value and Value2 read and write in the same way.
        Property(
                QStringLiteral("Value"),
                [this] { return GetValue(); },
                [this](const Variant &v) { PutValue(v); });
        Property(
                QStringLiteral("Value2"),
                [this] { return GetValue(); },
                [this](const Variant &v) { PutValue(v); });
        // Text converts only the top-left cell to a string, whatever the size of the rectangle.
        Property(QStringLiteral("Text"), [this] {
            return Variant(VarToStr(Check().Cell({FArea.Top, FArea.Left})));
        });
        Property(QStringLiteral("Address"), [this] {
            Check();
            return Variant(AreaAddress(FArea));
        });
        // Row and Column skip Check, so they still answer after the workbook is closed or the
        // application has quit.
        Property(QStringLiteral("Row"), [this] { return Variant(FArea.Top); });
        Property(QStringLiteral("Column"), [this] { return Variant(FArea.Left); });
        // The cell count is built as qint64, so the product of rows and columns is not formed in
        // int.
        Property(QStringLiteral("Count"), [this] {
            switch (FCountBy) {
            case cbRows:
                return Variant(FArea.Rows());
            case cbColumns:
                return Variant(FArea.Columns());
            default:
                return Variant(qint64(FArea.Rows()) * FArea.Columns());
            }
        });
        // Rows and Columns return a new range over the same rectangle that differs only in how
        // Count counts.
        Property(QStringLiteral("Rows"), [this] { return Derived(FArea, cbRows); });
        Property(QStringLiteral("Columns"), [this] { return Derived(FArea, cbColumns); });
        // Indices are 1-based and relative to the range's top-left cell: in a range starting at
        // C5, Item(2, 3) gives row 5+2-1=6 and column 3+3-1=5, that is E6. An omitted column means
        // 1. Indices may point outside the range as long as the cell stays on the sheet.
        const auto item = [this](const std::vector<Variant> &args) {
            Check();
            const int row = args[0].AsInteger();
            const int column = IsEmptyParam(args[1]) ? 1 : args[1].AsInteger();
            const TCellPos pos{FArea.Top + row - 1, FArea.Left + column - 1};
            if (pos.first < 1 || pos.first > MaxRows || pos.second < 1 || pos.second > MaxColumns)
                RaiseOfficeError(QStringLiteral("Application-defined or object-defined error"));
            return Derived({pos.first, pos.second, pos.first, pos.second}, cbCells);
        };
        Method(QStringLiteral("Item"),
               item,
               {QStringLiteral("RowIndex"), QStringLiteral("ColumnIndex")},
               1);
        Method(QStringLiteral("Cells"),
               item,
               {QStringLiteral("RowIndex"), QStringLiteral("ColumnIndex")},
               1);
        // Writes an empty value into every cell through PutValue, so the workbook is also marked
        // unsaved.
        Method(QStringLiteral("ClearContents"), [this](const std::vector<Variant> &) {
            PutValue(Variant());
            return Variant(true);
        });
        // Value is the default member, so using the range as a value reads or writes its cells.
        Default(QStringLiteral("Value"));
    }

    std::shared_ptr<TExcelBook> Book() const { return FBook; }
    TWorksheetData *Sheet() const { return FSheet; }
    const TCellArea &Area() const { return FArea; }

protected:
    // The dollar signs of the absolute address are stripped for the log name.
    QString LogName() const override
    {
        return QStringLiteral("Excel.Range(%1!%2)")
                .arg(FSheet->Name(), AreaAddress(FArea).remove(u'$'));
    }

private:
    // Tests that the application is running before it tests the workbook, then returns the sheet
    // the range lives on.
    TWorksheetData &Check() const
    {
        CheckRunning();
        if (FBook->Closed)
            RaiseOfficeError(Disconnected);
        return *FSheet;
    }

    // The new range shares this range's state, book and sheet and differs only in area and
    // counting mode.
    Variant Derived(const TCellArea &AArea, TCountBy ACountBy) const
    {
        return Variant(MakeCom<TRange>(FState, FBook, FSheet, AArea, ACountBy).As<IDispatch>());
    }

    // A single cell gives the cell's own value. A larger rectangle gives a 2-D array with 1-based
    // bounds in [row, column] order, so B2:C4 gives bounds 1..3 by 1..2.
    Variant GetValue() const
    {
        const TWorksheetData &sheet = Check();
        if (FArea.Rows() == 1 && FArea.Columns() == 1)
            return sheet.Cell({FArea.Top, FArea.Left});
        Variant values = VarArrayCreate({1, FArea.Rows(), 1, FArea.Columns()}, varVariant);
        for (int r = 0; r < FArea.Rows(); ++r) {
            for (int c = 0; c < FArea.Columns(); ++c)
                values.PutElement({r + 1, c + 1}, sheet.Cell({FArea.Top + r, FArea.Left + c}));
        }
        return values;
    }

    // An array fills the rectangle from its first element (cells past the array's end are
    // cleared, elements past the rectangle's end are not written); a one-dimensional array
    // fills each row; a single value fills every cell.
    void PutValue(const Variant &AValue)
    {
        TWorksheetData &sheet = Check();
        // A value that takes neither the 1-D nor the 2-D branch is written unchanged to every
        // cell.
        const int dims = VarArrayDimCount(AValue);
        if (dims > 2)
            RaiseOfficeError(QStringLiteral("Type mismatch"));
        for (int r = 0; r < FArea.Rows(); ++r) {
            for (int c = 0; c < FArea.Columns(); ++c) {
                Variant value = AValue;
                if (dims == 1) {
                    // A 1-D array is indexed by column only, so each row gets the same values:
                    // writing {10, 20} to A1:C2 puts 10, 20 and empty in both rows.
                    const int index = VarArrayLowBound(AValue, 1) + c;
                    value = index <= VarArrayHighBound(AValue, 1) ? AValue.GetElement(index)
                                                                  : Variant();
                } else if (dims == 2) {
                    // Offsets start from each dimension's low bound, so arrays based at 0 and at 1
                    // both land at the top-left cell.
                    const int row = VarArrayLowBound(AValue, 1) + r;
                    const int column = VarArrayLowBound(AValue, 2) + c;
                    value = row <= VarArrayHighBound(AValue, 1)
                                            && column <= VarArrayHighBound(AValue, 2)
                                    ? AValue.GetElement({row, column})
                                    : Variant();
                }
                // A conversion failure for one cell becomes "Type mismatch"; cells written before
                // that failure keep their new values.
                try {
                    sheet.SetCell({FArea.Top + r, FArea.Left + c}, value);
                } catch (const EVariantError &) {
                    RaiseOfficeError(QStringLiteral("Type mismatch"));
                }
            }
        }
        FBook->Saved = false;
    }

    std::shared_ptr<TExcelBook> FBook;
    TWorksheetData *FSheet;
    TCellArea FArea;
    TCountBy FCountBy;
};

class TWorkbook;

class TWorksheet final : public TExcelObject
{
public:
    // One sheet of one workbook, reached through the sheet pointer while the shared book keeps the
    // file alive.
    TWorksheet(std::shared_ptr<TExcelState> AState,
               std::shared_ptr<TExcelBook> ABook,
               TWorksheetData *ASheet)
        : TExcelObject(QStringLiteral("Worksheet"), std::move(AState))
        , FBook(std::move(ABook))
        , FSheet(ASheet)
    {
        Property(
                QStringLiteral("Name"),
                [this] { return Variant(Check().Name()); },
                [this](const Variant &v) {
                    // Blank names and names held by another sheet are rejected, but renaming a
                    // sheet to its own current name passes because the found sheet is this one.
                    const QString name = VarToStr(v);
                    TWorksheetData *other = FBook->File->FindSheet(name);
                    if (name.trimmed().isEmpty() || (other && other != &Check()))
                        RaiseOfficeError(
                                QStringLiteral("That name is already taken. Try a different one."));
                    Check().SetName(name);
                    FBook->Saved = false;
                });
        Property(QStringLiteral("CodeName"), [this] { return Variant(Check().CodeName()); });
        // The 1-based position is found by comparing sheet addresses in file order, and 0 is
        // returned if the sheet is not found.
        Property(QStringLiteral("Index"), [this] {
            Check();
            for (int i = 0; i < FBook->File->SheetCount(); ++i) {
                if (&FBook->File->Sheet(i) == FSheet)
                    return Variant(i + 1);
            }
            return Variant(0);
        });
        Property(QStringLiteral("UsedRange"), [this] { return RangeOf(Check().UsedArea()); });
        // With no row argument this returns the whole sheet. Unlike Range.Item, the indices here
        // are absolute and must lie on the sheet.
        Method(
                QStringLiteral("Cells"),
                [this](const std::vector<Variant> &args) {
                    Check();
                    if (IsEmptyParam(args[0]))
                        return RangeOf({1, 1, MaxRows, MaxColumns});
                    const int row = args[0].AsInteger();
                    const int column = IsEmptyParam(args[1]) ? 1 : args[1].AsInteger();
                    if (row < 1 || row > MaxRows || column < 1 || column > MaxColumns)
                        RaiseOfficeError(
                                QStringLiteral("Application-defined or object-defined error"));
                    return RangeOf({row, column, row, column});
                },
                {QStringLiteral("RowIndex"), QStringLiteral("ColumnIndex")},
                2);
        // With two arguments the result is their bounding rectangle: Range("B3", "D1") covers rows
        // 1..3 and columns 2..4, that is B1:D3.
        Method(
                QStringLiteral("Range"),
                [this](const std::vector<Variant> &args) {
                    Check();
                    const TCellArea first = AreaOf(args[0]);
                    if (IsEmptyParam(args[1]))
                        return RangeOf(first);
                    const TCellArea second = AreaOf(args[1]);
                    return RangeOf({std::min(first.Top, second.Top),
                                    std::min(first.Left, second.Left),
                                    std::max(first.Bottom, second.Bottom),
                                    std::max(first.Right, second.Right)});
                },
                {QStringLiteral("Cell1"), QStringLiteral("Cell2")},
                1);
    }

protected:
    QString LogName() const override
    {
        return QStringLiteral("Excel.Worksheet(%1)").arg(FSheet->Name());
    }

private:
    TWorksheetData &Check() const
    {
        CheckRunning();
        if (FBook->Closed)
            RaiseOfficeError(Disconnected);
        return *FSheet;
    }

    Variant RangeOf(const TCellArea &AArea) const
    {
        return Variant(MakeCom<TRange>(FState, FBook, FSheet, AArea).As<IDispatch>());
    }

    // A cell name, an area name or a range of this sheet.
    TCellArea AreaOf(const Variant &AArg) const
    {
        TCellArea area;
        if (VarIsStr(AArg) && ParseAreaName(AArg.AsString(), area))
            return area;
        if ((AArg.VarType() & varTypeMask) == varDispatch
            || (AArg.VarType() & varTypeMask) == varUnknown) {
            // The dynamic_cast succeeds only for a range object created in this process by this
            // file.
            if (const auto *range = dynamic_cast<TRange *>(AArg.AsUnknown());
                range && range->Sheet() == FSheet)
                return range->Area();
        }
        RaiseOfficeError(QStringLiteral("Method 'Range' of object '_Worksheet' failed"));
    }

    std::shared_ptr<TExcelBook> FBook;
    TWorksheetData *FSheet;
};

class TWorksheets final : public TExcelObject
{
public:
    TWorksheets(std::shared_ptr<TExcelState> AState, std::shared_ptr<TExcelBook> ABook)
        : TExcelObject(QStringLiteral("Worksheets"), std::move(AState))
        , FBook(std::move(ABook))
    {
        Property(QStringLiteral("Count"), [this] {
            Check();
            return Variant(FBook->File->SheetCount());
        });
        Method(QStringLiteral("Item"),
               [this](const std::vector<Variant> &args) {
                   Check();
                   TWorksheetData *sheet = nullptr;
                   // A string looks the sheet up by name; any other value is converted to an
                   // integer and used as a 1-based position.
                   if (VarIsStr(args[0])) {
                       sheet = FBook->File->FindSheet(args[0].AsString());
                   } else {
                       const int index = args[0].AsInteger();
                       if (index >= 1 && index <= FBook->File->SheetCount())
                           sheet = &FBook->File->Sheet(index - 1);
                   }
                   if (!sheet)
                       RaiseOfficeError(QStringLiteral("Subscript out of range"));
                   return Variant(MakeCom<TWorksheet>(FState, FBook, sheet).As<IDispatch>());
               },
               {QStringLiteral("Index")});
        Method(
                QStringLiteral("Add"),
                [this](const std::vector<Variant> &) {
                    Check();
                    // The arguments are ignored. The name starts at Sheet<count+1> and counts up
                    // past names already in use: with three sheets, one of them renamed to Sheet4,
                    // the new sheet becomes Sheet5.
                    int number = FBook->File->SheetCount() + 1;
                    while (FBook->File->FindSheet(QStringLiteral("Sheet%1").arg(number)))
                        ++number;
                    TWorksheetData &sheet = FBook->File->AddSheet(
                            QStringLiteral("Sheet%1").arg(number));
                    FBook->Saved = false;
                    return Variant(MakeCom<TWorksheet>(FState, FBook, &sheet).As<IDispatch>());
                },
                {QStringLiteral("Before"),
                 QStringLiteral("After"),
                 QStringLiteral("Count"),
                 QStringLiteral("Type")},
                4);
        // Item is the default member, so the collection can be indexed directly.
        Default(QStringLiteral("Item"));
    }

protected:
    QString LogName() const override
    {
        return QStringLiteral("Excel.Worksheets(%1)").arg(FBook->Name);
    }

private:
    void Check() const
    {
        CheckRunning();
        if (FBook->Closed)
            RaiseOfficeError(Disconnected);
    }

    std::shared_ptr<TExcelBook> FBook;
};

class TWorkbook final : public TExcelObject
{
public:
    TWorkbook(std::shared_ptr<TExcelState> AState, std::shared_ptr<TExcelBook> ABook)
        : TExcelObject(QStringLiteral("Workbook"), std::move(AState))
        , FBook(std::move(ABook))
    {
        Property(QStringLiteral("Name"), [this] {
            Check();
            return Variant(FBook->Name);
        });
        Property(QStringLiteral("FullName"), [this] {
            Check();
            return Variant(FBook->FullName);
        });
        // A workbook that never had a file reports an empty path.
        Property(QStringLiteral("Path"), [this] {
            Check();
            return Variant(FBook->HasFile ? QFileInfo(FBook->FullName).absolutePath() : QString());
        });
        // Writing Saved only sets the flag; nothing is written to disk.
        Property(
                QStringLiteral("Saved"),
                [this] {
                    Check();
                    return Variant(FBook->Saved);
                },
                [this](const Variant &v) {
                    Check();
                    FBook->Saved = v.AsBoolean();
                });
        // Worksheets and Sheets both create a new collection object on each read.
        const auto sheets = [this] {
            Check();
            return Variant(MakeCom<TWorksheets>(FState, FBook).As<IDispatch>());
        };
        Property(QStringLiteral("Worksheets"), sheets);
        Property(QStringLiteral("Sheets"), sheets);
        // The active sheet is always the first sheet of the file.
        Property(QStringLiteral("ActiveSheet"), [this] {
            Check();
            return Variant(
                    MakeCom<TWorksheet>(FState, FBook, &FBook->File->Sheet(0)).As<IDispatch>());
        });
        // Saving a workbook that has no file raises. Otherwise it goes through Save with AAs set,
        // so the same-path check and the identity update both apply.
        Method(QStringLiteral("Save"), [this](const std::vector<Variant> &) {
            Check();
            if (!FBook->HasFile)
                RaiseOfficeError(
                        QStringLiteral("The workbook %1 has not been saved yet.").arg(FBook->Name));
            FState->Save(*FBook, FBook->FullName, true);
            return Variant();
        });
        // Only Filename is used; the other named parameters are accepted and ignored.
        Method(
                QStringLiteral("SaveAs"),
                [this](const std::vector<Variant> &args) {
                    Check();
                    FState->Save(*FBook, VarToStr(args[0]), true);
                    return Variant();
                },
                {QStringLiteral("Filename"),
                 QStringLiteral("FileFormat"),
                 QStringLiteral("Password"),
                 QStringLiteral("WriteResPassword"),
                 QStringLiteral("ReadOnlyRecommended"),
                 QStringLiteral("CreateBackup"),
                 QStringLiteral("AccessMode"),
                 QStringLiteral("ConflictResolution"),
                 QStringLiteral("AddToMru"),
                 QStringLiteral("TextCodepage"),
                 QStringLiteral("TextVisualLayout"),
                 QStringLiteral("Local")},
                12);
        // With AAs false, the file is written but Name, FullName, HasFile and Saved stay as they
        // were, and no check against other open workbooks is made.
        Method(
                QStringLiteral("SaveCopyAs"),
                [this](const std::vector<Variant> &args) {
                    Check();
                    FState->Save(*FBook, VarToStr(args[0]), false);
                    return Variant();
                },
                {QStringLiteral("Filename")},
                1);
        Method(
                QStringLiteral("Close"),
                [this](const std::vector<Variant> &args) {
                    Check();
                    // SaveChanges defaults to false. When it is true, the target is Filename or
                    // else FullName, and a workbook with no file and no Filename raises before it
                    // is closed, so it stays open.
                    if (ArgOr(args[0], false).AsBoolean()) {
                        const QString target = ArgOr(args[1], FBook->FullName).AsString();
                        if (!FBook->HasFile && IsEmptyParam(args[1]))
                            RaiseOfficeError(
                                    QStringLiteral("The workbook %1 has not been saved yet.")
                                            .arg(FBook->Name));
                        FState->Save(*FBook, target, true);
                    }
                    // After Close, the book's Closed flag makes every other object on this
                    // workbook raise Disconnected.
                    FState->Close(FBook);
                    return Variant(true);
                },
                {QStringLiteral("SaveChanges"),
                 QStringLiteral("Filename"),
                 QStringLiteral("RouteWorkbook")},
                3);
    }

protected:
    QString LogName() const override
    {
        return QStringLiteral("Excel.Workbook(%1)").arg(FBook->Name);
    }

private:
    void Check() const
    {
        CheckRunning();
        if (FBook->Closed)
            RaiseOfficeError(Disconnected);
    }

    std::shared_ptr<TExcelBook> FBook;
};

class TWorkbooks final : public TExcelObject
{
public:
    explicit TWorkbooks(std::shared_ptr<TExcelState> AState)
        : TExcelObject(QStringLiteral("Workbooks"), std::move(AState))
    {
        // Only the application's running state is checked here; the collection itself never
        // closes.
        Property(QStringLiteral("Count"), [this] {
            CheckRunning();
            return Variant(int(FState->Books.size()));
        });
        Method(QStringLiteral("Item"),
               [this](const std::vector<Variant> &args) {
                   CheckRunning();
                   std::shared_ptr<TExcelBook> book;
                   // A name is matched case-insensitively through Find; a number is a 1-based
                   // position in the order the books were opened or added.
                   if (VarIsStr(args[0])) {
                       book = FState->Find(args[0].AsString());
                   } else {
                       const int index = args[0].AsInteger();
                       if (index >= 1 && index <= int(FState->Books.size()))
                           book = FState->Books[size_t(index - 1)];
                   }
                   if (!book)
                       RaiseOfficeError(QStringLiteral("Subscript out of range"));
                   return Wrap(book);
               },
               {QStringLiteral("Index")});
        // Only Filename is used; the other parameters are accepted and ignored.
        Method(
                QStringLiteral("Open"),
                [this](const std::vector<Variant> &args) {
                    CheckRunning();
                    return Wrap(FState->Open(VarToStr(args[0])));
                },
                {QStringLiteral("Filename"),
                 QStringLiteral("UpdateLinks"),
                 QStringLiteral("ReadOnly"),
                 QStringLiteral("Format"),
                 QStringLiteral("Password"),
                 QStringLiteral("WriteResPassword"),
                 QStringLiteral("IgnoreReadOnlyRecommended"),
                 QStringLiteral("Origin"),
                 QStringLiteral("Delimiter"),
                 QStringLiteral("Editable"),
                 QStringLiteral("Notify"),
                 QStringLiteral("Converter"),
                 QStringLiteral("AddToMru"),
                 QStringLiteral("Local"),
                 QStringLiteral("CorruptLoad")},
                14);
        Method(
                QStringLiteral("Add"),
                [this](const std::vector<Variant> &args) {
                    CheckRunning();
                    // An omitted template gives a blank workbook.
                    return Wrap(FState->Add(IsEmptyParam(args[0]) ? QString() : VarToStr(args[0])));
                },
                {QStringLiteral("Template")},
                1);
        // Books are closed newest-first until none remain, without saving.
        Method(QStringLiteral("Close"), [this](const std::vector<Variant> &) {
            CheckRunning();
            while (!FState->Books.empty())
                FState->Close(FState->Books.back());
            return Variant();
        });
        Default(QStringLiteral("Item"));
    }

protected:
    QString LogName() const override { return QStringLiteral("Excel.Workbooks"); }

private:
    // Each call creates a new workbook object, so two reads of the same book do not return the
    // same object.
    Variant Wrap(const std::shared_ptr<TExcelBook> &ABook) const
    {
        return Variant(MakeCom<TWorkbook>(FState, ABook).As<IDispatch>());
    }
};

class TExcelApplication final : public TExcelObject
{
public:
    // Each application gets a fresh state, so its workbooks, flags and Quit are separate from any
    // other instance.
    TExcelApplication()
        : TExcelObject(QStringLiteral("Application"), std::make_shared<TExcelState>())
    {
        Property(QStringLiteral("Name"), [] { return Variant(QStringLiteral("Microsoft Excel")); });
        Property(QStringLiteral("Version"), [] { return Variant(QStringLiteral("16.0")); });
        Flag(QStringLiteral("Visible"), &TExcelState::Visible);
        Flag(QStringLiteral("ScreenUpdating"), &TExcelState::ScreenUpdating);
        Flag(QStringLiteral("DisplayAlerts"), &TExcelState::DisplayAlerts);
        Property(QStringLiteral("Workbooks"), [this] {
            CheckRunning();
            return Variant(MakeCom<TWorkbooks>(FState).As<IDispatch>());
        });
        // With no active workbook, the result is a null interface rather than an error.
        Property(QStringLiteral("ActiveWorkbook"), [this] {
            CheckRunning();
            if (!FState->Active)
                return Variant(static_cast<IUnknown *>(nullptr));
            return Variant(MakeCom<TWorkbook>(FState, FState->Active).As<IDispatch>());
        });
        VariadicMethod(QStringLiteral("Run"),
                       [this](const std::vector<Variant> &args) { return Run(args); });
        Method(QStringLiteral("Quit"), [this](const std::vector<Variant> &) {
            Quit();
            return Variant();
        });
    }

    TExcelState &State() { return *FState; }

    // Published as the running instance from its start to its Quit.
    void Publish()
    {
        // The registration cookie is kept so that Quit can revoke the registration.
        ComPtr<IUnknown> self(static_cast<IUnknown *>(this));
        OleCheck(RegisterActiveObject(self.get(), CLSID_ExcelApplication, 0, &FCookie));
    }

protected:
    QString LogName() const override { return QStringLiteral("Excel.Application"); }

private:
    // Binds a boolean field of the shared state, through a pointer to member, as a read/write
    // property that checks the application is running.
    void Flag(const QString &AName, bool TExcelState::*AField)
    {
        Property(
                AName,
                [this, AField] {
                    CheckRunning();
                    return Variant(FState.get()->*AField);
                },
                [this, AField](const Variant &v) {
                    CheckRunning();
                    FState.get()->*AField = v.AsBoolean();
                });
    }

    // "BOOK.XLAM!Macro", "'My Book.xlsx'!Macro" or "Macro" (found in the active workbook).
    Variant Run(const std::vector<Variant> &AArgs)
    {
        CheckRunning();
        // The macro name plus at most 30 macro arguments are accepted.
        if (AArgs.empty() || AArgs.size() > 31)
            RaiseOfficeError(QStringLiteral("Invalid number of arguments for Run"));
        const QString text = VarToStr(AArgs[0]);
        const QString cannotRun = QStringLiteral("Cannot run the macro '%1'. The macro may not be "
                                                 "available in this workbook or all "
                                                 "macros may be disabled.")
                                          .arg(text);
        // The text is split at the last '!', so "'A!B.xlsx'!Macro" gives the book "A!B.xlsx" once
        // the enclosing quotes are stripped. Quotes are stripped only when they stand at both
        // ends.
        const int bang = text.lastIndexOf(u'!');
        QString bookName = bang < 0 ? QString() : text.left(bang);
        if (bookName.size() >= 2 && bookName.startsWith(u'\'') && bookName.endsWith(u'\''))
            bookName = bookName.mid(1, bookName.size() - 2);
        // A name without '!' uses the active workbook, which may be null, and the macro then
        // receives an empty book name. A named workbook that is not open raises.
        std::shared_ptr<TExcelBook> book = bang < 0 ? FState->Active : FState->Find(bookName);
        if (bang >= 0 && !book)
            RaiseOfficeError(cannotRun);
        const QString name = text.mid(bang + 1);
        // The full name is tried first, then the part after the last dot: "Module1.Macro" is
        // looked up as "Macro". For a name without a dot, the second lookup repeats the first.
        TOfficeMacro macro = ExcelMacros().Find(name);
        if (!macro)
            macro = ExcelMacros().Find(name.section(u'.', -1));
        if (!macro)
            RaiseOfficeError(cannotRun);
        const std::vector<Variant> args(AArgs.begin() + 1, AArgs.end());
        // The macro receives this application, the book's name and the arguments after the macro
        // name.
        return macro(this, book ? book->Name : QString(), args);
    }

    void Quit()
    {
        // A second Quit does nothing. The first closes every book newest-first without saving,
        // marks the state quitted and revokes the running-object registration once; std::exchange
        // zeroes the cookie as it is used.
        if (FState->Quitted)
            return;
        while (!FState->Books.empty())
            FState->Close(FState->Books.back());
        FState->Quitted = true;
        if (FCookie != 0)
            RevokeActiveObject(std::exchange(FCookie, 0));
    }

    DWORD FCookie = 0;
};

// Classes are served from the first request on (the module object is built on first use).
TComServerModule &ServingModule()
{
    // The static initialiser runs once: it adds the class factory, which creates and publishes an
    // application on each request, and fills the macro registry.
    static const bool classesAdded = [] {
        Module().AddClass(CLSID_ExcelApplication, [] {
            const ComPtr<TExcelApplication> application = MakeCom<TExcelApplication>();
            application->Publish();
            return application.As<IUnknown>();
        });
        RegisterExcelStandInMacros(ExcelMacros());
        return true;
    }();
    (void)classesAdded;
    return Module();
}

} // namespace

// A new book starts saved and becomes the active one; FullName equals Name until the caller sets a
// real path.
std::shared_ptr<TExcelBook> TExcelState::Adopt(std::unique_ptr<TWorkbookFile> AFile,
                                               const QString &AName)
{
    auto book = std::make_shared<TExcelBook>();
    book->File = std::move(AFile);
    book->Name = AName;
    book->FullName = AName;
    book->Saved = true;
    Books.push_back(book);
    Active = book;
    return book;
}

std::shared_ptr<TExcelBook> TExcelState::Open(const QString &AFileName)
{
    const QString path = OfficeFilePath(AFileName);
    // A template path is handed to Add with the caller's own name and yields a new untitled
    // workbook.
    if (IsTemplateName(path))
        return Add(AFileName);
    // A book already open from the same path is made active and returned instead of being loaded
    // again.
    for (const auto &book : Books) {
        if (book->HasFile && book->FullName == path) {
            Active = book;
            return book;
        }
    }
    const QString name = QFileInfo(path).fileName();
    // A different file with the same file name, compared case-insensitively through Find, is
    // refused.
    if (Find(name))
        RaiseOfficeError(QStringLiteral("A document with the name '%1' is already open. You cannot "
                                        "open two documents with the same name, even if the "
                                        "documents are in different folders.")
                                 .arg(name));
    if (!QFileInfo(path).isFile())
        RaiseOfficeError(QStringLiteral("Sorry, we couldn't find %1. Is it possible it was moved, "
                                        "renamed or deleted?")
                                 .arg(AFileName));
    std::unique_ptr<TWorkbookFile> file;
    // A load failure is reported with the file name and the loader's own message.
    try {
        file = TWorkbookFile::Load(path);
    } catch (const EOfficeFileError &e) {
        RaiseOfficeError(
                QStringLiteral("Excel cannot open the file '%1' because the file format or "
                               "file extension is not valid. %2")
                        .arg(name, e.Message()));
    }
    const auto book = Adopt(std::move(file), name);
    book->FullName = path;
    book->HasFile = true;
    return book;
}

std::shared_ptr<TExcelBook> TExcelState::Add(const QString &ATemplate)
{
    // Blank workbooks are named Book<n> from a counter that advances on each blank workbook.
    if (ATemplate.isEmpty())
        return Adopt(TWorkbookFile::CreateBlank(), QStringLiteral("Book%1").arg(FNextBook++));
    const QString path = OfficeFilePath(ATemplate);
    if (!QFileInfo(path).isFile())
        RaiseOfficeError(QStringLiteral("Sorry, we couldn't find %1. Is it possible it was moved, "
                                        "renamed or deleted?")
                                 .arg(ATemplate));
    std::unique_ptr<TWorkbookFile> file;
    try {
        file = TWorkbookFile::Load(path);
    } catch (const EOfficeFileError &e) {
        RaiseOfficeError(e.Message());
    }
    // A template workbook has no file, so Save raises until SaveAs gives it one.
    file->MakeWorkbook();
    const QString base = QFileInfo(path).completeBaseName();
    // Names count per template base, keyed in lower case: the first "Invoice.xltx" gives Invoice1,
    // and a later "INVOICE.xltx" gives Invoice2.
    return Adopt(std::move(file), base + QString::number(++FTemplateCounts[base.toLower()]));
}

// Returns the first book whose name matches case-insensitively, or null.
std::shared_ptr<TExcelBook> TExcelState::Find(const QString &AName) const
{
    for (const auto &book : Books) {
        if (book->Name.compare(AName, Qt::CaseInsensitive) == 0)
            return book;
    }
    return nullptr;
}

// Nothing is saved here. The active book falls back to the most recently opened book that remains,
// or null.
void TExcelState::Close(const std::shared_ptr<TExcelBook> &ABook)
{
    std::erase(Books, ABook);
    ABook->Closed = true;
    if (Active == ABook)
        Active = Books.empty() ? nullptr : Books.back();
}

// With AAs set, the write is refused when another open book already has this exact path.
void TExcelState::Save(TExcelBook &ABook, const QString &AFileName, bool AAs)
{
    const QString path = OfficeFilePath(AFileName);
    if (AAs) {
        for (const auto &other : Books) {
            if (other.get() != &ABook && other->HasFile && other->FullName == path)
                RaiseOfficeError(QStringLiteral("You can't save the workbook with the same name as "
                                                "another open workbook."));
        }
    }
    try {
        ABook.File->Save(path);
    } catch (const EOfficeFileError &e) {
        RaiseOfficeError(e.Message());
    }
    // The book takes the new path as its identity only after the write succeeded, because a failed
    // write raises first.
    if (AAs) {
        ABook.Name = QFileInfo(path).fileName();
        ABook.FullName = path;
        ABook.HasFile = true;
        ABook.Saved = true;
    }
}

// Only accepts an application object created by this module; any other dispatch raises.
TExcelState &ExcelState(IDispatch *AApplication)
{
    auto *application = dynamic_cast<TExcelApplication *>(AApplication);
    if (!application)
        RaiseOfficeError(QStringLiteral("Not an application object of the spreadsheet"));
    return application->State();
}

// A function-local static registry that the running application searches by macro name.
TOfficeMacros &ExcelMacros()
{
    static TOfficeMacros macros;
    return macros;
}

// Both exports go through ServingModule, so the class and the macros are registered before the
// module or the registry is first used.
QOR_COM_SERVER_EXPORTS(ServingModule())
QOR_OFFICE_MACRO_EXPORT((ServingModule(), ExcelMacros()))
