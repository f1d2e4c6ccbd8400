#pragma once

#include "basalt/basalt_export.h"

#include "platform/os/SharedMemory.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

// The worker thread of an Office report run, and the named shared-memory block through which the
// run hands its data text to the Office macro. The block is named <prefix>Map#<document name>
// and guarded by the named mutex <prefix>Mutex#<document name>, the document being the one Office
// names for the run (the macro library workbook, or the new Word document); the macro opens both
// by those names. Content: the data text in UTF-16LE and one zero character.
//
// The thread runs its procedure once; an exception that escapes it is shown in a message box
// "Report error" (on the main thread, which the worker waits for) and the thread then marks itself
// terminated. The owner frees the object; freeing waits for a running procedure to end.
class BASALT_EXPORT TKsReportThread : public QThread
{
public:
    using TThreadProc = std::function<void(TKsReportThread *)>;

    // Stores the procedure, the name prefix and the data; starts at once unless ACreateSuspended
    // (Resume starts it then).
    TKsReportThread(bool ACreateSuspended,
                    const QString &AData,
                    const QString &prefix,
                    TThreadProc AThreadProc,
                    QObject *owner = nullptr);
    ~TKsReportThread() override;

    void Resume() { start(); }
    // True once the procedure has ended (or the thread was told to end before it began).
    bool Terminated() const { return FTerminated; }
    void Terminate() { FTerminated = true; }

    // Makes the run's block for the document and fills it with the data under the run's mutex;
    // the block stays until CloseMapFile. An empty prefix or data makes an unnamed block.
    // Raises Exception "Could not create mutex: ...", "Could not close HC handle: ...", "Could not
    // create file-mapping object: ...", "Could not create view of file-mapping object: ...",
    // "Could not unmap view of file-mapping object: ..." with the system's text, and EOSError when
    // waiting for the mutex fails.
    void CreateMapFile(const QString &ADocName);
    // Closes the block under the run's mutex (the same errors).
    void CloseMapFile();

    const QString &Data() const { return FData; }
    const QString &DocumentName() const { return FDocumentName; }
    const QString &MapFileName() const { return FMapFileName; }
    const QString &MutexName() const { return FMutexName; }

protected:
    // Execute.
    void run() override;

private:
    QString FDocumentName;
    SharedMemory FMapFile;
    TThreadProc FThreadProc;
    QString FData;
    QString FMapFileName;
    QString FMutexName;
    QString FPrefix;
    std::atomic<bool> FTerminated = false;
};
