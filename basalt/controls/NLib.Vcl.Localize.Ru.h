#pragma once

#include "basalt/basalt_export.h"

// The Russian wording of the standard dialogs: button captions and dialog titles. The library
// puts it in when it is loaded; a program that links the controls statically calls
// LocalizeVclRu once at start-up. Calling it again changes nothing.
BASALT_EXPORT void LocalizeVclRu();
