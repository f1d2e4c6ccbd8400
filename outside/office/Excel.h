#pragma once

#include "outside/office/Automation.h"
#include "outside/office/Workbook.h"

#include <QString>

#include <map>
#include <memory>
#include <vector>

// The spreadsheet application's state behind its automation objects, shared with its stand-in
// macros.

struct TExcelBook
{
    std::unique_ptr<TWorkbookFile> File;
    QString Name;
    QString FullName; // the file's absolute path; the name alone until it is saved
    bool HasFile = false;
    bool Saved = true;
    bool Closed = false;
};

class TExcelState : public TOfficeLock
{
public:
    bool Visible = false;
    bool ScreenUpdating = true;
    bool DisplayAlerts = true;
    bool Quitted = false;
    std::vector<std::shared_ptr<TExcelBook>> Books; // in the order they were opened
    std::shared_ptr<TExcelBook> Active;

    // Workbooks.Open: the open one of that path, or the file read (a template gives a new
    // workbook made from it).
    std::shared_ptr<TExcelBook> Open(const QString &AFileName);
    // Workbooks.Add: a blank workbook, or one made from a template file.
    std::shared_ptr<TExcelBook> Add(const QString &ATemplate = {});
    // By name ignoring case; nullptr when none is open.
    std::shared_ptr<TExcelBook> Find(const QString &AName) const;
    void Close(const std::shared_ptr<TExcelBook> &ABook);
    // Writes the workbook to the file; as SaveAs it becomes the workbook's file.
    void Save(TExcelBook &ABook, const QString &AFileName, bool AAs);

private:
    std::shared_ptr<TExcelBook> Adopt(std::unique_ptr<TWorkbookFile> AFile, const QString &AName);
    int FNextBook = 1;
    std::map<QString, int> FTemplateCounts;
};

// The state of an application object of this library; raises for any other object.
TExcelState &ExcelState(IDispatch *AApplication);

// The macro table of the spreadsheet stand-in and its own macros (ExcelMacros.cpp).
TOfficeMacros &ExcelMacros();
void RegisterExcelStandInMacros(TOfficeMacros &AMacros);
