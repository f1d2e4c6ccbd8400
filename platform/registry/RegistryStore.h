#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// The registry as this system keeps it: the hives HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE are
// SQLite databases; HKEY_CLASSES_ROOT is a view of the user's and the machine's
// Software\Classes.
//
// Files: $BASALT_REGISTRY_DIR (default $XDG_CONFIG_HOME/basalt/registry, that is
// ~/.config/basalt/registry) holds HKEY_CURRENT_USER.sqlite and, unless BASALT_REGISTRY_MACHINE
// names another file, HKEY_LOCAL_MACHINE.sqlite. A hive file is created on the first write; reading
// a hive whose file does not exist sees an empty hive.
//
// Names: key and value names compare ignoring case (folded with QString::toUpper, as Windows
// compares registry names in upper case) and keep the case they were created with. Listings are
// sorted by the folded name.
//
// Values are stored as their Windows type number and their bytes in the Windows representation,
// so that .reg files move between this system and Windows unchanged.
//
// Durability and concurrency: every change is one SQLite transaction (BEGIN IMMEDIATE, WAL
// journal, a busy timeout of several seconds), so concurrent writers in several processes lose
// nothing and a crash leaves the last committed state. Each thread keeps its own connection per
// hive file, reopened when the file is replaced or removed.
//
// Errors: a hive file that cannot be opened, is not a registry database, is damaged, or was
// written by a newer schema raises ERegistryException naming the file; the file is never replaced
// or deleted. Writes to a hive that is read-only for this user return false.

using HKEY = uint32_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;
inline constexpr HKEY HKEY_USERS = 0x80000003;

// Value types with their Windows numbers.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_MULTI_SZ = 7;
inline constexpr uint32_t REG_QWORD = 11;

struct RegistryValue
{
    uint32_t Type = REG_NONE;
    QByteArray Data; // the Windows representation
    friend bool operator==(const RegistryValue &, const RegistryValue &) = default;
};

// The Windows representations of value data.
QByteArray RegEncodeString(const QString &text);           // UTF-16LE with the terminating NUL
QString RegDecodeString(const QByteArray &data);           // up to the first NUL
QByteArray RegEncodeMultiString(const QStringList &items); // each item NUL-terminated, then a NUL
QStringList RegDecodeMultiString(const QByteArray &data);  // up to the empty item
QByteArray RegEncodeDword(uint32_t value);                 // 4 bytes little-endian
QByteArray RegEncodeQword(uint64_t value);                 // 8 bytes little-endian
uint64_t RegDecodeInteger(const QByteArray &data);         // little-endian, up to 8 bytes

// The file that holds a hive (HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE) under the current
// environment.
QString RegistryHiveFile(HKEY hive);

// "HKEY_CURRENT_USER" and the other full names of the root keys.
QString RegistryRootName(HKEY root);

// One root key as callers see it. Paths are lists of key names below the root (the empty list is
// the root itself, which always exists and cannot be deleted). For HKEY_CLASSES_ROOT, keys and
// values of HKEY_CURRENT_USER\Software\Classes come first and those of the machine show through
// where the user has none; writes and new keys go to the user's classes; deletions go to the
// user's copy when there is one, else to the machine's.
//
// Cheap to create; any thread may use its own instances. Raises ERegistryException for root keys
// this system does not keep (HKEY_USERS and the others) and for the hive file errors above.
class RegistryView
{
public:
    explicit RegistryView(HKEY root);

    HKEY Root() const { return FRoot; }

    bool KeyExists(const QStringList &path) const;
    // Creates the key and any missing parents; false when the hive is read-only.
    bool CreateKey(const QStringList &path) const;
    // Deletes the key with its sub-keys and values; false when it does not exist.
    bool DeleteKey(const QStringList &path) const;
    // The stored names of the sub-keys or values (the default value is the empty name).
    QStringList SubKeyNames(const QStringList &path) const;
    QStringList ValueNames(const QStringList &path) const;
    std::optional<RegistryValue> ReadValue(const QStringList &path, const QString &name) const;
    // False when the key does not exist (and createKey is false) or the hive is read-only.
    bool WriteValue(const QStringList &path,
                    const QString &name,
                    const RegistryValue &value,
                    bool createKey = false) const;
    bool DeleteValue(const QStringList &path, const QString &name) const;

private:
    // The names a query lists for the key in every layer, one spelling per folded name.
    QStringList MergedNames(const QStringList &path, const char *sql) const;

    struct Layer
    {
        HKEY Hive;
        QStringList Prefix;
    };
    std::vector<Layer> FLayers; // in the order reads look at them; writes go to the first
    HKEY FRoot;
};
