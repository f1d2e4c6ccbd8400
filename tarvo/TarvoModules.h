#pragma once

#include "outside/framework/ClientObject.h"

#include <QString>

// The module objects the plug-in serves. Each creates its form in InternalInit, hands it to
// set_Form and initialises it with itself.

// Incoming and outgoing document lists (document classes 26001 and 26002).
class TImportDocModule : public TClientObject
{
public:
    QString ClassName() const override { return QStringLiteral("TImportDocModule"); }

protected:
    void InternalInit() override;
};

class TExportDocModule : public TClientObject
{
public:
    QString ClassName() const override { return QStringLiteral("TExportDocModule"); }

protected:
    void InternalInit() override;
};

// One incoming or outgoing exchange document.
class TImportDocDocument : public TStdDocument
{
public:
    QString ClassName() const override { return QStringLiteral("TImportDocDocument"); }

protected:
    void InternalInit() override;
};

class TExportDocDocument : public TStdDocument
{
public:
    QString ClassName() const override { return QStringLiteral("TExportDocDocument"); }

protected:
    void InternalInit() override;
};

// The list of exchange document types, and the same list as a reference to choose from.
class TTarvoDocTypeListModule : public TClientObject
{
public:
    QString ClassName() const override { return QStringLiteral("TTarvoDocTypeListModule"); }

protected:
    void InternalInit() override;
};

class TTarvoDocTypeListReference : public TStdReferenceObject
{
public:
    QString ClassName() const override { return QStringLiteral("TTarvoDocTypeListReference"); }

protected:
    void InternalInit() override;
};

// The about box of the client's library, and the plug-in's own with its version line.
class TAboutFormModule : public TClientObject
{
public:
    QString ClassName() const override { return QStringLiteral("TAboutFormModule"); }

protected:
    void InternalInit() override;
};

class TTarvoAboutFormModule : public TClientObject
{
public:
    QString ClassName() const override { return QStringLiteral("TTarvoAboutFormModule"); }

protected:
    void InternalInit() override;
};
