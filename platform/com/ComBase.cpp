/*
 * Implements the result-code texts, the raising helpers, the task allocator and per-thread
 * initialisation. ComErrorText looks a code up in a fixed table, RaiseOleSysError uses that text
 * or a hexadecimal fallback, and OleCheck reaches it only for failure codes. Initialisation state
 * is a thread-local record, so each thread keeps its own count and model without a lock.
 */
#include "platform/com/ComBase.h"

#include "platform/core/Conversions.h"

#include <cstdlib>

namespace {

struct ErrorText
{
    HRESULT Code;
    const char *Text;
};

// The texts the system shows for the codes this runtime and its servers return.
constexpr ErrorText ErrorTexts[] = {
        {S_OK, "The operation completed successfully."},
        {S_FALSE, "Incorrect function."},
        {E_NOTIMPL, "Not implemented"},
        {E_NOINTERFACE, "No such interface supported"},
        {E_POINTER, "Invalid pointer"},
        {E_ABORT, "Operation aborted"},
        {E_FAIL, "Unspecified error"},
        {E_UNEXPECTED, "Catastrophic failure"},
        {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
        {E_INVALIDARG, "The parameter is incorrect."},
        {CLASS_E_NOAGGREGATION, "Class does not support aggregation (or class object is remote)"},
        {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class"},
        {REGDB_E_CLASSNOTREG, "Class not registered"},
        {REGDB_E_READREGDB, "Could not read key from registry"},
        {REGDB_E_WRITEREGDB, "Could not write key to registry"},
        {REGDB_E_IIDNOTREG, "Interface not registered"},
        {SELFREG_E_CLASS, "Failed to register/unregister class"},
        {CO_E_NOTINITIALIZED, "CoInitialize has not been called."},
        {CO_E_CLASSSTRING, "Invalid class string"},
        {CO_E_DLLNOTFOUND, "DLL for class not found"},
        {CO_E_ERRORINDLL, "Error in the DLL"},
        {RPC_E_CHANGED_MODE, "Cannot change thread mode after it is set."},
        {MK_E_UNAVAILABLE, "Operation unavailable"},
        {TYPE_E_ELEMENTNOTFOUND, "Element not found."},
        {TYPE_E_INVDATAREAD, "Error reading type library."},
        {TYPE_E_CANTLOADLIBRARY, "Error loading type library/DLL."},
        {DISP_E_UNKNOWNINTERFACE, "Unknown interface."},
        {DISP_E_MEMBERNOTFOUND, "Member not found."},
        {DISP_E_PARAMNOTFOUND, "Parameter not found."},
        {DISP_E_TYPEMISMATCH, "Type mismatch."},
        {DISP_E_UNKNOWNNAME, "Unknown name."},
        {DISP_E_NONAMEDARGS, "No named arguments."},
        {DISP_E_EXCEPTION, "Exception occurred."},
        {DISP_E_BADPARAMCOUNT, "Invalid number of parameters."},
        {DISP_E_PARAMNOTOPTIONAL, "Parameter not optional."},
        {HRESULT_MOD_NOT_FOUND, "The specified module could not be found."},
};

// Count is the number of successful initialisations not yet balanced; Model is the concurrency
// model of the first of them, which later calls must match while Count is above zero.
struct ThreadInit
{
    int Count = 0;
    DWORD Model = 0;
};

thread_local ThreadInit CurrentThreadInit;

} // namespace

QString ComErrorText(HRESULT code)
{
    // Linear scan; the first exact match wins, and a code absent from the table gives an empty
    // string, which RaiseOleSysError treats as unknown.
    for (const ErrorText &entry : ErrorTexts) {
        if (entry.Code == code)
            return QString::fromUtf8(entry.Text);
    }
    return {};
}

void RaiseOleSysError(HRESULT code)
{
    QString text = ComErrorText(code);
    // The unsigned cast avoids a sign in the text: code 0x80070005, not in the table, gives "OLE
    // error 80070005".
    if (text.isEmpty())
        text = QStringLiteral("OLE error %1").arg(IntToHex(static_cast<uint32_t>(code), 8));
    throw EOleSysError(text, code);
}

HRESULT OleCheck(HRESULT code)
{
    // FAILED tests for a negative value, so S_FALSE and other positive codes pass through
    // unchanged.
    if (FAILED(code))
        RaiseOleSysError(code);
    return code;
}

// malloc underneath, so that every module of the process, whichever copy of this runtime it
// carries, frees what another allocated.
void *CoTaskMemAlloc(std::size_t size)
{
    // A zero size still asks for one byte, so a successful call never returns the null pointer
    // malloc may give for zero.
    return std::malloc(size ? size : 1);
}

void *CoTaskMemRealloc(void *block, std::size_t size)
{
    // A zero size keeps a one-byte block instead of relying on realloc's implementation-defined
    // handling of zero.
    return std::realloc(block, size ? size : 1);
}

void CoTaskMemFree(void *block)
{
    std::free(block);
}

HRESULT CoInitialize(void *reserved)
{
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(void *, DWORD coInit)
{
    ThreadInit &init = CurrentThreadInit;
    // Nested call: the same model only adds to the count and answers S_FALSE; a different model
    // leaves the count untouched.
    if (init.Count > 0) {
        if (init.Model != coInit)
            return RPC_E_CHANGED_MODE;
        ++init.Count;
        return S_FALSE;
    }
    init.Count = 1;
    init.Model = coInit;
    return S_OK;
}

void CoUninitialize()
{
    // The guard keeps an extra call on an uninitialised thread from going below zero; once the
    // count is back at zero, the next CoInitializeEx records a fresh model.
    if (CurrentThreadInit.Count > 0)
        --CurrentThreadInit.Count;
}

bool CoIsInitialized()
{
    return CurrentThreadInit.Count > 0;
}
