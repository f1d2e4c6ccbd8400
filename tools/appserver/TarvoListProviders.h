#pragma once

#include "tools/appserver/Providers.h"

#include <QString>

#include <memory>

// The providers behind the plug-in's document lists and about box:
// - the data set provider "TARVODOC" (DATASETFETCH with that providerName): a dozen sample
//   exchange documents of the classes 26001 (incoming) and 26002 (outgoing) with the fields of
//   the lists (ID, VERSION, BUDGET_ID, DOC_NUMBER, DOC_DATE, CARRY_DATE, DOCUMENTCLASS_ID,
//   DISPSTATUS_ID, DOCUMENT_ID, ORG_ID, MARKER_ID, GUID_FK, OPERTYPE_ID, AMOUNT, FOREIGN_KEY,
//   DESCRIPTION, PARENT_ID, EXTSTATUS_ID, SCHEMA_VERSION) and the header RECORD_COUNT (the rows
//   the filter keeps). Parameters, each ignored when empty: DOCUMENTCLASS_ID_LIST, MARKER_ID_LIST,
//   EXTSTATUS_ID_LIST, DISPSTATUS_ID (identifiers joined by ","); DOC_NUMBER with
//   DOC_NUMBER_STRICT (0 equal to, 1 begins with, 2 ends with, 3 contains; ignoring case);
//   DATE_FROM, DATE_TO (DOC_DATE) and CARRY_FROM, CARRY_TO (CARRY_DATE; a document not processed
//   yet never passes), as "yyyy-MM-dd"; AUTHOR_ID (the author's identifier); BUDGET_ID ("0" is
//   any budget). Any other parameter, a bad number or date, an unknown field: error 3. Rows go in
//   the order of ID, in packets of maxRows continued after the last ID;
// - the task provider TARVODOC with the action "delete" (ID and VERSION of a document): the
//   document is gone for every later fetch; error 3 when it does not exist or its VERSION is not
//   the one given (someone changed it meanwhile);
// - the data set providers "EXTSTATUS" (the external statuses of outgoing documents) and
//   "DOC_AUTHOR" (the authors of documents), both ID and CAPTION;
// - the task providers REP_VERSION and TARVO_VERSION with the action "get": the root attribute
//   VERSION of the report server and of the exchange server part.
//
// Every request of these providers is appended, as its XML text and a line feed, to the log file
// when one is given (the list's parameters are the fetch's paramNames and paramValues). Each
// instance keeps its own documents. Thread-safe.
class TTarvoListProviders
{
public:
    explicit TTarvoListProviders(const QString &ALogFile);
    ~TTarvoListProviders();

    // A DATASETFETCH handler that serves TARVODOC, EXTSTATUS and DOC_AUTHOR and hands every other
    // provider to AOther.
    TProviderHandler DataSetFetch(TProviderHandler AOther);
    // The TARVODOC task handler.
    TProviderHandler DocumentAction();
    TProviderHandler RepVersion();
    TProviderHandler TarvoVersion();

private:
    struct TState;
    std::shared_ptr<TState> FState;
};
