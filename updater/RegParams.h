#pragma once

#include "platform/core/Variant.h"

#include <QString>

#include <memory>
#include <vector>

class TKsRegistry;
class TStringList;

// A store of typed named values backed by one registry section under HKEY_CURRENT_USER, with
// listeners called after a value changes. Descendants declare their values and defaults in
// SetDefaults; Load then reads the stored ones. In mdNormal every change is written to the
// registry at once; in mdSetDefault (while defaults are declared) changes stay in memory.
//
// Raises Exception "Параметр %s не найден" for an undeclared name, "Параметр int64 пока не
// обрабатывается" and "Неверный тип параметра" for values of types it cannot store, and the
// registry's errors. Main thread only.

enum TParamMode { mdNormal, mdSetDefault };
enum TParamType { tpInteger, tpBool, tpString, tpInt64 };

using TClientParamsListener = void (*)();

struct TParamData
{
    Variant value;
    TParamType vType = tpInteger;
    // Created on the first addListener.
    std::unique_ptr<std::vector<TClientParamsListener>> listeners;
};

class TParams
{
public:
    // ARegRootKey: the program's registry root (for example "\Software\NVX\ClientUpdater\3.2\");
    // the values live in its section "Params" unless CurrentSection says otherwise.
    explicit TParams(const QString &ARegRootKey);
    virtual ~TParams();
    TParams(const TParams &) = delete;
    TParams &operator=(const TParams &) = delete;

    QString CurrentSection() const;
    void SetCurrentSection(const QString &AValue);
    TParamMode Mode() const { return FMode; }

    Variant GetValue(const QString &AName) const;
    // Declares or changes a value; an unchanged value (compared with conversion) writes nothing
    // and calls no listener.
    void SetValue(const QString &AName, const Variant &AValue);
    int IndexOfParam(const QString &AName) const;
    void addListener(const QString &AParamName, TClientParamsListener AListener);
    void removeListener(const QString &AParamName, TClientParamsListener AListener);
    // Declares the defaults (SetDefaults) in mdSetDefault.
    void Reset();
    // Reset, then every declared value from the registry, the default where none is stored.
    virtual void Load();

protected:
    virtual void SetDefaults() = 0;

private:
    TParamData &Data(int AIndex) const;

    TParamMode FMode = mdNormal;
    std::unique_ptr<TStringList> FValueList;
    std::unique_ptr<TKsRegistry> FReg;
};
