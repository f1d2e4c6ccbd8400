/*
 * Tests in-process servers against real shared libraries: self-registration and creation through
 * the registry, early and late binding into the example server, when the runtime may unload a
 * library, the codes for broken registrations, and loading a type library from a library file.
 * Each test gets a fixture with its own TestHome holding the registry, COM initialised on the test
 * thread, and a private copy of the example server. Because of that copy, dlopen with RTLD_NOLOAD
 * tells whether this test's library is loaded. TearDown offers unused libraries for unloading
 * before it uninitialises COM.
 */
#include "tests/support/ExampleServer.h"

#include "platform/com/ComActivation.h"
#include "platform/com/ComServer.h"
#include "platform/com/Dispatch.h"
#include "platform/com/DynamicLibrary.h"
#include "platform/com/TypeLib.h"
#include "platform/registry/Registry.h"

#include "tests/support/TestSupport.h"

#include <QFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace {

// A test home with the registry inside, COM initialised on the test's thread, and a private copy
// of the example server, so that loading and unloading it is this test's alone.
class ComServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // S_OK rather than S_FALSE requires the test thread to start uninitialised.
        ASSERT_EQ(CoInitialize(), S_OK);
        FServer = FHome.file(QStringLiteral("example.so"));
        // QFile::copy does not overwrite, so this copy works only because each test's home starts
        // without example.so.
        ASSERT_TRUE(QFile::copy(QStringLiteral(COM_EXAMPLE_SERVER), FServer));
    }
    void TearDown() override
    {
        CoFreeUnusedLibraries();
        CoUninitialize();
    }

    // Calls one of the server's exports.
    HRESULT CallExport(const char *name)
    {
        // Takes a reference of its own for the call and drops it afterwards, so the library stays
        // loaded only if something else holds it. The export is called with no arguments.
        const HMODULE module = LoadLibrary(FServer);
        EXPECT_NE(module, nullptr) << DynamicLibraryErrorText().toStdString();
        const auto function = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, name));
        EXPECT_NE(function, nullptr) << name;
        // If the export is missing, the call is skipped and E_FAIL is returned, so a failed lookup
        // never calls through a null pointer.
        const HRESULT hr = function ? function() : E_FAIL;
        FreeLibrary(module);
        return hr;
    }

    static bool IsLoaded(const QString &path)
    {
        // RTLD_NOLOAD returns a handle only for a file that is already loaded, and never loads it.
        // The handle adds a reference, so it is closed at once to leave the load count as it was.
        void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    }

    static void WriteClass(const CLSID &clsid, const QString &library)
    {
        // An ASSERT inside a void helper ends only the helper, not the calling test.
        ASSERT_EQ(RegisterInprocServer(clsid, library, QString(), QStringLiteral("test")), S_OK);
    }

    TestHome FHome;
    QString FServer;
};

TEST_F(ComServerTest, RegistersItselfAndIsCreatedThroughTheRegistry)
{
    // The server writes its own registry keys. Every lookup below finds the class through those
    // keys.
    ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);

    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("CLSID\\") + GUIDToString(CLSID_Calculator)
                                    + QStringLiteral("\\InprocServer32")));
    // The default value is the path of this test's copy, so the server registers the file it was
    // loaded from.
    EXPECT_EQ(reg.ReadString(QString()), FServer);
    EXPECT_EQ(reg.ReadString(QStringLiteral("ThreadingModel")), QStringLiteral("Apartment"));
    // Only served classes are registered.
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\CLSID\\") + GUIDToString(CLSID_Declared)));

    CLSID clsid;
    // The ProgID lookup ignores case, while the reverse lookup returns the registered spelling.
    EXPECT_EQ(CLSIDFromProgID(QStringLiteral("comexample.calculator"), &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Calculator);
    EXPECT_EQ(ClassIDToProgID(CLSID_Calculator), QStringLiteral("ComExample.Calculator"));

    ComPtr<IExampleCalc> calc;
    ASSERT_EQ(CoCreateInstance(CLSID_Calculator,
                               nullptr,
                               CLSCTX_INPROC_SERVER,
                               IExampleCalc::IID,
                               calc.put_void()),
              S_OK);
    int32_t sum = 0;
    EXPECT_EQ(calc->Add(2, 3, &sum), S_OK);
    EXPECT_EQ(sum, 5);
    WideString file;
    // The object reports this test's copy as its library, so it was created from that file.
    ASSERT_EQ(calc->GetLibraryFile(file.put()), S_OK);
    EXPECT_EQ(file.ToQString(), FServer);

    // The same object through late binding.
    const ComPtr<IDispatch> disp = calc.As<IDispatch>();
    ASSERT_TRUE(disp);
    EXPECT_EQ(DispatchInvoke(disp.get(), QStringLiteral("Add"), DISPATCH_METHOD, {40, 2})
                      .AsInteger(),
              42);
    EXPECT_EQ(DispatchInvoke(disp.get(), QStringLiteral("Scale"), DISPATCH_METHOD, {3}).AsInteger(),
              30);
    // Named arguments may come in any order, here Factor before Value.
    EXPECT_EQ(DispatchInvoke(disp.get(),
                             QStringLiteral("Scale"),
                             DISPATCH_METHOD,
                             {},
                             {{QStringLiteral("Factor"), 2}, {QStringLiteral("Value"), 4}})
                      .AsInteger(),
              8);
    // Concat takes strings and an integer together and joins their text.
    EXPECT_EQ(DispatchInvoke(disp.get(),
                             QStringLiteral("Concat"),
                             DISPATCH_METHOD,
                             {QStringLiteral("a"), 1, QStringLiteral("b")})
                      .AsString(),
              QStringLiteral("a1b"));
    DispatchInvoke(disp.get(),
                   QStringLiteral("Caption"),
                   DISPATCH_PROPERTYPUT,
                   {QStringLiteral("Sum")});
    EXPECT_EQ(DispatchInvoke(disp.get(), QStringLiteral("Caption"), DISPATCH_PROPERTYGET)
                      .AsString(),
              QStringLiteral("Sum"));
    try {
        // Fail raises inside the server. The record's Source is the class's ProgID.
        DispatchInvoke(disp.get(), QStringLiteral("Fail"), DISPATCH_METHOD);
        ADD_FAILURE() << "no exception";
    } catch (const EOleException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The calculator is broken"));
        EXPECT_EQ(e.Source(), QStringLiteral("ComExample.Calculator"));
    }

    // CreateOleObject goes from the ProgID to the class and returns an IDispatch.
    const ComPtr<IDispatch> byProgId = CreateOleObject(QStringLiteral("ComExample.Calculator"));
    EXPECT_EQ(DispatchInvoke(byProgId.get(), QStringLiteral("Version"), DISPATCH_PROPERTYGET)
                      .AsInteger(),
              12);

    // After unregistering, creation, the ProgID lookup and the reverse lookup all fail, so every
    // key the server wrote was removed.
    ASSERT_EQ(CallExport("DllUnregisterServer"), S_OK);
    ComPtr<IUnknown> none;
    EXPECT_EQ(CoCreateInstance(CLSID_Calculator,
                               nullptr,
                               CLSCTX_ALL,
                               IID_IUnknown,
                               none.put_void()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CLSIDFromProgID(QStringLiteral("ComExample.Calculator"), &clsid), CO_E_CLASSSTRING);
    QString progId;
    EXPECT_EQ(ProgIDFromCLSID(CLSID_Calculator, &progId), REGDB_E_CLASSNOTREG);
}

// What the callback server's entry points do when they are called; each test sets it.
std::function<void(const char *entry)> EntryAction;
// The server is handed this plain function, because it takes only a function pointer. The function
// forwards to EntryAction, which may be a capturing lambda, and does nothing while EntryAction is
// empty.
void OnEntry(const char *entry)
{
    if (EntryAction)
        EntryAction(entry);
}

TEST_F(ComServerTest, EntryPointsMayCallBackAndAreNotUnloadedUnderneath)
{
    const QString server = FHome.file(QStringLiteral("callback.so"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(COM_CALLBACK_SERVER), server));
    WriteClass(CLSID_Callback, server);
    const auto askClass = [] {
        ComPtr<IClassFactory> factory;
        return CoGetClassObject(CLSID_Callback,
                                CLSCTX_INPROC_SERVER,
                                nullptr,
                                IClassFactory::IID,
                                factory.put_void());
    };
    ASSERT_EQ(askClass(), CLASS_E_CLASSNOTAVAILABLE); // now the runtime holds the library
    // A separate reference reaches the test hook. Once it is freed, the runtime's reference alone
    // keeps the library, and the callback stored in it, loaded.
    const HMODULE module = LoadLibrary(server);
    using TSetEntryCallback = void (*)(void (*)(const char *));
    const auto setEntryCallback = reinterpret_cast<TSetEntryCallback>(
            GetProcAddress(module, "SetEntryCallback"));
    ASSERT_NE(setEntryCallback, nullptr) << "the server exports its test hook";
    setEntryCallback(OnEntry);
    FreeLibrary(module);
    // The actions below capture locals by reference, so EntryAction is cleared however the test
    // ends, including by a failed ASSERT.
    const auto clearAction = qScopeGuard([] { EntryAction = nullptr; });

    // Another thread frees unused libraries while the class object is asked for: the library
    // whose code is running stays.
    bool loadedDuringCall = false;
    // This runs inside DllGetClassObject. Joining a thread that frees unused libraries would hang
    // if the runtime held a lock across the entry call. The library must still be loaded while its
    // own code waits on the stack.
    EntryAction = [&](const char *entry) {
        if (QByteArray(entry) != "DllGetClassObject")
            return;
        std::thread(CoFreeUnusedLibraries).join();
        loadedDuringCall = IsLoaded(server);
    };
    EXPECT_EQ(askClass(), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_TRUE(loadedDuringCall);

    // DllCanUnloadNow asks for a class object: no deadlock, and the library that handed one out
    // while it was asked stays.
    EntryAction = [&](const char *entry) {
        if (QByteArray(entry) == "DllCanUnloadNow")
            askClass();
    };
    // The detached thread shares ownership of the promise, so it can still set a value after the
    // test has left on a timeout. A deadlocked thread is abandoned instead of blocking the test
    // run.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([done] {
        CoInitialize();
        CoFreeUnusedLibraries();
        CoUninitialize();
        done->set_value();
    }).detach();
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready)
            << "CoFreeUnusedLibraries deadlocked";
    EXPECT_TRUE(IsLoaded(server));

    EntryAction = nullptr;
    // With the action cleared and nothing held, DllCanUnloadNow agrees, and the library is
    // unloaded.
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(server));
}

TEST_F(ComServerTest, StaysLoadedWhileObjectsFactoriesOrLocksLive)
{
    WriteClass(CLSID_Calculator, FServer);
    const HMODULE probe = LoadLibrary(FServer);
    const auto canUnloadNow = reinterpret_cast<DllCanUnloadNowFunc>(
            GetProcAddress(probe, "DllCanUnloadNow"));
    ASSERT_NE(canUnloadNow, nullptr);
    // Nothing has been handed out yet, so the server can be unloaded.
    EXPECT_EQ(canUnloadNow(), S_OK);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_Calculator,
                               CLSCTX_INPROC_SERVER,
                               nullptr,
                               IClassFactory::IID,
                               factory.put_void()),
              S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "a held factory";
    ComPtr<IExampleCalc> a;
    ComPtr<IExampleCalc> b;
    ASSERT_EQ(factory->CreateInstance(nullptr, IExampleCalc::IID, a.put_void()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IExampleCalc::IID, b.put_void()), S_OK);
    EXPECT_NE(a, b) << "a new object per request";
    // The lock is counted apart from object references and keeps the server even after every
    // object is gone.
    ASSERT_EQ(factory->LockServer(true), S_OK);
    factory.reset();
    a.reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "one object left and a lock";
    ComPtr<IUnknown> c = b.As<IUnknown>();
    b.reset();
    // c holds the same object through IUnknown, so the count follows objects, not interface
    // pointers.
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "the object through another interface";
    c.reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "the lock";

    // Still locked: CoFreeUnusedLibraries keeps the library.
    FreeLibrary(probe);
    CoFreeUnusedLibraries();
    ASSERT_TRUE(IsLoaded(FServer));
    // The new factory comes from the library that is still loaded.
    ASSERT_EQ(CoGetClassObject(CLSID_Calculator,
                               CLSCTX_INPROC_SERVER,
                               nullptr,
                               IClassFactory::IID,
                               factory.put_void()),
              S_OK);
    // This LockServer(false) balances the earlier lock. The library unloading at the end shows
    // that the extra unlock after it did not leave a count that keeps the library loaded.
    factory->LockServer(false);
    factory->LockServer(false); // unbalanced: must not keep the library forever
    factory.reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(FServer));
}

TEST_F(ComServerTest, CreationFailuresAnswerTheirCodes)
{
    const CLSID missingFile = MakeGUID("{0C000000-0000-0000-0000-000000000001}");
    const CLSID notALibrary = MakeGUID("{0C000000-0000-0000-0000-000000000002}");
    // The file has a library's suffix but only text inside, so it gets past the file lookup and
    // fails when loaded.
    const QString textFile = FHome.file(QStringLiteral("text.so"));
    {
        QFile f(textFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a library");
    }
    WriteClass(missingFile, FHome.file(QStringLiteral("gone.so")));
    WriteClass(notALibrary, textFile);
    // This file is a library that has no DllGetClassObject, so loading it works and finding the
    // entry point fails.
    WriteClass(CLSID_Orphan, QStringLiteral(COM_PARTIAL_TYPELIB_ONLY));
    // The example server is registered for a class it does not serve, so its DllGetClassObject
    // refuses the class.
    WriteClass(CLSID_Declared, FServer);
    WriteClass(CLSID_Calculator, FServer);

    struct Row
    {
        const char *name;
        CLSID clsid;
        CLSCTX context;
        bool aggregate;
        HRESULT code;
    };
    const Row rows[] = {
            {"class not registered",
             MakeGUID("{0C000000-0000-0000-0000-0000000000FF}"),
             CLSCTX_ALL,
             false,
             REGDB_E_CLASSNOTREG},
            {"library file missing", missingFile, CLSCTX_ALL, false, HRESULT_MOD_NOT_FOUND},
            {"file is not a library", notALibrary, CLSCTX_ALL, false, CO_E_ERRORINDLL},
            {"library without DllGetClassObject", CLSID_Orphan, CLSCTX_ALL, false, CO_E_ERRORINDLL},
            {"class the library does not serve",
             CLSID_Declared,
             CLSCTX_ALL,
             false,
             CLASS_E_CLASSNOTAVAILABLE},
            {"no in-process context",
             CLSID_Calculator,
             CLSCTX_LOCAL_SERVER,
             false,
             REGDB_E_CLASSNOTREG},
            {"aggregation", CLSID_Calculator, CLSCTX_ALL, true, CLASS_E_NOAGGREGATION},
    };
    // TOuter exists only to provide a real IUnknown to pass as the outer object.
    class TOuter final : public TAutoObject<IDispatch>
    {
    };
    const ComPtr<IDispatch> outer = MakeCom<TOuter>();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The out pointer starts non-null, so each row also checks that its failure clears it.
        void *object = reinterpret_cast<void *>(1);
        EXPECT_EQ(CoCreateInstance(row.clsid,
                                   row.aggregate ? outer.get() : nullptr,
                                   row.context,
                                   IID_IUnknown,
                                   &object),
                  row.code);
        EXPECT_EQ(object, nullptr);
    }
    // A null out pointer is refused with E_POINTER, where a valid one gets CO_E_CLASSSTRING for
    // the same unknown ProgID.
    EXPECT_EQ(CLSIDFromProgID(QStringLiteral("No.Such"), nullptr), E_POINTER);
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(QStringLiteral("No.Such"), &clsid), CO_E_CLASSSTRING);
}

TEST_F(ComServerTest, LoadsTheTypeLibraryOfALibraryFile)
{
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadTypeLib(FServer, lib.put()), S_OK);
    // The description was copied: the file is not kept loaded for it.
    EXPECT_FALSE(IsLoaded(FServer));

    WideString name;
    WideString doc;
    ASSERT_EQ(lib->GetDocumentation(-1, name.put(), doc.put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(name.ToQString(), QStringLiteral("ComExample"));
    EXPECT_EQ(doc.ToQString(), QStringLiteral("ComExample Library"));
    TLIBATTR *libAttr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&libAttr), S_OK);
    EXPECT_EQ(libAttr->guid, LIBID_ComExample);
    EXPECT_EQ(libAttr->wMajorVerNum, 1);
    EXPECT_EQ(libAttr->wMinorVerNum, 2);
    lib->ReleaseTLibAttr(libAttr);

    // These are the kinds of the example library's six types, in index order. The Calculator
    // coclass is index 3.
    const TYPEKIND kinds[] = {TKIND_ENUM,
                              TKIND_INTERFACE,
                              TKIND_DISPATCH,
                              TKIND_COCLASS,
                              TKIND_ALIAS,
                              TKIND_COCLASS};
    ASSERT_EQ(lib->GetTypeInfoCount(), std::size(kinds));
    for (uint32_t i = 0; i < std::size(kinds); ++i) {
        TYPEKIND kind;
        ASSERT_EQ(lib->GetTypeInfoType(i, &kind), S_OK);
        EXPECT_EQ(kind, kinds[i]) << i;
    }
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(CLSID_Calculator, info.put()), S_OK);
    TYPEATTR *attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, CLSID_Calculator);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    info->ReleaseTypeAttr(attr);
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.ToQString(), QStringLiteral("Calculator"));
    ComPtr<ITypeLib> containing;
    uint32_t index = 0;
    ASSERT_EQ(info->GetContainingTypeLib(containing.put(), &index), S_OK);
    EXPECT_EQ(containing, lib);
    // The type reports the library it came from and its own index in it, here 3.
    EXPECT_EQ(index, 3u);

    // 6 is one past the last of the six types, for documentation and type info alike.
    EXPECT_EQ(lib->GetDocumentation(6, name.put(), nullptr, nullptr, nullptr),
              TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(lib->GetTypeInfo(6, info.put()), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(ComServerTest, TypeLibraryLoadFailures)
{
    const QString textFile = FHome.file(QStringLiteral("text.so"));
    {
        QFile f(textFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a library");
    }
    struct Row
    {
        const char *name;
        QString file;
    };
    // Every cause of failure, including an empty path, answers the single code
    // TYPE_E_CANTLOADLIBRARY and leaves lib null.
    const Row rows[] = {
            {"missing file", FHome.file(QStringLiteral("gone.so"))},
            {"not a library", textFile},
            {"library without DllGetTypeLib", QStringLiteral(COM_PARTIAL_FACTORY_ONLY)},
            {"empty name", QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ComPtr<ITypeLib> lib;
        EXPECT_EQ(LoadTypeLib(row.file, lib.put()), TYPE_E_CANTLOADLIBRARY);
        EXPECT_FALSE(lib);
    }
}

} // namespace
