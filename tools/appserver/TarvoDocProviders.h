#pragma once

#include "tools/appserver/Providers.h"
#include "tools/appserver/TarvoProviders.h"

#include <memory>

// The providers behind the plug-in's exchange document forms, over an in-memory store of
// exchange documents (two linked sample documents to start with: 5001, incoming, and 5002,
// outgoing, each with one file):
// - DATASETFETCH of "ORG": the organisations (ID, CAPTION) a document names;
// - DATASETFETCH of "TARVOLINKDOC" with the parameter MASTER_ID: the documents linked to that
//   document (DOCUMENTCLASS_ID, DOC_NUMBER, DOC_DATE, DISPSTATUS_ID, DOCUMENT_ID, INSTANCE_LINK,
//   DESCRIPTION), taken from the linked documents themselves;
// - the document processor "TARVOEXPORTDOC":
//     action="get" ID=…            → the stored document element (header attributes, DOCBODY,
//                                    and TARVOLINKDOC only when the document has links);
//     action="save" + <DOCUMENT>   → stores it: a new ID (and DOCUMENT_ID) for a document
//                                    without one, VERSION one up, DISPSTATUS_ID 1 when unset, the
//                                    body rows' TARVODOC_ID set to the ID, the links from its
//                                    TARVOLINKDOC/TARVOLINKDOC SLAVE_ID children; answers ID,
//                                    VERSION;
//     action="gen_number" DOCUMENTCLASS_ID=… → DOC_NUMBER "ВХ-n" (26001) or "ИСХ-n" (26002);
// - TARVO_IMPORT_ACTION action="get_version": recognises an exchange file sent packed (gzip,
//   Base64) in TEXT_CONTENT. An exchange file starts with the line "FK|version|marker|budget",
//   its line 1 is "GUID|guid". The reply carries VERSION, BUDGET_ID, GUID, MARKER_NAME,
//   ERROR_FLAG="0" and, for a main document type, APP_CONNECT with the rules that find its
//   attachments (the script's <APP_CONNECT MARKER="…"> with its APP children when it has one for
//   the marker, else: attachments of the markers PRIL and SCAN whose line 4 field 1 equals the
//   main file's line 1 field 1). Anything else answers ERROR_FLAG="1" and ERROR_TEXT. Other
//   actions go to the TARVO_IMPORT_ACTION handler before it;
// - TARVO_PROCESS_ACTION action="load_file" BODY_ID=… (run as a job by the client): the stored
//   file of that body row, FILE_NAME and FILE_DATA (gzip, Base64, CDATA).
//
// Every request of these providers is appended to the log file of the TARVO providers (its XML
// text and a line feed), so a test reads one log for everything the plug-in asked. Thread-safe.
class TTarvoDocProviders
{
public:
    // Raises Exception for a script that cannot be read or is not XML.
    explicit TTarvoDocProviders(const TTarvoProviderConfig &AConfig);
    ~TTarvoDocProviders();

    // A DATASETFETCH handler that serves ORG and TARVOLINKDOC and hands every other provider to
    // AOther.
    TProviderHandler DataSetFetch(TProviderHandler AOther);
    // A TARVO_IMPORT_ACTION handler that serves get_version and hands every other action to
    // AOther.
    TProviderHandler ImportAction(TProviderHandler AOther);
    // The document processor TARVOEXPORTDOC.
    TProviderHandler DocumentProcessor();
    // TARVO_PROCESS_ACTION.
    TProviderHandler ProcessAction();

private:
    struct TState;
    template<class Mine, class Answer>
    TProviderHandler Serve(Mine AMine, Answer AAnswer, TProviderHandler AOther);
    std::shared_ptr<TState> FState;
};
