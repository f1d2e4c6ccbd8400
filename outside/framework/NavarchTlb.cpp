// The client's type library "navarch.tlb": a library that describes itself through
// DllGetTypeLib, so that plug-ins that build on the client's interfaces can load it and name it
// as the library they import.
#include "outside/framework/Navarch_TLB.h"

#include <iterator>

namespace {

const TypeInfoDesc Types[] = {
        {TKIND_INTERFACE, u"IClientObject", IClientObject::IID, u"Module object of a plug-in"},
        {TKIND_INTERFACE, u"IStdDocument", IStdDocument::IID, u"Document module object"},
        {TKIND_INTERFACE, u"IStdReference", IStdReference::IID, u"Reference module object"},
        {TKIND_INTERFACE, u"IProcessor", IProcessor::IID, u"Processor module object"},
        {TKIND_INTERFACE, u"ILocalKernel", ILocalKernel::IID, u"The client's kernel"},
        {TKIND_INTERFACE, u"INotifySink", INotifySink::IID, u"Notification sink"},
};

const TypeLibDesc Library = {sizeof(TypeLibDesc),
                             u"Navarch",
                             LIBID_Navarch,
                             1,
                             0,
                             u"Navarch client library",
                             static_cast<uint32_t>(std::size(Types)),
                             Types};

} // namespace

QOR_COM_EXPORT HRESULT DllGetTypeLib(const TypeLibDesc **library)
{
    if (!library)
        return E_POINTER;
    *library = &Library;
    return S_OK;
}
