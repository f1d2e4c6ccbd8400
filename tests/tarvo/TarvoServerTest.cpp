// The plug-in as an in-process server: its exports, the factories it serves in their order, its
// registration, its type library and the document types it fetches when it loads.
#include "tests/tarvo/TarvoTestSupport.h"

#include "outside/framework/LocalKernel.h"
#include "outside/framework/Navarch_TLB.h"
#include "platform/com/ComActivation.h"
#include "platform/com/ComString.h"
#include "platform/registry/Registry.h"
#include "tarvo/tarvo_TLB.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <set>

namespace {

// A class id no factory of the plug-in answers; it is used only to get CLASS_E_CLASSNOTAVAILABLE.
constexpr GUID UnknownClass = MakeGUID("{0BADC0DE-0000-4000-8000-000000000001}");

// One row of the export table: the arguments to GetClassObject and the HRESULT expected back.
struct ExportCase
{
    const char *Name;
    GUID Clsid;
    GUID Iid;
    HRESULT Result;
};

TEST(TarvoServer, GetClassObjectAnswersAsAnInProcessServerMust)
{
    TarvoFixture plugin;
    const ExportCase cases[] = {
            {"known class, class factory", CLASS_ImportDocModule, IClassFactory::IID, S_OK},
            {"known class, IUnknown", CLASS_AboutFormModule, IID_IUnknown, S_OK},
            {"unknown class", UnknownClass, IClassFactory::IID, CLASS_E_CLASSNOTAVAILABLE},
            {"declared class without a factory",
             CLASS_TarvoFkSchemaVersionModule,
             IClassFactory::IID,
             CLASS_E_CLASSNOTAVAILABLE},
            {"known class, interface a factory lacks",
             CLASS_ImportDocModule,
             IClientObject::IID,
             E_NOINTERFACE},
    };
    for (const ExportCase &c : cases) {
        // Preset to a non-null value so the check below sees whether a failing call clears the out
        // pointer rather than leaving it untouched.
        void *object = reinterpret_cast<void *>(0x1);
        EXPECT_EQ(plugin.GetClassObject(c.Clsid, c.Iid, &object), c.Result) << c.Name;
        EXPECT_EQ(object != nullptr, c.Result == S_OK) << c.Name;
        // Each served object holds a reference on the library; it is released here so it does not
        // reach the next case.
        if (object)
            static_cast<IUnknown *>(object)->Release();
    }
}

TEST(TarvoServer, CanUnloadNowCountsObjectsFactoriesAndLocks)
{
    TarvoFixture plugin;
    plugin.Load();
    EXPECT_EQ(plugin.CanUnloadNow(), S_OK) << "nothing asked of the library yet";

    // The first reference the library hands out; holding it alone must keep the library from
    // unloading.
    ComPtr<IClassFactory> factory = plugin.Factory(CLASS_TarvoImportStatusProcess);
    ASSERT_TRUE(factory);
    EXPECT_EQ(plugin.CanUnloadNow(), S_FALSE) << "a factory reference is held";

    ComPtr<IUnknown> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.put_void()), S_OK);
    // The factory is released first so that S_FALSE below can come only from the live object.
    factory.reset();
    EXPECT_EQ(plugin.CanUnloadNow(), S_FALSE) << "an object lives";
    object.reset();
    EXPECT_EQ(plugin.CanUnloadNow(), S_OK) << "everything released";

    factory = plugin.Factory(CLASS_ImportDocModule);
    // A lock with no reference held: after the reset only the lock count keeps the library from
    // unloading.
    factory->LockServer(true);
    factory.reset();
    EXPECT_EQ(plugin.CanUnloadNow(), S_FALSE) << "the server is locked";
    // The temporary factory is released at the end of the statement, so S_OK below shows both the
    // lock count and the reference count back at zero.
    plugin.Factory(CLASS_ImportDocModule)->LockServer(false);
    EXPECT_EQ(plugin.CanUnloadNow(), S_OK);
}

struct ServedCase
{
    GUID Clsid;
    const char *ClassName;
    GUID Interface; // the client interface the object is served under
};

TEST(TarvoServer, EachClassIsServedByItsModuleTheAboutBoxByThePluginsOwn)
{
    TarvoFixture plugin;
    const ServedCase cases[] = {
            {CLASS_ImportDocDocument, "TImportDocDocument", IStdDocument::IID},
            {CLASS_ExportDocDocument, "TExportDocDocument", IStdDocument::IID},
            {CLASS_ImportDocModule, "TImportDocModule", IClientObject::IID},
            {CLASS_ExportDocModule, "TExportDocModule", IClientObject::IID},
            {CLASS_TarvoFkDocTypeListModule, "TTarvoDocTypeListModule", IClientObject::IID},
            {CLASS_TarvoFkDocTypeListReference, "TTarvoDocTypeListReference", IStdReference::IID},
            // Served twice; the factory created last wins.
            {CLASS_AboutFormModule, "TTarvoAboutFormModule", IClientObject::IID},
            {CLASS_TarvoImportStatusProcess, "TTarvoImportStatusProcess", IProcessor::IID},
    };
    for (const ServedCase &c : cases) {
        // Create asks the factory for IClientObject; a null result means either no factory or a
        // failed CreateInstance.
        const ComPtr<IClientObject> object = plugin.Create(c.Clsid);
        ASSERT_TRUE(object) << c.ClassName;
        QString name;
        object->GetClassName(name);
        EXPECT_EQ(name, QString::fromLatin1(c.ClassName));
        ComPtr<IUnknown> served;
        // The class name alone does not prove the interface, so each object is also asked for the
        // one it is served under.
        EXPECT_EQ(object->QueryInterface(c.Interface, served.put_void()), S_OK) << c.ClassName;
    }
}

TEST(TarvoServer, EachFormModuleHandsTheClientItsFormOnceInitialised)
{
    TarvoFixture plugin;
    // The expected text is only part of the window title. The class served under IProcessor has no
    // form and is left out of the list.
    const std::pair<CLSID, const char *> cases[] = {
            {CLASS_ImportDocDocument, "Входящий документ"},
            {CLASS_ExportDocDocument, "Исходящий документ"},
            {CLASS_ImportDocModule, "Список входящих документов"},
            {CLASS_ExportDocModule, "Список исходящих документов"},
            {CLASS_TarvoFkDocTypeListModule, "Типы документов обмена"},
            {CLASS_TarvoFkDocTypeListReference, "Типы документов обмена"},
            {CLASS_AboutFormModule, "О программе"},
    };
    for (const auto &[clsid, caption] : cases) {
        const ComPtr<IClientObject> module = plugin.Create(clsid);
        ASSERT_TRUE(module) << caption;
        QString text;
        // Initialize gets no parent and an empty string; its HRESULT and its last error text are
        // both checked, since a module can return S_OK and still record an error.
        EXPECT_EQ(module->Initialize(nullptr, QString()), S_OK) << caption;
        module->GetLastErrorText(text);
        EXPECT_TRUE(text.isEmpty()) << text.toStdString();
        QWidget *form = nullptr;
        module->GetForm(form);
        ASSERT_NE(form, nullptr) << caption;
        // contains rather than equality, so a title carrying more than the caption still passes.
        EXPECT_TRUE(form->windowTitle().contains(QString::fromUtf8(caption)))
                << form->windowTitle().toStdString();
    }
}

// Reads the default value (empty value name) of a key under HKEY_CLASSES_ROOT, opened read-only. A
// key that cannot be opened gives a marker that no real value equals, so a missing key is told
// apart from an empty value.
QString RegistryValue(const QString &AKey)
{
    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    if (!reg.OpenKey(AKey, false))
        return QStringLiteral("<no key>");
    return reg.ReadString(QString());
}

TEST(TarvoServer, RegistrationRoundTrip)
{
    TarvoFixture plugin;
    ASSERT_EQ(plugin.RegisterServer(), S_OK);
    const QString clsid = GUIDToString(CLASS_ImportDocModule);
    // The server path is checked only by its ending, since the directory depends on the build.
    EXPECT_TRUE(RegistryValue(QStringLiteral("\\CLSID\\%1\\InprocServer32").arg(clsid))
                        .endsWith(u"tarvo.so"));
    EXPECT_EQ(RegistryValue(QStringLiteral("\\CLSID\\%1\\ProgID").arg(clsid)),
              QStringLiteral("tarvo.ImportDocModule"));
    // The ProgID key maps back to the same class id, so the mapping holds in both directions.
    EXPECT_EQ(RegistryValue(QStringLiteral("\\tarvo.ImportDocModule\\CLSID")), clsid);
    const QString typeLib = QStringLiteral("\\TypeLib\\") + GUIDToString(LIBID_tarvo);
    EXPECT_EQ(RegistryValue(typeLib + QStringLiteral("\\1.0")), QStringLiteral("tarvo Library"));
    // The type library is registered under its version, locale 0 and win32, pointing at the same
    // library file.
    EXPECT_TRUE(RegistryValue(typeLib + QStringLiteral("\\1.0\\0\\win32")).endsWith(u"tarvo.so"));
    EXPECT_EQ(RegistryValue(QStringLiteral("\\CLSID\\%1")
                                    .arg(GUIDToString(CLASS_TarvoFkSchemaVersionModule))),
              QStringLiteral("<no key>"))
            << "a class without a factory is not registered";

    // The client creates the classes through the registry.
    ComPtr<IClientObject> object;
    // Only the registry entries written above lead CoCreateInstance to the library.
    ASSERT_EQ(CoCreateInstance(CLASS_AboutFormModule,
                               nullptr,
                               CLSCTX_INPROC_SERVER,
                               IClientObject::IID,
                               object.put_void()),
              S_OK);
    QString name;
    object->GetClassName(name);
    EXPECT_EQ(name, QStringLiteral("TTarvoAboutFormModule"));
    // Released before unregistering, so no object of the library is alive when its keys go.
    object.reset();

    ASSERT_EQ(plugin.UnregisterServer(), S_OK);
    EXPECT_EQ(RegistryValue(QStringLiteral("\\CLSID\\%1").arg(clsid)), QStringLiteral("<no key>"));
    EXPECT_EQ(RegistryValue(QStringLiteral("\\tarvo.ImportDocModule")), QStringLiteral("<no key>"));
    EXPECT_EQ(RegistryValue(typeLib), QStringLiteral("<no key>"));
    // The library is still loaded in this process, yet creation fails: CoCreateInstance finds
    // classes through the registry, not through loaded libraries.
    EXPECT_EQ(CoCreateInstance(CLASS_ImportDocModule,
                               nullptr,
                               CLSCTX_INPROC_SERVER,
                               IClientObject::IID,
                               object.put_void()),
              REGDB_E_CLASSNOTREG);
}

TEST(TarvoServer, TypeLibraryDescribesTheNineClassesOverTheClientsInterfaces)
{
    // No fixture: both type libraries are loaded straight from their files, with no server and no
    // registration.
    ComPtr<ITypeLib> tarvo;
    ASSERT_EQ(LoadTypeLib(QStringLiteral(TARVO_LIBRARY), tarvo.put()), S_OK);
    ComPtr<ITypeLib> navarch;
    ASSERT_EQ(LoadTypeLib(QStringLiteral(NAVARCH_TLB), navarch.put()), S_OK);

    TLIBATTR *attr = nullptr;
    ASSERT_EQ(tarvo->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, LIBID_tarvo);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    tarvo->ReleaseTLibAttr(attr);
    BSTR name = nullptr, doc = nullptr;
    // Index -1 asks ITypeLib::GetDocumentation for the library itself rather than one of its
    // types.
    ASSERT_EQ(tarvo->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(BStrToQString(name), QStringLiteral("tarvo"));
    EXPECT_EQ(BStrToQString(doc), QStringLiteral("tarvo Library"));
    SysFreeString(name);
    SysFreeString(doc);

    std::set<QString> coclasses;
    // Coclasses are gathered by name. Every other type is looked up by GUID in the client's
    // library, so an interface the plug-in declares itself fails here.
    for (uint32_t i = 0; i < tarvo->GetTypeInfoCount(); ++i) {
        TYPEKIND kind;
        tarvo->GetTypeInfoType(i, &kind);
        BSTR typeName = nullptr;
        tarvo->GetDocumentation(static_cast<int32_t>(i), &typeName, nullptr, nullptr, nullptr);
        ComPtr<ITypeInfo> info;
        tarvo->GetTypeInfo(i, info.put());
        TYPEATTR *typeAttr = nullptr;
        info->GetTypeAttr(&typeAttr);
        if (kind == TKIND_COCLASS) {
            coclasses.insert(BStrToQString(typeName));
        } else {
            // Every interface the classes implement comes from the client's library.
            ComPtr<ITypeInfo> imported;
            EXPECT_EQ(navarch->GetTypeInfoOfGuid(typeAttr->guid, imported.put()), S_OK)
                    << BStrToQString(typeName).toStdString();
        }
        info->ReleaseTypeAttr(typeAttr);
        SysFreeString(typeName);
    }
    // Compared as a whole set, so an extra coclass fails as well as a missing one. The class
    // without a factory is still described here, although it is neither served nor registered.
    EXPECT_EQ(coclasses,
              (std::set<QString>{"TarvoFkDocTypeListModule",
                                 "TarvoFkDocTypeListReference",
                                 "ImportDocModule",
                                 "ImportDocDocument",
                                 "ExportDocModule",
                                 "ExportDocDocument",
                                 "TarvoFkSchemaVersionModule",
                                 "TarvoImportStatusProcess",
                                 "AboutFormModule"}));
}

TEST(TarvoServer, DocumentTypesAreFetchedOnceWhenTheLibraryLoads)
{
    // LibraryInitialised is per process, and the load-time fetch happens only once, so a test run
    // after another in the same process has nothing left to observe.
    if (TarvoFixture::LoadedBefore())
        GTEST_SKIP() << "an earlier test of this process initialised the library";
    TarvoFixture plugin;
    // The log is read before the first class-object request, so any entry here would come from the
    // fixture's own login.
    EXPECT_TRUE(plugin.LoggedRequests().isEmpty());
    // Four objects of two classes must still give one request, so the fetch belongs to the library
    // load, not to each object.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(plugin.Create(CLASS_ImportDocModule));
    ASSERT_TRUE(plugin.Create(CLASS_TarvoFkDocTypeListReference));
    const QStringList requests = plugin.LoggedRequests();
    ASSERT_EQ(requests.size(), 1) << requests.join(u'\n').toStdString();
    EXPECT_TRUE(requests[0].contains(u"providerName=\"TARVO_FK_DOC_TYPE\""))
            << requests[0].toStdString();
}

// The document types cannot be had: the client is not logged in yet, or the server fails the
// fetch. The library still loads and serves its classes; nothing is shown to the user.
TEST(TarvoServer, LoadsAndServesWhenTheDocumentTypesCannotBeFetched)
{
    if (TarvoFixture::LoadedBefore())
        GTEST_SKIP() << "an earlier test of this process initialised the library";
    // The fault switch makes appserver answer every DATASETFETCH request with HTTP status 500.
    TarvoFixture plugin(QString(),
                        {QStringLiteral("--fault"), QStringLiteral("DATASETFETCH=http:500")});
    ASSERT_TRUE(plugin.Create(CLASS_AboutFormModule));
    // The dialog log stays empty: the failed fetch reaches the user in no dialog.
    EXPECT_EQ(plugin.Dialogs(), QString());
}

TEST(TarvoServer, LoadsWithoutFetchingBeforeTheClientLogsIn)
{
    if (TarvoFixture::LoadedBefore())
        GTEST_SKIP() << "an earlier test of this process initialised the library";
    TarvoFixture plugin;
    // The session is closed before the library is first asked for a class, so the load finds no
    // logged-in client.
    DisconnectFromServer();
    ASSERT_TRUE(plugin.Create(CLASS_TarvoImportStatusProcess));
    EXPECT_TRUE(plugin.LoggedRequests().isEmpty());
}

} // namespace
