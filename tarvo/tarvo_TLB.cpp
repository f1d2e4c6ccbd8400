/*
 * Holds the static type library description that TarvoTypeLib hands out: a table of type entries
 * and one library record that points at it.
 */
#include "tarvo/tarvo_TLB.h"

#include "outside/framework/Navarch_TLB.h"

#include <iterator>

namespace {

// The four interface rows name navarch.tlb as the file they come from; the nine coclass rows pass
// nullptr, so they are described by this library itself.
const TypeInfoDesc Types[] = {
        {TKIND_INTERFACE, u"IClientObject", IClientObject::IID, u"navarch.tlb"},
        {TKIND_INTERFACE, u"IStdReference", IStdReference::IID, u"navarch.tlb"},
        {TKIND_INTERFACE, u"IStdDocument", IStdDocument::IID, u"navarch.tlb"},
        {TKIND_INTERFACE, u"IProcessor", IProcessor::IID, u"navarch.tlb"},
        {TKIND_COCLASS, u"TarvoFkDocTypeListModule", CLASS_TarvoFkDocTypeListModule, nullptr},
        {TKIND_COCLASS, u"TarvoFkDocTypeListReference", CLASS_TarvoFkDocTypeListReference, nullptr},
        {TKIND_COCLASS, u"ImportDocModule", CLASS_ImportDocModule, nullptr},
        {TKIND_COCLASS, u"ImportDocDocument", CLASS_ImportDocDocument, nullptr},
        {TKIND_COCLASS, u"ExportDocModule", CLASS_ExportDocModule, nullptr},
        {TKIND_COCLASS, u"ExportDocDocument", CLASS_ExportDocDocument, nullptr},
        {TKIND_COCLASS, u"TarvoFkSchemaVersionModule", CLASS_TarvoFkSchemaVersionModule, nullptr},
        {TKIND_COCLASS, u"TarvoImportStatusProcess", CLASS_TarvoImportStatusProcess, nullptr},
        {TKIND_COCLASS, u"AboutFormModule", CLASS_AboutFormModule, nullptr},
};

// The record's first field is its own size, and the entry count is taken from std::size(Types), so
// a row added to the table is counted without further edits (13 rows here).
const TypeLibDesc Library = {sizeof(TypeLibDesc),
                             u"tarvo",
                             LIBID_tarvo,
                             tarvoMajorVersion,
                             tarvoMinorVersion,
                             u"tarvo Library",
                             static_cast<uint32_t>(std::size(Types)),
                             Types};

} // namespace

// Returns a reference to the namespace-scope constant, so every caller sees the same description
// for the library's whole lifetime.
const TypeLibDesc &TarvoTypeLib()
{
    return Library;
}
