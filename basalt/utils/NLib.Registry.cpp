/*
 * Implements IfxRegistry over a TRegistry bound to one root key. A key is opened first; the typed
 * getters then read from that key and return the caller's default when no key is open or the value
 * is missing. Setters write to the open key, and the list getters refill the caller's string list.
 */
#include "basalt/utils/NLib.Registry.h"

#include "platform/registry/Registry.h"
#include "platform/text/StringList.h"

namespace {

class TfxRegistryIntf final : public TInterfacedObject<IfxRegistry>
{
public:
    // Starts with full access and the given root key; nothing is opened until OpenKey is called.
    explicit TfxRegistryIntf(uint32_t rootKey)
        : FRegistry(KEY_ALL_ACCESS)
    {
        FRegistry.SetRootKey(rootKey);
    }

    bool OpenKey(const QString &Key, bool ACanCreate) override
    {
        // Only a call that may create the key sets full access and opens the key for writing; any
        // other call opens it read-only.
        if (ACanCreate) {
            FRegistry.SetAccess(KEY_ALL_ACCESS);
            return FRegistry.OpenKey(Key, true);
        }
        return FRegistry.OpenKeyReadOnly(Key);
    }
    bool DeleteKey(const QString &Key) override { return FRegistry.DeleteKey(Key); }
    void CloseKey() override { FRegistry.CloseKey(); }
    bool DeleteValue(const QString &Name) override { return FRegistry.DeleteValue(Name); }

    QString GetString(const QString &Name, const QString &Default) override
    {
        return Readable(Name) ? FRegistry.ReadString(Name) : Default;
    }
    void SetString(const QString &Name, const QString &Value) override
    {
        FRegistry.WriteString(Name, Value);
    }
    int GetInteger(const QString &Name, int Default) override
    {
        return Readable(Name) ? FRegistry.ReadInteger(Name) : Default;
    }
    void SetInteger(const QString &Name, int Value) override
    {
        FRegistry.WriteInteger(Name, Value);
    }
    bool GetBool(const QString &Name, bool Default) override
    {
        return Readable(Name) ? FRegistry.ReadBool(Name) : Default;
    }
    void SetBool(const QString &Name, bool Value) override { FRegistry.WriteBool(Name, Value); }
    TDateTime GetDate(const QString &Name, TDateTime Default) override
    {
        return Readable(Name) ? FRegistry.ReadDate(Name) : Default;
    }
    void SetDate(const QString &Name, TDateTime Value) override
    {
        FRegistry.WriteDate(Name, Value);
    }

    void GetKeyNames(TStrings &Strings) override { Fill(Strings, FRegistry.GetKeyNames()); }
    void GetValueNames(TStrings &Strings) override { Fill(Strings, FRegistry.GetValueNames()); }

private:
    // Combines the two checks so that each getter falls back to its default rather than reading
    // from a missing key or value.
    bool Readable(const QString &Name) const
    {
        return FRegistry.HasCurrentKey() && FRegistry.ValueExists(Name);
    }
    static void Fill(TStrings &Strings, const QStringList &names)
    {
        // Clears the target first, so the caller's list ends up holding only the names that were
        // read.
        Strings.Clear();
        for (const QString &name : names)
            Strings.Add(name);
    }

    TRegistry FRegistry;
};

} // namespace

ComPtr<IfxRegistry> GetRegIntf(uint32_t ARootKey)
{
    return MakeCom<TfxRegistryIntf>(ARootKey);
}
