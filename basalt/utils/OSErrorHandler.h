#pragma once

#include "basalt/basalt_export.h"

#include <cstdint>

// Turns the calling thread's last system error (GetLastOSError, OSError.h) into an exception,
// with texts of their own for two errors of the cryptographic provider. The last error is the
// system's errno; code that talks to the provider reports its HRESULTs through SetLastOSError
// with the values below, which no errno takes.

// The provider's "only valid for installed products" (HRESULT of ERROR_UNKNOWN_PRODUCT): the
// TSP/OCSP client is missing or its licence has run out.
constexpr uint32_t CRYPT_E_PRODUCT_NOT_INSTALLED = 0x80070645;
// The provider type is not defined (NTE_PROV_TYPE_NOT_DEF).
constexpr uint32_t NTE_PROV_TYPE_NOT_DEF = 0x80090017;

// Raises for the calling thread's last error: Exception with the provider texts for the two codes
// above, EOSError (RaiseLastOSError) for any other. Any thread.
[[noreturn]] BASALT_EXPORT void RaiseLastOSErrorEx();
