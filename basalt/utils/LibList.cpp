#include "basalt/utils/LibList.h"

#include "platform/core/Exception.h"
#include "platform/text/StringList.h"

#include <memory>

namespace {

// The names loaded so far, each with the handle it was loaded under; the list is made on first
// use, and what it holds is released when the library ends.
class TLibList
{
public:
    ~TLibList() { Unload(); }

    void Add(const QString &name, HMODULE module)
    {
        if (!FList)
            FList = std::make_unique<TStringList>();
        FList->AddObject(name, UnownedObject(module));
    }

    void Unload()
    {
        if (!FList)
            return;
        for (int i = FList->Count() - 1; i >= 0; --i) {
            FreeLibrary(FList->Objects(i));
            FList->Delete(i);
        }
        FList.reset();
    }

private:
    std::unique_ptr<TStringList> FList;
};

TLibList &Libs()
{
    static TLibList libs;
    return libs;
}

} // namespace

HMODULE qorLoadLibrary(const QString &libName)
{
    Assert(!libName.isEmpty());
    HMODULE module = LoadLibrary(libName);
    if (module)
        Libs().Add(libName, module);
    return module;
}

void qorUnloadLibraries()
{
    Libs().Unload();
}
