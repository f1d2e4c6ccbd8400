#pragma once

#include "platform/core/Currency.h"
#include "platform/registry/RegistryStore.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// Access rights of an open key, with their Windows values.
using REGSAM = uint32_t;
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// The kind of a value as the registry object reports it. rdMultiString and rdInt64 name the
// REG_MULTI_SZ and REG_QWORD values; every other type is rdUnknown.
enum TRegDataType {
    rdUnknown,
    rdString,
    rdExpandString,
    rdInteger,
    rdBinary,
    rdMultiString,
    rdInt64
};

struct TRegDataInfo
{
    TRegDataType RegData = rdUnknown;
    int DataSize = 0; // bytes
};

// The platform's registry object: a root key, at most one open key, and typed reads and writes of
// that key's values.
//
// Key names: a name that begins with "\" is absolute from the root key; any other name is relative
// to the open key when there is one, else to the root. CurrentPath is the open key's path below the
// root, without a leading backslash. Empty levels ("a\\b", a trailing "\") are ignored.
//
// Access: the open key keeps the mask it was opened with (Access for OpenKey, KEY_READ for
// OpenKeyReadOnly). Value reads need KEY_QUERY_VALUE, writes and value deletions KEY_SET_VALUE,
// sub-key listings KEY_ENUMERATE_SUB_KEYS, and creating keys below the open key
// KEY_CREATE_SUB_KEY; a refused write raises like any failing write.
//
// Errors (ERegistryException): a value of the wrong type "Invalid data type for '<name>'"; a
// failing write "Failed to set data for '<name>'"; a failing read (including a missing value)
// "Failed to get data for '<name>'" — except ReadString, which returns an empty text for a missing
// value, and ReadBinaryData, which returns 0; CreateKey "Failed to create key <key>". Store errors
// (a damaged hive file) propagate as ERegistryException naming the file.
//
// Owned and used by one thread at a time.
class TRegistry
{
public:
    explicit TRegistry(REGSAM access = KEY_ALL_ACCESS);

    HKEY RootKey() const { return FRootKey; }
    // Changing the root key closes the open key.
    void SetRootKey(HKEY rootKey);
    // The mask used by later OpenKey calls; the open key keeps its own.
    REGSAM Access() const { return FAccess; }
    void SetAccess(REGSAM access) { FAccess = access; }
    QString CurrentPath() const { return FPath.join(u'\\'); }
    bool HasCurrentKey() const { return FOpen; }

    // Opens the key with Access (creating it and its parents when canCreate); false when it does
    // not exist or cannot be created. The previous key is closed only when this succeeds.
    bool OpenKey(const QString &key, bool canCreate);
    bool OpenKeyReadOnly(const QString &key);
    void CloseKey();
    // Creates the key (and parents) without opening it; true when it exists afterwards.
    bool CreateKey(const QString &key);
    bool KeyExists(const QString &key) const;
    // Deletes the key with all its sub-keys.
    bool DeleteKey(const QString &key);

    bool ValueExists(const QString &name) const;
    bool DeleteValue(const QString &name);
    // Sorted ignoring case; empty when no key is open.
    QStringList GetKeyNames() const;
    QStringList GetValueNames() const;
    bool HasSubKeys() const;
    bool GetDataInfo(const QString &name, TRegDataInfo &info) const;
    TRegDataType GetDataType(const QString &name) const; // rdUnknown when missing
    int GetDataSize(const QString &name) const;          // -1 when missing

    QString ReadString(const QString &name) const;
    void WriteString(const QString &name, const QString &value);
    void WriteExpandString(const QString &name, const QString &value);
    int ReadInteger(const QString &name) const;
    void WriteInteger(const QString &name, int value);
    bool ReadBool(const QString &name) const;
    void WriteBool(const QString &name, bool value);
    double ReadFloat(const QString &name) const;
    void WriteFloat(const QString &name, double value);
    TDateTime ReadDate(const QString &name) const;
    void WriteDate(const QString &name, TDateTime value);
    TDateTime ReadTime(const QString &name) const;
    void WriteTime(const QString &name, TDateTime value);
    TDateTime ReadDateTime(const QString &name) const;
    void WriteDateTime(const QString &name, TDateTime value);
    Currency ReadCurrency(const QString &name) const;
    void WriteCurrency(const QString &name, Currency value);
    // Copies a binary (or untyped) value into the buffer and returns its size; 0 when the value
    // does not exist; raises "Invalid data type" when it has another type or does not fit.
    int ReadBinaryData(const QString &name, void *buffer, int bufSize) const;
    void WriteBinaryData(const QString &name, const void *buffer, int bufSize);
    int64_t ReadInt64(const QString &name) const; // REG_QWORD
    void WriteInt64(const QString &name, int64_t value);
    QStringList ReadMultiString(const QString &name) const; // REG_MULTI_SZ
    // Raises "Failed to set data" for an empty item, which the format cannot hold.
    void WriteMultiString(const QString &name, const QStringList &value);

private:
    struct Target
    {
        QStringList Path;
        bool FromOpenKey; // relative to the open key, so creating needs its KEY_CREATE_SUB_KEY
    };
    Target Resolve(const QString &key) const;
    bool OpenWith(const QString &key, bool canCreate, REGSAM access);
    std::optional<RegistryValue> GetData(const QString &name) const;
    RegistryValue GetTyped(const QString &name, uint32_t type, int size) const;
    void PutData(const QString &name, uint32_t type, const QByteArray &data);

    HKEY FRootKey = HKEY_CURRENT_USER;
    REGSAM FAccess;
    bool FOpen = false;
    QStringList FPath;
    REGSAM FKeyAccess = 0;
};
