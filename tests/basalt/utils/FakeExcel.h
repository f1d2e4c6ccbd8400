#pragma once

#include "platform/com/Dispatch.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <vector>

// A spreadsheet application for the unit tests of the report runner: an automation object that
// the test publishes as the running "Excel.Application", so that the runner attaches to it. It
// knows the members the runner calls (Visible, ScreenUpdating, Workbooks with Count, Item and
// Open, a workbook's Name and FullName, Run, Quit), records each call, and lets the test decide
// what a macro does. Opening a file whose name contains "missing" fails as Excel does.
class FakeExcel final : public TAutoObject<IDispatch>
{
public:
    FakeExcel();

    // Called on the thread that runs the macro, with Run's arguments (the macro name first).
    std::function<Variant(const std::vector<Variant> &args)> OnRun;

    // The calls so far, one line each ("Run(QorRep.xla!CreateReport|a|b)").
    QStringList Calls() const;
    // A workbook that is open already.
    void AddWorkbook(const QString &fullName);

private:
    void Record(const QString &call);
    Variant OpenWorkbook(const QString &fileName);

    mutable std::mutex FLock;
    QStringList FCalls;
    std::vector<ComPtr<IDispatch>> FWorkbooks;
    ComPtr<IDispatch> FWorkbooksObject;
};

// Registers "Excel.Application" in the test's registry and publishes the object as its running
// instance for the life of the scope.
class FakeExcelScope
{
public:
    FakeExcelScope();
    ~FakeExcelScope();
    FakeExcel &excel() { return *FExcel; }

private:
    ComPtr<FakeExcel> FExcel;
    DWORD FCookie = 0;
};
