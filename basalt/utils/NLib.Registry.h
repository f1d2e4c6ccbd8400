#pragma once

#include "basalt/basalt_export.h"
#include "platform/core/Currency.h"
#include "platform/core/Unknown.h"

#include <QString>

#include <cstdint>

class TStrings;

// A reference-counted view of one registry root key for code that opens keys itself. Reads
// never raise for a missing value or when no key is open: they return the default.
// Belongs to the thread that uses it.
class IfxRegistry : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{5C0B7E61-2F4A-4D8B-9B1E-6A2E3C4D5F70}");

    virtual bool OpenKey(const QString &Key, bool ACanCreate) = 0;
    virtual bool DeleteKey(const QString &Key) = 0;
    virtual void CloseKey() = 0;
    virtual bool DeleteValue(const QString &Name) = 0;
    virtual QString GetString(const QString &Name, const QString &Default) = 0;
    virtual void SetString(const QString &Name, const QString &Value) = 0;
    virtual int GetInteger(const QString &Name, int Default) = 0;
    virtual void SetInteger(const QString &Name, int Value) = 0;
    virtual bool GetBool(const QString &Name, bool Default) = 0;
    virtual void SetBool(const QString &Name, bool Value) = 0;
    virtual TDateTime GetDate(const QString &Name, TDateTime Default) = 0;
    virtual void SetDate(const QString &Name, TDateTime Value) = 0;
    virtual void GetKeyNames(TStrings &Strings) = 0;
    virtual void GetValueNames(TStrings &Strings) = 0;
};

// Creates a registry view on the root key (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, ...); it lives
// as long as references to it exist.
BASALT_EXPORT ComPtr<IfxRegistry> GetRegIntf(uint32_t ARootKey);
