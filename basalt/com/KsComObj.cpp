/*
 * Keeps two process-wide maps, filled from the coclasses of type libraries: one from an
 * upper-cased "library.class" name to a class identifier, and one from that identifier to the file
 * it was read from. ProcessFiles passes each matching file to ProcessFile, which enumerates the
 * coclasses and writes both maps. ResolveComObj and GetComObjModuleName only read the maps.
 * CreateComObj by identifier loads the recorded file and calls its DllGetClassObject directly, and
 * falls back to registry creation for identifiers that are not in the map. The maps have no
 * locking, so registration must finish before lookups run on other threads.
 */
#include "basalt/com/KsComObj.h"

#include "basalt/utils/KsFileUtils.h"
#include "platform/com/ComActivation.h"
#include "platform/com/DynamicLibrary.h"
#include "platform/core/Conversions.h"
#include "platform/core/ResourceString.h"
#include "platform/os/Files.h"
#include "platform/os/OSError.h"

#include <map>
#include <memory>

namespace {

TResourceString SClassNotRegistered("Класс %s не зарегистрирован.");
TResourceString SNoClassFactory(
        "Не найдена подходящая class factory. Возможно, класс неправильно зарегистрирован");
TResourceString SCreateObjectError(
        "Ошибка при создании COM-объекта:\r\r%s\r\rБиблиотека: %s\rКласс: %s");

// The tables live as long as the process; nothing is removed from them.
std::map<QString, TGUID> &ClassNames()
{
    // A function-local static, so the map exists on first use whatever order the translation units
    // are initialised in.
    static std::map<QString, TGUID> table;
    return table;
}

std::map<TGUID, QString> &ClassModules()
{
    static std::map<TGUID, QString> table;
    return table;
}

// Releases the TYPEATTR through the same ITypeInfo that produced it. The destructor body runs
// before Info is destroyed, so the call is still valid, and a null Attr releases nothing.
struct TypeAttrHolder
{
    ComPtr<ITypeInfo> Info;
    TYPEATTR *Attr = nullptr;
    ~TypeAttrHolder()
    {
        if (Attr)
            Info->ReleaseTypeAttr(Attr);
    }
};

[[noreturn]] void RaiseNotRegistered(const QString &name)
{
    throw EOleError(Format(SClassNotRegistered, {name}));
}

// The platform's last-error exception with the loader's own reason added: the error number alone
// cannot tell a missing dependency from a wrong architecture.
[[noreturn]] void RaiseLastLoaderError()
{
    const QString reason = DynamicLibraryErrorText();
    // Raising and catching at once lets the platform build its usual EOSError from the last error
    // code. Only its text is extended here, and throw; rethrows the same object, so its type and
    // code are kept.
    try {
        RaiseLastOSError();
    } catch (EOSError &e) {
        if (!reason.isEmpty())
            e.SetMessage(e.Message() + QStringLiteral("\r\n") + reason);
        throw;
    }
}

ComPtr<IUnknown> CreateFromModule(const TGUID &ClassID, const QString &FileName)
{
    try {
        // dlopen hands back the module when it is loaded already, so this is also the lookup.
        const HMODULE module = LoadLibrary(FileName);
        if (!module)
            RaiseLastLoaderError();
        const auto getClassObject = reinterpret_cast<DllGetClassObjectFunc>(
                GetProcAddress(module, "DllGetClassObject"));
        if (!getClassObject)
            RaiseLastLoaderError();
        ComPtr<IClassFactory> factory;
        // A failing HRESULT and a success that leaves the factory null are both reported as no
        // suitable factory.
        if (FAILED(getClassObject(&ClassID, &IClassFactory::IID, factory.put_void())) || !factory)
            throw EOleError(SNoClassFactory);
        // A factory that fails to create must not pass for success with an empty object.
        ComPtr<IUnknown> object;
        OleCheck(factory->CreateInstance(nullptr, IID_IUnknown, object.put_void()));
        if (!object)
            RaiseOleSysError(E_POINTER);
        return object;
    } catch (Exception &e) {
        e.SetMessage(Format(SCreateObjectError, {e.Message(), FileName, GUIDToString(ClassID)}));
        throw;
    }
}

} // namespace

ComPtr<ITypeLib> LoadTypeLibrary(const QString &FileName)
{
    ComPtr<ITypeLib> lib;
    OleCheck(LoadTypeLib(FileName, lib.put()));
    return lib;
}

void ProcessFile(const QString &FileName)
{
    const ComPtr<ITypeLib> lib = LoadTypeLibrary(FileName);
    const uint32_t count = lib->GetTypeInfoCount();
    WideString libName;
    // Index -1 asks for the documentation of the library itself; that name becomes the prefix of
    // every key.
    OleCheck(lib->GetDocumentation(-1, libName.put(), nullptr, nullptr, nullptr));
    for (uint32_t i = 0; i < count; ++i) {
        TYPEKIND kind;
        OleCheck(lib->GetTypeInfoType(i, &kind));
        // Only coclasses are recorded; interfaces, enumerations and other kinds are skipped.
        if (kind != TKIND_COCLASS)
            continue;
        TypeAttrHolder type;
        OleCheck(lib->GetTypeInfo(i, type.Info.put()));
        WideString className;
        OleCheck(lib->GetDocumentation(static_cast<int32_t>(i),
                                       className.put(),
                                       nullptr,
                                       nullptr,
                                       nullptr));
        OleCheck(type.Info->GetTypeAttr(&type.Attr));
        // For example, library "MyLib" and class "Widget" give the key "MYLIB.WIDGET".
        // ResolveComObj upper-cases its argument the same way, so lookups ignore case.
        const QString key = (libName.ToQString() + u'.' + className.ToQString()).toUpper();
        ClassNames()[key] = type.Attr->guid;
        ClassModules()[type.Attr->guid] = FileName;
    }
}

void ProcessFiles(const QString &Folder, const QString &Mask)
{
    const QString mask = NormalizeFileName(Mask);
    const QString folder = CheckPath(NormalizeFileName(Folder));
    // An empty folder is searched as "." while the entries are joined to the empty prefix, so they
    // are registered by their bare names. Entries are joined as folder + name with no separator
    // added here.
    const QList<TSearchRec> entries = FindFiles(folder.isEmpty() ? QStringLiteral(".") : folder,
                                                mask,
                                                faAnyFile);
    for (const TSearchRec &entry : entries)
        ProcessFile(folder + entry.Name);
}

TGUID ResolveComObj(const QString &ClassName)
{
    const auto &names = ClassNames();
    const auto it = names.find(ClassName.toUpper());
    if (it == names.end())
        RaiseNotRegistered(ClassName);
    return it->second;
}

bool GetComObjModuleName(const TGUID &ClassID, QString &FileName)
{
    const auto &modules = ClassModules();
    const auto it = modules.find(ClassID);
    if (it == modules.end())
        return false;
    FileName = it->second;
    return true;
}

ComPtr<IUnknown> CreateComObj(const QString &ClassName)
{
    return CreateComObj(ResolveComObj(ClassName));
}

ComPtr<IUnknown> CreateComObj(const TGUID &ClassID)
{
    QString fileName;
    if (GetComObjModuleName(ClassID, fileName))
        return CreateFromModule(ClassID, fileName);
    // Only classes that were never read from a type library reach the registry. Any failure there
    // is replaced by the not-registered error.
    try {
        return CreateComObject(ClassID);
    } catch (const Exception &) {
        RaiseNotRegistered(GUIDToString(ClassID));
    }
}

int64_t CurrToInt64(Currency Value)
{
    return Value.Value / Currency::Scale;
}

Currency Int64ToCurr(int64_t Value)
{
    // Wraps like the platform's 64-bit arithmetic instead of overflowing.
    return Currency::FromRaw(static_cast<int64_t>(static_cast<uint64_t>(Value)
                                                  * static_cast<uint64_t>(Currency::Scale)));
}
