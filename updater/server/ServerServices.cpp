/*
 * Keeps one process-wide ServerServices value behind a mutex: Install replaces it, Reset installs
 * an empty one, and Current copies it out.
 */
#include "updater/server/ServerServices.h"

#include <QtDebug>

#include <mutex>

namespace {

std::mutex &ServicesLock()
{
    static std::mutex lock;
    return lock;
}

ServerServices &Installed()
{
    static ServerServices services;
    return services;
}

} // namespace

ServerServices ServerServices::Current()
{
    std::lock_guard lock(ServicesLock());
    return Installed();
}

void ServerServices::Install(ServerServices AServices)
{
    std::lock_guard lock(ServicesLock());
    Installed() = std::move(AServices);
}

void ServerServices::Reset()
{
    Install({});
}

void ServerLog(const QString &ALine)
{
    // The copy is called after the lock is released, so a log sink may itself install services.
    const std::function<void(const QString &)> log = ServerServices::Current().Log;
    if (log)
        log(ALine);
    else
        qInfo().noquote() << ALine;
}
