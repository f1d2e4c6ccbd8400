#pragma once

#include "tools/appserver/Providers.h"

#include <QString>

#include <memory>

// The providers of the document exchange plug-in:
// - the data set provider "TARVO_FK_DOC_TYPE" (DATASETFETCH with that providerName): the exchange
//   document types (ID, VERSION, MARKER, CAPTION, IS_DOC, IS_APP, DOC_TYPE; header RECORD_COUNT);
// - the task provider TARVO_IMPORT_ACTION with the actions "prepare_task", "run_task" and
//   "update_document", answering from a script.
//
// The script is an XML file:
//   <TARVO_SCRIPT>
//     <DOCUMENT ID="101" ERROR_FLAG="0" WARNING_FLAG="1" MARKER_NAME="UPD" VERSION="7">
//       <GROUP><TASK ID="a"/><TASK ID="b" RESULT="error_flag"/></GROUP>
//       <GROUP><TASK ID="c" RESULT="fail"/></GROUP>
//     </DOCUMENT>
//     <DOCUMENT ID="102" PREPARE="fail"/>
//   </TARVO_SCRIPT>
// prepare_task for a document of the script answers its attributes (ERROR_FLAG, WARNING_FLAG,
// MARKER_NAME, VERSION, each only when the script gives it) and, when it has groups, the child
// TASKS: by the binary payload convention (gzip, Base64, CDATA) a document <TASK_LIST> with one
// <TASKS> element per group holding the group's TASK elements (ID and any further attributes of
// the script except RESULT). PREPARE="fail" answers a server error. run_task finds the TASK child
// of the request by its ID and answers ERROR_FLAG="1" for RESULT="error_flag", a server error for
// RESULT="fail", ERROR_FLAG="0" otherwise. update_document answers an empty reply. A document the
// script does not name (and every document without a script) gets MARKER_NAME "UPD", VERSION "1"
// and one group of three tasks.
//
// Every request of these providers (the fetch of TARVO_FK_DOC_TYPE included) is appended, as its
// XML text and a line feed, to the log file when one is given. Thread-safe.
struct TTarvoProviderConfig
{
    QString ScriptFile; // empty: the default script
    QString LogFile;    // empty: no log
};

// Appends a request of the TARVO providers (its XML text and a line feed) to the log file; nothing
// when ALogFile is empty. Callers serialise their calls.
void AppendTarvoLog(const QString &ALogFile, const IXMLDOMElement &ATask);
// The script of the TARVO providers (an empty <TARVO_SCRIPT/> when AFileName is empty). Raises
// Exception for a file that cannot be read or is not XML.
IXMLDOMDocument LoadTarvoScript(const QString &AFileName);

class TTarvoProviders
{
public:
    // Raises Exception for a script that cannot be read or is not XML.
    explicit TTarvoProviders(const TTarvoProviderConfig &AConfig);
    ~TTarvoProviders();

    // The TARVO_IMPORT_ACTION handler.
    TProviderHandler ImportAction();
    // A DATASETFETCH handler that serves TARVO_FK_DOC_TYPE and hands every other provider to
    // AOther.
    TProviderHandler DataSetFetch(TProviderHandler AOther);

private:
    struct TState;
    std::shared_ptr<TState> FState;
};
