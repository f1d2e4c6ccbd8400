// A library that lacks one of the exports a server needs: built once without DllGetClassObject
// (PARTIAL_TYPELIB_ONLY) and once without DllGetTypeLib.
#include "tests/support/ExampleServer.h"

#include "platform/com/TypeLib.h"

#ifdef PARTIAL_TYPELIB_ONLY
namespace {
const TypeInfoDesc Types[] = {{TKIND_COCLASS, u"Orphan", CLSID_Orphan, nullptr}};
const TypeLibDesc Library = {sizeof(TypeLibDesc), u"Partial", GUID_NULL, 1, 0, nullptr, 1, Types};
} // namespace

QOR_COM_EXPORT HRESULT DllGetTypeLib(const TypeLibDesc **library)
{
    *library = &Library;
    return S_OK;
}
#else
QOR_COM_EXPORT HRESULT DllGetClassObject(const CLSID *, const IID *, void **object)
{
    *object = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}
#endif
