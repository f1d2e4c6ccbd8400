#pragma once

#include "outside/framework/FrameworkExport.h"
#include "outside/framework/Navarch_TLB.h"

#include <QString>

#include <cstdint>

// The client's kernel: the one session of the client with the application server, through which
// every data store and server call of the framework goes, and the notification sinks. Main
// thread only.

// The process's kernel (made on first use).
FRAMEWORK_EXPORT ILocalKernel *LocalKernel();

// Logs the client in to the application server at AUrl (HTTP) as AUser, for the budget and the
// work date (days since 1899-12-30; 0: today). Raises the session's errors (ENError) when the
// server refuses or cannot be reached; a session already open is closed first.
FRAMEWORK_EXPORT void ConnectToServer(const QString &AUrl,
                                      const QString &AUser,
                                      const QString &APassword,
                                      int64_t ABudget_ID = 0,
                                      double AWorkDate = 0);
// Logs out (errors of the logout are logged, not raised) and drops the connection.
FRAMEWORK_EXPORT void DisconnectFromServer();
FRAMEWORK_EXPORT bool ServerConnected();
