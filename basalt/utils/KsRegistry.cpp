/*
 * Wraps a platform registry object that starts on HKEY_CURRENT_USER with the root section
 * "\Software\", and makes each typed read or write work on the path RootSection + Section. Open
 * closes whatever key is open and then opens that path, so every call works on the current section
 * even after the properties have changed. ReadRequired, ReadOrDefault and WriteAndClose hold the
 * shared steps (open, check or fall back, and close after writing). The macro stamps out the three
 * methods of each value type from them.
 */
#include "basalt/utils/KsRegistry.h"

#include "platform/core/Conversions.h"
#include "platform/core/Exception.h"
#include "platform/core/ResourceString.h"
#include "platform/core/Variant.h"
#include "platform/registry/Registry.h"

#include <QScopeGuard>

static TResourceString SRegistrySectionOpenError(
        "Impossible to open section in the registry, the path:  %s");
static TResourceString SRegistryParamNotFound(
        "Parameter %s not found in the registry, the path: %s");

namespace {
// tKEY_ALL_ACCESS, and any value outside the enum, fall through to KEY_ALL_ACCESS.
uint32_t AccessMask(TTypeAccess access)
{
    switch (access) {
    case tKEY_READ:
        return KEY_READ;
    case tKEY_WRITE:
        return KEY_WRITE;
    case tKEY_ALL_ACCESS:
        break;
    }
    return KEY_ALL_ACCESS;
}
} // namespace

// Until Section is set, the path is just "\Software\" under HKEY_CURRENT_USER, which matches the
// FTypeSection default.
TKsRegistry::TKsRegistry(QObject *AOwner)
    : QObject(AOwner)
    , FReg(std::make_unique<TRegistry>(KEY_ALL_ACCESS))
    , FRootSection(QStringLiteral("\\Software\\"))
{
    FReg->SetRootKey(HKEY_CURRENT_USER);
}

// The new object has no parent, so the caller owns it through the returned pointer.
std::unique_ptr<TKsRegistry> TKsRegistry::CreateSection(const QString &aSection)
{
    auto registry = std::make_unique<TKsRegistry>();
    registry->SetSection(aSection);
    return registry;
}

TKsRegistry::~TKsRegistry() = default;

QString TKsRegistry::FullPath() const
{
    // Used only in error messages. Example: HKEY_CURRENT_USER, root section "\Software\" and
    // section "App\Cfg" give "HKEY_CURRENT_USER\Software\App\Cfg".
    return RootKeyToStr() + FRootSection + FSection;
}

void TKsRegistry::Open()
{
    FReg->CloseKey();
    bool opened = false;
    try {
        opened = FReg->OpenKey(FRootSection + FSection, true);
    } catch (const ERegistryException &) {
        // A hive that cannot be opened at all is, to the caller, a section that cannot be opened.
    }
    // A false result and a caught ERegistryException both end here, with the full path in the
    // message.
    if (!opened)
        throw Exception(Format(SRegistrySectionOpenError.Load(), {FullPath()}));
}

void TKsRegistry::Close()
{
    FReg->CloseKey();
}

bool TKsRegistry::ValueExists(const QString &Name)
{
    Open();
    return FReg->ValueExists(Name);
}

void TKsRegistry::CheckParamWithError(const QString &Name)
{
    // Checks the key that is open now, so the caller must Open first, as ReadRequired does.
    if (!FReg->ValueExists(Name))
        throw Exception(Format(SRegistryParamNotFound.Load(), {Name, FullPath()}));
}

template<typename T, typename ReadFn>
T TKsRegistry::ReadRequired(const QString &Name, ReadFn read)
{
    Open();
    CheckParamWithError(Name);
    return read(*FReg, Name);
}

template<typename T, typename ReadFn>
T TKsRegistry::ReadOrDefault(const QString &Name, T Default, ReadFn read)
{
    Open();
    // A missing value gives Default without an error, but a value that exists with the wrong type
    // still raises from read.
    return FReg->ValueExists(Name) ? read(*FReg, Name) : Default;
}

template<typename WriteFn>
void TKsRegistry::WriteAndClose(WriteFn write)
{
    Open();
    // The guard closes the key even when write throws, so writes never leave a key open.
    const auto close = qScopeGuard([this] { Close(); });
    write(*FReg);
}

// Each typed pair: the raising read, the read with a default, and the write that closes.
#define KS_REGISTRY_TYPED(Type, Suffix, ArgType) \
    Type TKsRegistry::Read##Suffix(const QString &Name) \
    { \
        return ReadRequired<Type>(Name, [](TRegistry &r, const QString &n) { \
            return r.Read##Suffix(n); \
        }); \
    } \
    Type TKsRegistry::Read##Suffix(const QString &Name, ArgType Default) \
    { \
        return ReadOrDefault<Type>(Name, Default, [](TRegistry &r, const QString &n) { \
            return r.Read##Suffix(n); \
        }); \
    } \
    void TKsRegistry::Write##Suffix(const QString &Name, ArgType Value) \
    { \
        WriteAndClose([&](TRegistry &r) { r.Write##Suffix(Name, Value); }); \
    }

// Example: (int, Integer, int) gives ReadInteger(Name), ReadInteger(Name, Default) and
// WriteInteger(Name, Value); strings use const QString & as the argument type.
KS_REGISTRY_TYPED(bool, Bool, bool)
KS_REGISTRY_TYPED(Currency, Currency, Currency)
KS_REGISTRY_TYPED(TDateTime, Date, TDateTime)
KS_REGISTRY_TYPED(TDateTime, DateTime, TDateTime)
KS_REGISTRY_TYPED(double, Float, double)
KS_REGISTRY_TYPED(int, Integer, int)
KS_REGISTRY_TYPED(QString, String, const QString &)
KS_REGISTRY_TYPED(TDateTime, Time, TDateTime)

#undef KS_REGISTRY_TYPED

void TKsRegistry::WriteExpandString(const QString &Name, const QString &Value)
{
    WriteAndClose([&](TRegistry &r) { r.WriteExpandString(Name, Value); });
}

int TKsRegistry::ReadBinaryData(const QString &Name, void *Buffer, int BufSize)
{
    // Buffer and BufSize are captured by reference and handed unchanged to the platform read,
    // whose count is returned.
    return ReadRequired<int>(Name, [&](TRegistry &r, const QString &n) {
        return r.ReadBinaryData(n, Buffer, BufSize);
    });
}

void TKsRegistry::WriteBinaryData(const QString &Name, const void *Buffer, int BufSize)
{
    WriteAndClose([&](TRegistry &r) { r.WriteBinaryData(Name, Buffer, BufSize); });
}

bool TKsRegistry::DeleteKey()
{
    // The section is deleted under the root key, whatever key happens to be open.
    QString path = FRootSection + FSection;
    // Example: a root section set to "Software\" with section "App" becomes "\Software\App".
    if (!path.startsWith(QLatin1Char('\\')))
        path.prepend(QLatin1Char('\\'));
    return FReg->DeleteKey(path);
}

bool TKsRegistry::DeleteValue(const QString &Name)
{
    Open();
    return FReg->DeleteValue(Name);
}

void TKsRegistry::SetSectionWithRules(const QString &aSection)
{
    if (aSection.isEmpty())
        return;
    // Any other non-empty text is stored as it stands.
    if (aSection.compare(QLatin1String("Empty"), Qt::CaseInsensitive) == 0)
        FSection.clear();
    else
        FSection = aSection;
}

QString TKsRegistry::RootKeyToStr() const
{
    // Any root key other than HKEY_LOCAL_MACHINE is named HKEY_CURRENT_USER; SetTypeSection
    // selects only these two.
    return FReg->RootKey() == HKEY_LOCAL_MACHINE ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                                 : QStringLiteral("HKEY_CURRENT_USER");
}

void TKsRegistry::SetRootSection(const QString &Value)
{
    FRootSection = Value;
    // Example: "Software" becomes "Software\". An empty value stays empty, so the path is then
    // Section alone.
    if (!FRootSection.isEmpty() && !FRootSection.endsWith(QLatin1Char('\\')))
        FRootSection += QLatin1Char('\\');
}

void TKsRegistry::SetTypeSection(TTypeSection Value)
{
    FTypeSection = Value;
    // The next Open works under the new root key.
    FReg->SetRootKey(Value == tHKEY_LOCAL_MACHINE ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER);
}

void TKsRegistry::SetTypeAccess(TTypeAccess Value)
{
    // Setting the same value again does not touch the platform object.
    if (Value == FTypeAccess)
        return;
    FTypeAccess = Value;
    FReg->SetAccess(AccessMask(Value));
}
