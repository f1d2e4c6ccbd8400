#pragma once

#include "outside/framework/ClientObject.h"

// The processor of incoming exchange documents: for each chosen document it asks the server to
// prepare the import, then runs the import tasks the server handed back one at a time, under a
// modal progress window. The server does the work; the processor carries the error state from
// task to task and marks a document whose final task failed. No state survives a call.
class TTarvoImportStatusProcess : public TClientProcessorObject
{
public:
    QString ClassName() const override { return QStringLiteral("TTarvoImportStatusProcess"); }

    // AInput1: the document identifiers (an array or one value); the other inputs are not read.
    // AOutText: the XML text of the last request built (or of the last prepare reply when no task
    // ran; empty when there was no document); AOutFlag: true. A failing prepare request ends the
    // call with its failure code.
    HRESULT Process(const Variant &AInput1,
                    const Variant &AInput2,
                    const Variant &AInput3,
                    QString &AOutText,
                    bool &AOutFlag) override;

private:
    void InternalProcess(const Variant &AIDs, QString &AOutText, bool &AOutFlag);
};
