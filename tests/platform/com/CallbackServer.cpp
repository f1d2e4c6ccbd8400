// A server whose entry points call back into the program that loaded it, before they answer: the
// runtime must hold none of its locks across these calls, nor unload the library during them.
// DllGetClassObject serves no class; DllCanUnloadNow always agrees.
#include "tests/support/ExampleServer.h"

#include <atomic>

using TEntryCallback = void (*)(const char *entry);

namespace {
std::atomic<TEntryCallback> Callback{nullptr};

void Call(const char *entry)
{
    if (const TEntryCallback callback = Callback.load())
        callback(entry);
}
} // namespace

QOR_COM_EXPORT void SetEntryCallback(TEntryCallback callback)
{
    Callback = callback;
}

QOR_COM_EXPORT HRESULT DllGetClassObject(const CLSID *, const IID *, void **object)
{
    *object = nullptr;
    Call("DllGetClassObject");
    return CLASS_E_CLASSNOTAVAILABLE;
}

QOR_COM_EXPORT HRESULT DllCanUnloadNow()
{
    Call("DllCanUnloadNow");
    return S_OK;
}
