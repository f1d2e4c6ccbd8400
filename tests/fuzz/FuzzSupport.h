#pragma once

#include "updater/server/NServerIntf.h"
#include "updater/server/NServerMain.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

// What the fuzz targets share. Each target defines LLVMFuzzerTestOneInput; libFuzzer drives it in
// the clang build, and ReplayMain.cpp feeds it every file of a corpus in the ordinary build.
// Single-threaded: everything here runs on the thread that calls LLVMFuzzerTestOneInput.

// Once per process: a private home (registry, XDG folders, temporary folder) that the process
// removes on exit, dialogs answered unattended into a log, and a Qt application on the offscreen
// platform. Further calls do nothing.
void FuzzInitialize();

// The folder of FuzzInitialize's private home.
QString FuzzHome();

// The input as UTF-8 text (invalid sequences become replacement characters).
QString FuzzText(const uint8_t *AData, size_t ASize);

// An input holding several server replies: they are separated by form feeds.
QStringList FuzzReplies(const uint8_t *AData, size_t ASize);

// A transport that answers each request with the next of its replies; once they are used up it
// answers FallbackGetFile to a file request and a plain server error to anything else, so every
// run ends however the engine loops. Background jobs fail at once.
class TReplayConnection : public TInterfacedObject<INServerConnection>
{
public:
    QStringList Replies;
    QString FallbackGetFile;
    int RequestCount = 0;

    QString GetConnectionMode() override { return QStringLiteral("FUZZ"); }
    void Connect(const QString &, bool) override {}
    void Disconnect() override {}
    void SetSessionID(int64_t) override {}
    void BeforeLogout() override {}
    QString ProcessJob(const QString &ATask, bool ACompress) override;
    int StartJob(const QString &ATask) override;
    bool CancelJob(int) override { return false; }
    // A reply that starts a background job ends it at the first poll.
    Variant GetJobStatus(int) override;
    QString FetchJob(int) override { return QString(); }
    Variant GetMetadata(const QString &) override { return Variant(); }
};

// The process's session over one TReplayConnection, made current for the lifetime of the process.
TReplayConnection &FuzzConnection();
