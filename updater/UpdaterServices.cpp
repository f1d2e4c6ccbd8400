/*
 * Keeps the process's single UpdaterServices in a function-local static. Current reads it, Install
 * replaces it whole, and Reset installs a default-constructed one.
 */
#include "updater/UpdaterServices.h"

namespace {

UpdaterServices &Installed()
{
    static UpdaterServices services;
    return services;
}

} // namespace

const UpdaterServices &UpdaterServices::Current()
{
    return Installed();
}

void UpdaterServices::Install(UpdaterServices AServices)
{
    Installed() = std::move(AServices);
}

void UpdaterServices::Reset()
{
    Install({});
}
