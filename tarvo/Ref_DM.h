#pragma once

#include "outside/framework/NDataStore.h"
#include "outside/framework/SysDM.h"

#include <memory>

// The plug-in's reference data module: the exchange document types, fetched from the server
// once per process and shared by every form. Main thread only.
class TRefDM : public TStdCachedDM
{
public:
    TRefDM();
    ~TRefDM() override;

    // FK_DOC_TYPE: ID, VERSION, MARKER (10), CAPTION (1024), IS_DOC, IS_APP, DOC_TYPE (memo);
    // provider TARVO_FK_DOC_TYPE, keyed and sorted by ID, all rows in one fetch.
    TNDataStore &FK_DOC_TYPE;
    TNDataSet cds_FK_DOC_TYPE_;
};

// The process's module; nullptr until the library has been initialised.
TRefDM *RefDM();
// The process's module; raises Exception when the library has not made it.
TRefDM &RequireRefDM();
// Creates the module and, with AOpen, opens it (the library's initialisation does this once).
void CreateRefDM(bool AOpen);
void DestroyRefDM();
