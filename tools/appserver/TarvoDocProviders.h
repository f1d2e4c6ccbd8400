#pragma once

#include "tools/appserver/Providers.h"
#include "tools/appserver/TarvoProviders.h"

#include <memory>

// The providers behind the plug-in's exchange document forms:
// - DATASETFETCH of "ORG": the organisations (ID, CAPTION) a document names.
//
// Every request of these providers is appended to the log file of the TARVO providers (its XML
// text and a line feed), so a test reads one log for everything the plug-in asked. Thread-safe.
class TTarvoDocProviders
{
public:
    explicit TTarvoDocProviders(const TTarvoProviderConfig &AConfig);
    ~TTarvoDocProviders();

    // A DATASETFETCH handler that serves the providers above and hands every other provider to
    // AOther.
    TProviderHandler DataSetFetch(TProviderHandler AOther);

private:
    struct TState;
    std::shared_ptr<TState> FState;
};
