#pragma once

#include "updater/ClientUpdateUtils.h"

#include <QString>

// A client installation in the fuzz home that every run starts from afresh, and the server
// engine working on it. The installation lies alone in its parent folder, so that anything a run
// writes outside it shows.
class TFuzzInstallation
{
public:
    // Lays the installation out again (a.bin, sub/b.dat, tolvex.so); the first call also makes
    // the updater's parameters with a resource description over those files.
    TFuzzInstallation();
    ~TFuzzInstallation();

    // Aborts when anything was written beside the installation folder.
    void CheckNothingOutside() const;
    // Aborts when a failed run left the installation's own files changed or missing; staged
    // files and folders may stay.
    void CheckUnchanged() const;

    TUpdateFromServer &Engine() const { return *FEngine; }

private:
    ComPtr<TUpdateFromServer> FEngine;
};
