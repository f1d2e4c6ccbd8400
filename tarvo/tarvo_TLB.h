#pragma once

#include "platform/com/TypeLib.h"

// The plug-in's type library: library tarvo 1.0 with its nine component classes. The interfaces
// the classes implement are the client's ("navarch.tlb"); the library lists them too, each
// marked as imported from that file, since this runtime's descriptions carry no import table.

inline constexpr GUID LIBID_tarvo = MakeGUID("{66B81766-258A-41EE-AB52-39EED31142A5}");
inline constexpr uint16_t tarvoMajorVersion = 1;
inline constexpr uint16_t tarvoMinorVersion = 0;

inline constexpr GUID CLASS_TarvoFkDocTypeListModule = MakeGUID(
        "{D55671C9-B72F-4A37-BE94-E89E550CEABE}");
inline constexpr GUID CLASS_TarvoFkDocTypeListReference = MakeGUID(
        "{17C59AAB-873C-48C9-B615-B05E64797ECA}");
inline constexpr GUID CLASS_ImportDocModule = MakeGUID("{5FB247C4-17A4-45FA-A8C5-17960BD140FB}");
inline constexpr GUID CLASS_ImportDocDocument = MakeGUID("{5F46CE7A-9417-4555-B261-AD2CFA03474A}");
inline constexpr GUID CLASS_ExportDocModule = MakeGUID("{00A23FAF-8B68-49EF-B1DC-C926F435E2AE}");
inline constexpr GUID CLASS_ExportDocDocument = MakeGUID("{9B23F88C-DF48-437C-B423-41222A921DF5}");
inline constexpr GUID CLASS_TarvoFkSchemaVersionModule = MakeGUID(
        "{52D5D5C7-58C2-445C-9480-91760738E052}");
inline constexpr GUID CLASS_TarvoImportStatusProcess = MakeGUID(
        "{822A3E05-128B-490B-9703-E501794B5968}");
inline constexpr GUID CLASS_AboutFormModule = MakeGUID("{B83B26BD-96D1-4837-B481-3AC701B08099}");

// The file the imported interfaces come from.
inline constexpr const char16_t *tarvoImportedTypeLib = u"navarch.tlb";

// The static description DllGetTypeLib hands out.
const TypeLibDesc &TarvoTypeLib();
