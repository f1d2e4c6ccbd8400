#pragma once

#include "platform/core/Unknown.h"
#include "updater/server/NServerIntf.h"

#include <QString>

#include <functional>

class TMemIniFile;

// Builds the transport for a server mode ("HTTP", or anything else for the server-interface
// library) from the ini file object, or from the client parameter list when it is null.
using TNServerConnectionFactory
        = std::function<ComPtr<INServerConnection>(const QString &AMode, TMemIniFile *AIni)>;

// Reconnects after the server ended the session; true when the call may be repeated.
using TConnectionHook = std::function<bool()>;

// What the server access takes from the program around it, in one place: the application installs
// it once at start-up, a test installs its own and the test fixture resets it after each test. An
// empty member stands for the product's own behaviour. Any thread may read the installed services
// (Current returns a copy); install them on the main thread while no job runs.
struct ServerServices
{
    // The transport of a session that Init(ini) sets up; empty: HTTP or the server-interface
    // library, as the mode says.
    TNServerConnectionFactory ConnectionFactory;
    // Where the session writes its log lines (the updater's log); empty: qInfo.
    std::function<void(const QString &ALine)> Log;
    // The job poll's wait between two status requests, called on the pool thread; empty: the real
    // wait, which a cancel cuts short.
    std::function<void(int AMilliseconds)> PollWait;
    // Asked when the server ended the session (code 8); empty: the main window is closed.
    TConnectionHook Reconnect;

    static ServerServices Current();
    static void Install(ServerServices AServices);
    // Back to the product's behaviour.
    static void Reset();
};

// Writes a line to the installed log sink.
void ServerLog(const QString &ALine);
