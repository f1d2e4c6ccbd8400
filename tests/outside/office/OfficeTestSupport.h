#pragma once

#include "outside/office/OfficeMacros.h"
#include "tests/support/TestSupport.h"

#include "platform/com/ComActivation.h"
#include "platform/com/DynamicLibrary.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The office stand-ins under test: a temporary home with its own registry, the library
// registered there, COM initialised, the call log in the home.
class OfficeFixture
{
public:
    explicit OfficeFixture(const QString &ALibrary);
    ~OfficeFixture();

    QString File(const QString &AName) const { return FHome.file(AName); }
    QStringList Calls() const;
    void ClearCalls() const;
    // Adds a macro through the library's export.
    void RegisterMacro(const QString &AName,
                       TOfficeMacroProc AProc,
                       void *AContext = nullptr) const;

    HMODULE Library() const { return FLibrary; }

private:
    TestHome FHome;
    ScopedEnv FLog;
    HMODULE FLibrary = nullptr;
};

// Calls by name, raising as the client's automation calls do.
Variant Get(IDispatch *AObject, const QString &AName, const std::vector<Variant> &AArgs = {});
void Put(IDispatch *AObject, const QString &AName, const Variant &AValue);
Variant Call(IDispatch *AObject, const QString &AName, const std::vector<Variant> &AArgs = {});
ComPtr<IDispatch> Object(const Variant &AValue);

// A workbook as the independent reader sees it: {"sheets": [{"name", "codeName", "cells":
// {"A1": value}}]}, values as JSON numbers, texts and booleans.
QJsonObject ReadWithOpenpyxl(const QString &AFileName);
// Runs a Python script with the arguments; its standard output.
QByteArray RunPython(const QString &AScript, const QStringList &AArgs = {});
