#pragma once

#include "outside/framework/FrameworkExport.h"
#include "outside/framework/NDataStore.h"
#include "outside/framework/Navarch_TLB.h"
#include "outside/framework/Tolvex.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>

// The client's system data module and its cached reference modules. Main thread only.

// Document classes and document statuses of the client. The client fills them from its
// configuration (a document class names the module class that opens its documents); plug-ins
// read them.
class FRAMEWORK_EXPORT TSysDM
{
public:
    TSysDM();

    // ID, CAPTION, CLSID (the document module's class identifier in registry form).
    TNDataStore DocumentClasses{QStringLiteral("DOCUMENTCLASS")};
    // DOCUMENTCLASS_ID, DISPSTATUS_ID, CAPTION.
    TNDataStore Statuses{QStringLiteral("DISPSTATUS")};

    void RegisterDocumentClass(int64_t AID, const QString &ACaption, const GUID &AClsid);
    void RegisterStatus(int64_t ADocumentClassID, int64_t AStatusID, const QString &ACaption);
    // The status lookup: AKeyFields names the key ("DOCUMENTCLASS_ID;DISPSTATUS_ID"), AValues its
    // values as texts. True with the status caption when a status matches.
    bool LocateStatus(const QString &AKeyFields,
                      const QStringList &AValues,
                      QString &ACaption) const;
    // The caption of a document class, empty when unknown.
    QString DocumentClassCaption(int64_t AID) const;
    // The module class that opens documents of the class; raises Exception for an unknown class.
    GUID DocumentClassClsid(int64_t AID) const;
};

FRAMEWORK_EXPORT TSysDM &SysDM();

// Opens a document of a document class: creates the class's document module object (through
// the registry), initialises it with AParams, hands it the document (AInstanceLink: the
// document's identifier, empty for a new one) and shows its form. The object lives while its
// form is open. Raises Exception when the class is unknown or the object fails (with its text).
FRAMEWORK_EXPORT void DocShow(const QString &AInstanceLink,
                              int64_t ADocumentClassID,
                              const QString &AParams);

// Completes a server job the client started for a form: an error is shown in the error box; a
// result carrying a file (root attribute FILE_NAME and the file as binary payload FILE_DATA) is
// saved in the temporary folder and opened; the kernel's sinks are told NOTIFY_JOB_FINISHED.
FRAMEWORK_EXPORT void JobFinEvent(IExecXMLResult *AResult);

// A reference data module whose stores are fetched once and then shared: DoOpen opens (fetches)
// every store that is not active yet, so a second DoOpen asks the server nothing.
class FRAMEWORK_EXPORT TStdCachedDM
{
public:
    TStdCachedDM();
    virtual ~TStdCachedDM();
    TStdCachedDM(const TStdCachedDM &) = delete;
    TStdCachedDM &operator=(const TStdCachedDM &) = delete;

    // Adds a store owned by the module.
    TNDataStore &AddStore(const QString &AName);
    // nullptr when the module has no such store.
    TNDataStore *FindStore(const QString &AName) const;
    virtual void DoOpen();

private:
    std::map<QString, std::unique_ptr<TNDataStore>> FStores;
};
