// The stand-in of an SSL certificate provider: an outside in-process server registered in the
// registry (DllRegisterServer) under the program identifier "TolvexSSL.CertificateProvider".
// Its texts name the user they were asked for, and every call goes to the call log.
#include "outside/tolvex/CallLog.h"
#include "updater/server/TOLVEXLib_TLB.h"

#include "platform/com/ComServer.h"

#include <iterator>

namespace {

// Class identifier under which ServingModule adds the provider class; the type library lists it as
// the coclass CertificateProvider.
inline constexpr CLSID CLSID_CertificateProvider = MakeGUID(
        "{6B0E7C1A-2F4D-4E8B-9C3A-1D5F7E9A0B24}");

const TypeInfoDesc Types[] = {
        {TKIND_INTERFACE, u"ISSLCertificateProvider", ISSLCertificateProvider::IID, nullptr},
        {TKIND_COCLASS, u"CertificateProvider", CLSID_CertificateProvider, nullptr},
};

// Type library version 1.0; the type count comes from std::size(Types), so an entry added to Types
// is counted without another change.
const TypeLibDesc Library = {sizeof(TypeLibDesc),
                             u"TolvexSSL",
                             MakeGUID("{8E41D2B7-5A0C-4F93-B6E1-3C7D9F2A4E85}"),
                             1,
                             0,
                             u"SSL certificate provider",
                             static_cast<uint32_t>(std::size(Types)),
                             Types};

// Built on first call, so every provider object and the export macro share this one module.
TComServerModule &Module()
{
    static TComServerModule module(Library);
    return module;
}

class TCertificateProvider final : public TInterfacedObject<ISSLCertificateProvider>
{
public:
    // Each object holds a module reference for as long as it lives.
    TCertificateProvider()
        : FReference(Module())
    {}

    HRESULT GetCertificate(BSTR AUserName, BSTR *AValue) override
    {
        return Answer("GetCertificate", BStrToQString(AUserName), AValue);
    }
    HRESULT GetPrivateKey(BSTR AUserName, BSTR *AValue) override
    {
        return Answer("GetPrivateKey", BStrToQString(AUserName), AValue);
    }
    HRESULT GetKeyPassword(BSTR AUserName, BSTR *AValue) override
    {
        return Answer("GetKeyPassword", BStrToQString(AUserName), AValue);
    }
    HRESULT GetCACertificates(BSTR *AValue) override
    {
        return Answer("GetCACertificates", QString(), AValue);
    }

private:
    // All four methods end here. A null out pointer gives E_POINTER before anything is logged.
    // Otherwise the call is logged with the user name, and the reply is the operation name, plus a
    // colon and the user when one was given: GetCertificate for "bob" logs
    // "SSLProvider.GetCertificate bob" and returns "GetCertificate:bob", while GetCACertificates
    // returns just "GetCACertificates".
    static HRESULT Answer(const char *AOperation, const QString &AUserName, BSTR *AValue)
    {
        if (!AValue)
            return E_POINTER;
        const QString operation = QLatin1String(AOperation);
        LogCall(QStringLiteral("SSLProvider"), operation, AUserName);
        *AValue = SysAllocQString(AUserName.isEmpty() ? operation : operation + u':' + AUserName);
        return S_OK;
    }

    TComModuleReference FReference;
};

TComServerModule &ServingModule()
{
    // The static local runs this once, on the first call, so the class is added before the module
    // is handed to the export macro.
    static const bool classesAdded = [] {
        Module().AddClass(CLSID_CertificateProvider,
                          [] { return MakeCom<TCertificateProvider>().As<IUnknown>(); });
        return true;
    }();
    (void)classesAdded;
    return Module();
}

} // namespace

QOR_COM_SERVER_EXPORTS(ServingModule())
