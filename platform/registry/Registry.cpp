/*
 * Implements TRegistry on RegistryView. The object remembers a root key, the path of the opened
 * key and the access it was opened with. Each call builds a RegistryView of the root to look up or
 * change keys and values. Typed reads and writes go through the Reg* encoders and raise
 * ERegistryException on a missing value, a wrong type or size, or a refused write. Queries such as
 * ValueExists or GetKeyNames report failure as false or empty instead.
 */
#include "platform/registry/Registry.h"

#include "platform/core/Exception.h"

#include <cstring>

namespace {

[[noreturn]] void ReadError(const QString &name)
{
    throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
}

[[noreturn]] void GetDataError(const QString &name)
{
    throw ERegistryException(QStringLiteral("Failed to get data for '%1'").arg(name));
}

[[noreturn]] void SetDataError(const QString &name)
{
    throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(name));
}

TRegDataType DataTypeOf(uint32_t type)
{
    switch (type) {
    case REG_SZ:
        return rdString;
    case REG_EXPAND_SZ:
        return rdExpandString;
    case REG_DWORD:
        return rdInteger;
    case REG_BINARY:
        return rdBinary;
    case REG_MULTI_SZ:
        return rdMultiString;
    case REG_QWORD:
        return rdInt64;
    default:
        return rdUnknown;
    }
}

// memcpy moves the exact bit pattern, so a double or an int64 survives the round trip through the
// 8-byte encoding.
template<typename T>
T FromBytes(const QByteArray &data)
{
    static_assert(sizeof(T) == 8);
    T value;
    const uint64_t raw = RegDecodeInteger(data);
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

template<typename T>
QByteArray ToBytes(T value)
{
    static_assert(sizeof(T) == 8);
    uint64_t raw;
    std::memcpy(&raw, &value, sizeof raw);
    return RegEncodeQword(raw);
}

} // namespace

TRegistry::TRegistry(REGSAM access)
    : FAccess(access)
{}

void TRegistry::SetRootKey(HKEY rootKey)
{
    // The open key's path belongs to the old root, so a new root closes it; setting the same root
    // keeps it open.
    if (rootKey == FRootKey)
        return;
    FRootKey = rootKey;
    CloseKey();
}

TRegistry::Target TRegistry::Resolve(const QString &key) const
{
    // Without a leading backslash a key is relative to the open key: with Software\App open, "Sub"
    // becomes Software, App, Sub. A key with a leading backslash, and any key while none is open,
    // starts from the root. Empty parts are dropped.
    const bool relative = !key.startsWith(u'\\');
    const QStringList names = key.split(u'\\', Qt::SkipEmptyParts);
    if (relative && FOpen)
        return {FPath + names, true};
    return {names, false};
}

bool TRegistry::OpenWith(const QString &key, bool canCreate, REGSAM access)
{
    const Target target = Resolve(key);
    const RegistryView view(FRootKey);
    if (!view.KeyExists(target.Path)) {
        // Creating below the opened key needs KEY_CREATE_SUB_KEY in that key's access; a path from
        // the root is not checked against it.
        if (!canCreate || (target.FromOpenKey && !(FKeyAccess & KEY_CREATE_SUB_KEY)))
            return false;
        if (!view.CreateKey(target.Path))
            return false;
    }
    FOpen = true;
    FPath = target.Path;
    // The new access replaces the old one, so OpenKeyReadOnly after OpenKey makes later writes
    // fail.
    FKeyAccess = access;
    return true;
}

bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    return OpenWith(key, canCreate, FAccess);
}

bool TRegistry::OpenKeyReadOnly(const QString &key)
{
    return OpenWith(key, false, KEY_READ);
}

void TRegistry::CloseKey()
{
    FOpen = false;
    FPath.clear();
    FKeyAccess = 0;
}

bool TRegistry::CreateKey(const QString &key)
{
    const Target target = Resolve(key);
    const RegistryView view(FRootKey);
    if (view.KeyExists(target.Path))
        return true;
    // Unlike OpenKey, a refused or failed creation raises instead of returning false.
    if ((target.FromOpenKey && !(FKeyAccess & KEY_CREATE_SUB_KEY)) || !view.CreateKey(target.Path))
        throw ERegistryException(QStringLiteral("Failed to create key %1").arg(key));
    return true;
}

bool TRegistry::KeyExists(const QString &key) const
{
    return RegistryView(FRootKey).KeyExists(Resolve(key).Path);
}

bool TRegistry::DeleteKey(const QString &key)
{
    // KeyExists and DeleteKey need no open key and check no access rights.
    return RegistryView(FRootKey).DeleteKey(Resolve(key).Path);
}

std::optional<RegistryValue> TRegistry::GetData(const QString &name) const
{
    // Reads need KEY_QUERY_VALUE and writes need KEY_SET_VALUE, so a key opened read-only can be
    // read, but PutData raises on it.
    if (!FOpen || !(FKeyAccess & KEY_QUERY_VALUE))
        return std::nullopt;
    return RegistryView(FRootKey).ReadValue(FPath, name);
}

RegistryValue TRegistry::GetTyped(const QString &name, uint32_t type, int size) const
{
    std::optional<RegistryValue> value = GetData(name);
    if (!value)
        GetDataError(name);
    // The size must match exactly: ReadInteger asks for a 4-byte REG_DWORD, so a REG_QWORD or a
    // longer value raises ReadError.
    if (value->Type != type || value->Data.size() != size)
        ReadError(name);
    return *value;
}

void TRegistry::PutData(const QString &name, uint32_t type, const QByteArray &data)
{
    if (!FOpen || !(FKeyAccess & KEY_SET_VALUE)
        || !RegistryView(FRootKey).WriteValue(FPath, name, RegistryValue{type, data}))
        SetDataError(name);
}

bool TRegistry::ValueExists(const QString &name) const
{
    return GetData(name).has_value();
}

bool TRegistry::DeleteValue(const QString &name)
{
    if (!FOpen || !(FKeyAccess & KEY_SET_VALUE))
        return false;
    return RegistryView(FRootKey).DeleteValue(FPath, name);
}

QStringList TRegistry::GetKeyNames() const
{
    if (!FOpen || !(FKeyAccess & KEY_ENUMERATE_SUB_KEYS))
        return {};
    return RegistryView(FRootKey).SubKeyNames(FPath);
}

QStringList TRegistry::GetValueNames() const
{
    if (!FOpen || !(FKeyAccess & KEY_QUERY_VALUE))
        return {};
    return RegistryView(FRootKey).ValueNames(FPath);
}

bool TRegistry::HasSubKeys() const
{
    return !GetKeyNames().isEmpty();
}

bool TRegistry::GetDataInfo(const QString &name, TRegDataInfo &info) const
{
    const std::optional<RegistryValue> value = GetData(name);
    if (!value) {
        info = {};
        return false;
    }
    info = {DataTypeOf(value->Type), int(value->Data.size())};
    return true;
}

TRegDataType TRegistry::GetDataType(const QString &name) const
{
    TRegDataInfo info;
    // A missing value gives rdUnknown here and -1 from GetDataSize.
    return GetDataInfo(name, info) ? info.RegData : rdUnknown;
}

int TRegistry::GetDataSize(const QString &name) const
{
    TRegDataInfo info;
    return GetDataInfo(name, info) ? info.DataSize : -1;
}

QString TRegistry::ReadString(const QString &name) const
{
    const std::optional<RegistryValue> value = GetData(name);
    // As the platform does: a missing value, or one of at most one byte, reads as empty text.
    if (!value || value->Data.size() <= 1)
        return {};
    // The type is checked only after the length test, so a one-byte value of any type reads as
    // empty.
    if (value->Type != REG_SZ && value->Type != REG_EXPAND_SZ)
        ReadError(name);
    return RegDecodeString(value->Data);
}

void TRegistry::WriteString(const QString &name, const QString &value)
{
    PutData(name, REG_SZ, RegEncodeString(value));
}

void TRegistry::WriteExpandString(const QString &name, const QString &value)
{
    PutData(name, REG_EXPAND_SZ, RegEncodeString(value));
}

int TRegistry::ReadInteger(const QString &name) const
{
    // The value is cut to 32 bits and taken as signed, so 0xFFFFFFFF reads as -1.
    return int(uint32_t(RegDecodeInteger(GetTyped(name, REG_DWORD, 4).Data)));
}

void TRegistry::WriteInteger(const QString &name, int value)
{
    PutData(name, REG_DWORD, RegEncodeDword(uint32_t(value)));
}

bool TRegistry::ReadBool(const QString &name) const
{
    // Any non-zero value reads as true.
    return ReadInteger(name) != 0;
}

void TRegistry::WriteBool(const QString &name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

double TRegistry::ReadFloat(const QString &name) const
{
    return FromBytes<double>(GetTyped(name, REG_BINARY, 8).Data);
}

void TRegistry::WriteFloat(const QString &name, double value)
{
    PutData(name, REG_BINARY, ToBytes(value));
}

TDateTime TRegistry::ReadDate(const QString &name) const
{
    // Dates, times and date-times are all stored as 8-byte REG_BINARY floats, so each reader
    // accepts what the others wrote.
    return ReadFloat(name);
}

void TRegistry::WriteDate(const QString &name, TDateTime value)
{
    WriteFloat(name, value);
}

TDateTime TRegistry::ReadTime(const QString &name) const
{
    return ReadFloat(name);
}

void TRegistry::WriteTime(const QString &name, TDateTime value)
{
    WriteFloat(name, value);
}

TDateTime TRegistry::ReadDateTime(const QString &name) const
{
    return ReadFloat(name);
}

void TRegistry::WriteDateTime(const QString &name, TDateTime value)
{
    WriteFloat(name, value);
}

Currency TRegistry::ReadCurrency(const QString &name) const
{
    // Currency is kept as its raw 64-bit value in an 8-byte REG_BINARY.
    return Currency::FromRaw(FromBytes<int64_t>(GetTyped(name, REG_BINARY, 8).Data));
}

void TRegistry::WriteCurrency(const QString &name, Currency value)
{
    PutData(name, REG_BINARY, ToBytes(value.Value));
}

int TRegistry::ReadBinaryData(const QString &name, void *buffer, int bufSize) const
{
    const std::optional<RegistryValue> value = GetData(name);
    if (!value)
        return 0;
    const int size = int(value->Data.size());
    // REG_NONE is accepted like binary data. A buffer smaller than the value raises instead of
    // receiving part of it, and a missing value returns 0, the same as an empty one.
    if ((value->Type != REG_BINARY && value->Type != REG_NONE) || size > bufSize)
        ReadError(name);
    if (size > 0)
        std::memcpy(buffer, value->Data.constData(), size_t(size));
    return size;
}

void TRegistry::WriteBinaryData(const QString &name, const void *buffer, int bufSize)
{
    PutData(name, REG_BINARY, QByteArray(static_cast<const char *>(buffer), bufSize));
}

int64_t TRegistry::ReadInt64(const QString &name) const
{
    return int64_t(RegDecodeInteger(GetTyped(name, REG_QWORD, 8).Data));
}

void TRegistry::WriteInt64(const QString &name, int64_t value)
{
    PutData(name, REG_QWORD, RegEncodeQword(uint64_t(value)));
}

QStringList TRegistry::ReadMultiString(const QString &name) const
{
    const std::optional<RegistryValue> value = GetData(name);
    // Unlike ReadString, a missing multi-string raises instead of reading as empty.
    if (!value)
        GetDataError(name);
    if (value->Type != REG_MULTI_SZ)
        ReadError(name);
    return RegDecodeMultiString(value->Data);
}

void TRegistry::WriteMultiString(const QString &name, const QStringList &value)
{
    // An empty item would end the list early on the next read and lose the items after it.
    for (const QString &item : value) {
        if (item.isEmpty())
            SetDataError(name);
    }
    PutData(name, REG_MULTI_SZ, RegEncodeMultiString(value));
}
