// The stand-in of the server-interface library: the object broker and the three server objects
// the client's COM transport binds. Each server object reaches the development application
// server over HTTP at the host:port of its location and speaks the server's form protocol
// (method, sessionid and the method's parameters; a task as bytes with the headers method and
// sessionid).
#include "outside/tolvex/CallLog.h"
#include "updater/server/TOLVEXLib_TLB.h"

#include "platform/com/ComServer.h"

#include <httplib.h>

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>

#include <cstring>
#include <iterator>
#include <optional>
#include <string>

namespace {

// The count in Library follows from std::size of this array, so entries can be added here alone.
const TypeInfoDesc Types[] = {
        {TKIND_INTERFACE, u"IORBProvider", IORBProvider::IID, nullptr},
        {TKIND_INTERFACE, u"IORBSSLSettings", IORBSSLSettings::IID, nullptr},
        {TKIND_DISPATCH, u"IService", IService::IID, nullptr},
        {TKIND_DISPATCH, u"ISessionProvider", ISessionProvider::IID, nullptr},
        {TKIND_DISPATCH, u"IDataSetProvider", IDataSetProvider::IID, nullptr},
        {TKIND_DISPATCH, u"ITransactEngine", ITransactEngine::IID, nullptr},
        {TKIND_INTERFACE, u"ITransactEngineEx", ITransactEngineEx::IID, nullptr},
        {TKIND_COCLASS, u"ORBProvider", CLSID_ORBProvider, u"Object broker"},
        {TKIND_COCLASS, u"DataSetProvider", CLSID_DataSetProvider, u"Data set provider"},
        {TKIND_COCLASS, u"TransactEngine", CLSID_TransactEngine, u"Transaction engine"},
        {TKIND_COCLASS, u"SessionProvider", CLSID_SessionProvider, u"Session provider"},
};

const TypeLibDesc Library = {sizeof(TypeLibDesc),
                             u"TOLVEXLib",
                             LIBID_TOLVEXLib,
                             1,
                             0,
                             u"Server interface library",
                             static_cast<uint32_t>(std::size(Types)),
                             Types};

// One module shared by all four classes, built on its first call rather than at static
// initialisation.
TComServerModule &Module()
{
    static TComServerModule module(Library);
    return module;
}

// The HRESULT Run returns when a server answers with any HTTP status other than 200.
inline constexpr HRESULT E_SERVER_STATUS = static_cast<HRESULT>(0x80040200);

// One call to the application server: the first location that answers serves it.
struct TServerCall
{
    // Sent as the form field, or the header, "method".
    QString Method;
    // Sent in decimal as "sessionid"; a session id set as -1 is held and sent as 4294967295.
    uint32_t SessionID = 0;
    httplib::Params Form;
    // When set, the request body is these bytes and Form is not sent.
    std::optional<QByteArray> Body; // a task as bytes instead of a form

    // S_OK with the reply bytes; E_ABORT when no location answers, E_SERVER_STATUS for an HTTP
    // status other than 200, E_INVALIDARG for a malformed location.
    HRESULT Run(const QString &ALocations, QByteArray &AReply) const
    {
        // Built once. It captures the host and port of a location such as
        // "corbaloc:iiop:1.2@srv:8080/TransactEngine", giving host srv and port 8080; the version
        // number and the text after the slash are not used, but the slash after the port must be
        // there.
        static const QRegularExpression pattern(
                QStringLiteral("^corbaloc:iiop:[0-9.]+@([^:/]+):([0-9]+)/"));
        // Locations are separated by semicolons; empty pieces, such as one after a trailing ";",
        // are dropped, so a text that is empty or only semicolons gives E_INVALIDARG.
        const QStringList locations = ALocations.split(u';', Qt::SkipEmptyParts);
        if (locations.isEmpty())
            return E_INVALIDARG;
        for (const QString &location : locations) {
            const QRegularExpressionMatch match = pattern.match(location);
            // A location that does not match ends the whole call with E_INVALIDARG, even when
            // earlier locations only failed to connect.
            if (!match.hasMatch())
                return E_INVALIDARG;
            httplib::Client client(match.captured(1).toStdString(), match.captured(2).toInt());
            // Ten seconds to connect and 300 seconds to read the reply, for each location tried.
            client.set_connection_timeout(10);
            client.set_read_timeout(300);
            // Both kinds are a POST to "/": raw bytes with method and sessionid as headers, or a
            // form with them as fields.
            httplib::Result result = [&] {
                if (Body) {
                    const httplib::Headers headers = {{"method", Method.toStdString()},
                                                      {"sessionid", std::to_string(SessionID)}};
                    return client.Post("/",
                                       headers,
                                       Body->constData(),
                                       static_cast<size_t>(Body->size()),
                                       "application/octet-stream");
                }
                // Copied because Run is const and each location tried needs its own full form;
                // httplib::Params is a multimap, so the two fields are added next to whatever Form
                // holds.
                httplib::Params form = Form;
                form.emplace("method", Method.toStdString());
                form.emplace("sessionid", std::to_string(SessionID));
                return client.Post("/", form);
            }();
            // No result means connecting or transferring failed; the next location is tried.
            if (!result)
                continue;
            // A server that answers with an error status ends the search, so later locations are
            // not tried.
            if (result->status != 200)
                return E_SERVER_STATUS;
            AReply = QByteArray::fromStdString(result->body);
            return S_OK;
        }
        // Reached only when every location failed to connect.
        return E_ABORT;
    }
};

// Decodes the reply as UTF-8; each caller has already checked that AResult is not null.
HRESULT ReturnText(const QByteArray &AText, BSTR *AResult)
{
    *AResult = SysAllocQString(QString::fromUtf8(AText));
    return S_OK;
}

// The first number of the attribute in the reply, or nothing.
std::optional<int> Attribute(const QByteArray &AReply, const QString &AName)
{
    // The pattern is built on every call from the name. With "job_id", a reply holding job_id="42"
    // gives 42 and job_id="-3" gives -3; a value that is not a number, single quotes or no
    // attribute give nothing.
    const QRegularExpression pattern(AName + QStringLiteral("=\"(-?[0-9]+)\""));
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(AReply));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

// The broker holds no connection of its own here: the server objects connect per call.
class TORBProvider final : public TInterfacedObject<IORBProvider, IORBSSLSettings>
{
public:
    // Holds a module reference for as long as the object lives.
    TORBProvider()
        : FReference(Module())
    {}

    HRESULT get_Active(WordBool *AValue) override
    {
        if (!AValue)
            return E_POINTER;
        *AValue = FActive ? WordTrue : WordFalse;
        return S_OK;
    }
    // AMode is only logged; Start sets the flag that get_Active reports, and Shutdown clears it.
    HRESULT Start(int32_t AMode) override
    {
        LogCall(Name, QStringLiteral("Start"), QString::number(AMode));
        FActive = true;
        return S_OK;
    }
    HRESULT Shutdown() override
    {
        LogCall(Name, QStringLiteral("Shutdown"));
        FActive = false;
        return S_OK;
    }
    // The timeout is only stored and returned here.
    HRESULT get_Timeout(int32_t *AValue) override
    {
        if (!AValue)
            return E_POINTER;
        *AValue = FTimeout;
        return S_OK;
    }
    HRESULT set_Timeout(int32_t AValue) override
    {
        FTimeout = AValue;
        return S_OK;
    }
    HRESULT get_Version(BSTR *AValue) override
    {
        if (!AValue)
            return E_POINTER;
        *AValue = SysAllocQString(QStringLiteral("1.0"));
        return S_OK;
    }

    HRESULT get_Enabled(WordBool *AValue) override
    {
        if (!AValue)
            return E_POINTER;
        *AValue = FSSL ? WordTrue : WordFalse;
        return S_OK;
    }
    // Any verify mode makes get_Enabled report true from then on; the other SSL setters do not
    // change it.
    HRESULT set_VerifyMode(int32_t AValue) override
    {
        LogCall(Name, QStringLiteral("set_VerifyMode"), QString::number(AValue));
        FSSL = true;
        return S_OK;
    }
    HRESULT set_Certificate(BSTR AValue) override { return LogText("set_Certificate", AValue); }
    HRESULT set_PrivateKey(BSTR AValue) override { return LogText("set_PrivateKey", AValue); }
    HRESULT set_KeyPassword(BSTR AValue) override { return LogText("set_KeyPassword", AValue); }
    HRESULT set_CACertificates(BSTR AValue) override
    {
        return LogText("set_CACertificates", AValue);
    }

private:
    // The SSL text setters log their argument as given and keep nothing.
    HRESULT LogText(const char *AOperation, BSTR AValue)
    {
        LogCall(Name, QLatin1String(AOperation), BStrToQString(AValue));
        return S_OK;
    }

    // The object name every broker line in the call log starts with.
    static inline const QString Name = QStringLiteral("ORBProvider");
    TComModuleReference FReference;
    bool FActive = false;
    bool FSSL = false;
    int32_t FTimeout = 0;
};

// What the three server objects share: the IService properties and the server calls.
template<class I>
class TServiceObject : public TAutoObject<I>
{
public:
    // This text is the location list that Run splits and tries on every server call.
    HRESULT get_Location(BSTR *AValue) override
    {
        if (!AValue)
            return E_POINTER;
        *AValue = SysAllocQString(FLocation);
        return S_OK;
    }
    // The location is stored as given; it is only checked when a call runs.
    HRESULT set_Location(BSTR AValue) override
    {
        FLocation = BStrToQString(AValue);
        LogCall(FName, QStringLiteral("set_Location"), FLocation);
        return S_OK;
    }
    HRESULT get_SessionID(int32_t *AValue) override
    {
        if (!AValue)
            return E_POINTER;
        *AValue = static_cast<int32_t>(FSessionID);
        return S_OK;
    }
    // Stored unsigned: -1 becomes 4294967295 in the log and on the wire, while get_SessionID casts
    // it back to -1.
    HRESULT set_SessionID(int32_t AValue) override
    {
        FSessionID = static_cast<uint32_t>(AValue);
        LogCall(FName, QStringLiteral("set_SessionID"), QString::number(FSessionID));
        return S_OK;
    }
    HRESULT get_Timeout(int32_t *AValue) override
    {
        if (!AValue)
            return E_POINTER;
        *AValue = FTimeout;
        return S_OK;
    }
    // Stored, logged and returned; Run uses its own fixed timeouts.
    HRESULT set_Timeout(int32_t AValue) override
    {
        FTimeout = AValue;
        LogCall(FName, QStringLiteral("set_Timeout"), QString::number(AValue));
        return S_OK;
    }
    HRESULT get_Reconnect(int32_t *AValue) override
    {
        if (!AValue)
            return E_POINTER;
        *AValue = FReconnect;
        return S_OK;
    }
    HRESULT set_Reconnect(int32_t AValue) override
    {
        FReconnect = AValue;
        LogCall(FName, QStringLiteral("set_Reconnect"), QString::number(AValue));
        return S_OK;
    }

protected:
    // TAutoObject gets the name with "TOLVEXLib." in front, e.g. "TOLVEXLib.TransactEngine", while
    // the bare name becomes the object name in the call log.
    explicit TServiceObject(QString AName)
        : TAutoObject<I>(QStringLiteral("TOLVEXLib.") + AName)
        , FName(std::move(AName))
        , FReference(Module())
    {}

    // Packs the method, the session id held now, the form and the optional body into a TServerCall
    // and runs it against the current Location; AReply is written only on S_OK.
    HRESULT Call(const QString &AMethod,
                 httplib::Params AForm,
                 QByteArray &AReply,
                 std::optional<QByteArray> ABody = std::nullopt) const
    {
        const TServerCall call{AMethod, FSessionID, std::move(AForm), std::move(ABody)};
        return call.Run(FLocation, AReply);
    }

    // The object name in the call log, e.g. "SessionProvider".
    const QString FName;

private:
    TComModuleReference FReference;
    QString FLocation;
    uint32_t FSessionID = 0;
    int32_t FTimeout = 0;
    // Reconnect starts at 1 and the timeout at 0 until a client sets them.
    int32_t FReconnect = 1;
};

class TSessionProvider final : public TServiceObject<ISessionProvider>
{
public:
    TSessionProvider()
        : TServiceObject(QStringLiteral("SessionProvider"))
    {}

    // The answer comes from the session id alone, with no server call: 0 gives false, any other id
    // true.
    HRESULT Ping(WordBool *AAlive) override
    {
        if (!AAlive)
            return E_POINTER;
        // The stand-in keeps no server-side state: a session is alive while it has an id.
        WordBool alive = WordFalse;
        int32_t id = 0;
        get_SessionID(&id);
        alive = id != 0 ? WordTrue : WordFalse;
        *AAlive = alive;
        return S_OK;
    }
    // The server address is the Location text exactly as set.
    HRESULT get_ServerAddress(BSTR *AValue) override { return get_Location(AValue); }
};

class TDataSetProvider final : public TServiceObject<IDataSetProvider>
{
public:
    TDataSetProvider()
        : TServiceObject(QStringLiteral("DataSetProvider"))
    {}

    // Always zero providers, which matches get_ProviderName refusing every index.
    HRESULT get_ProviderCount(int32_t *AValue) override
    {
        if (!AValue)
            return E_POINTER;
        *AValue = 0;
        return S_OK;
    }
    // Logged with the provider name, then sent as method get_metadata with the field
    // provider_name; the reply becomes a text Variant, and on failure AResult is left as it was.
    HRESULT GetMetadata(BSTR AProviderName, Variant *AResult) override
    {
        if (!AResult)
            return E_POINTER;
        const QString name = BStrToQString(AProviderName);
        LogCall(FName, QStringLiteral("GetMetadata"), name);
        QByteArray reply;
        const HRESULT hr = Call(QStringLiteral("get_metadata"),
                                {{"provider_name", name.toStdString()}},
                                reply);
        if (SUCCEEDED(hr))
            *AResult = Variant(QString::fromUtf8(reply));
        return hr;
    }
    // For every index the result is set to null and the call fails with E_INVALIDARG.
    HRESULT get_ProviderName(int32_t, BSTR *AValue) override
    {
        if (!AValue)
            return E_POINTER;
        *AValue = nullptr;
        return E_INVALIDARG;
    }
};

class TTransactEngine final : public TServiceObject<ITransactEngine>, public ITransactEngineEx
{
public:
    TTransactEngine()
        : TServiceObject(QStringLiteral("TransactEngine"))
    {}

    // These three forward to the TServiceObject base, so pointers through ITransactEngine and
    // ITransactEngineEx share one reference count and one interface lookup.
    HRESULT QueryInterface(const GUID &iid, void **object) override
    {
        return TServiceObject::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return TServiceObject::AddRef(); }
    ULONG Release() override { return TServiceObject::Release(); }

    // The task text goes as the form field task of method job_process, encoded as UTF-8 by
    // toStdString, and the reply comes back as text.
    HRESULT Process(BSTR ATask, BSTR *AReply) override
    {
        if (!AReply)
            return E_POINTER;
        LogCall(FName, QStringLiteral("Process"));
        QByteArray reply;
        const HRESULT hr = Call(QStringLiteral("job_process"),
                                {{"task", BStrToQString(ATask).toStdString()}},
                                reply);
        return SUCCEEDED(hr) ? ReturnText(reply, AReply) : hr;
    }
    // Sends method job_start and reads the id from the job_id attribute of the reply, e.g.
    // job_id="17" gives 17; a reply without it gives E_UNEXPECTED even though the server answered
    // with status 200.
    HRESULT StartJob(BSTR ATask, int32_t *AJobID) override
    {
        if (!AJobID)
            return E_POINTER;
        LogCall(FName, QStringLiteral("StartJob"));
        QByteArray reply;
        const HRESULT hr = Call(QStringLiteral("job_start"),
                                {{"task", BStrToQString(ATask).toStdString()}},
                                reply);
        if (FAILED(hr))
            return hr;
        const std::optional<int> id = Attribute(reply, QStringLiteral("job_id"));
        if (!id)
            return E_UNEXPECTED;
        *AJobID = *id;
        return S_OK;
    }
    // FetchJobText, GetJobStatus, CancelJob and FetchJobBytes all go through JobCall, which logs
    // the job id and sends it as the field job_id.
    HRESULT FetchJobText(int32_t AJobID, BSTR *AReply) override
    {
        if (!AReply)
            return E_POINTER;
        QByteArray reply;
        const HRESULT hr = JobCall("job_fetch", AJobID, reply);
        return SUCCEEDED(hr) ? ReturnText(reply, AReply) : hr;
    }
    HRESULT GetJobStatus(int32_t AJobID, Variant *AStatus) override
    {
        if (!AStatus)
            return E_POINTER;
        QByteArray reply;
        const HRESULT hr = JobCall("job_get_status", AJobID, reply);
        if (SUCCEEDED(hr))
            *AStatus = Variant(QString::fromUtf8(reply));
        return hr;
    }
    // Cancelled is true when the reply carries ok with a nonzero number, e.g. ok="1"; a missing ok
    // counts as 0, so the result is false.
    HRESULT CancelJob(int32_t AJobID, WordBool *ACancelled) override
    {
        if (!ACancelled)
            return E_POINTER;
        QByteArray reply;
        const HRESULT hr = JobCall("job_cancel", AJobID, reply);
        if (SUCCEEDED(hr))
            *ACancelled = Attribute(reply, QStringLiteral("ok")).value_or(0) ? WordTrue : WordFalse;
        return hr;
    }

    // The request bytes travel as the body, with method job_process and the session id as headers,
    // unlike Process, which sends a form; only the length is logged.
    HRESULT ProcessBytes(int32_t ARequestLength,
                         const uint8_t *ARequest,
                         int32_t *AReplyLength,
                         uint8_t **AReply) override
    {
        // A negative length, or a positive one with no buffer, gets E_POINTER like a null out
        // pointer; a zero length with a null ARequest is accepted and sends an empty body.
        if (!AReplyLength || !AReply || (ARequestLength > 0 && !ARequest) || ARequestLength < 0)
            return E_POINTER;
        LogCall(FName, QStringLiteral("ProcessBytes"), QString::number(ARequestLength));
        QByteArray reply;
        const HRESULT hr = Call(QStringLiteral("job_process"),
                                {},
                                reply,
                                QByteArray(reinterpret_cast<const char *>(ARequest),
                                           ARequestLength));
        return SUCCEEDED(hr) ? ReturnBytes(reply, AReplyLength, AReply) : hr;
    }
    // Same server method job_fetch as FetchJobText, but the reply is handed back as raw bytes.
    HRESULT FetchJobBytes(int32_t AJobID, int32_t *AReplyLength, uint8_t **AReply) override
    {
        if (!AReplyLength || !AReply)
            return E_POINTER;
        QByteArray reply;
        const HRESULT hr = JobCall("job_fetch", AJobID, reply);
        return SUCCEEDED(hr) ? ReturnBytes(reply, AReplyLength, AReply) : hr;
    }

protected:
    // The static_cast yields the ITransactEngineEx base subobject, whose address differs from the
    // first base, so a query for that IID gets the pointer its own table of methods needs.
    void *GetInterface(const GUID &iid) override
    {
        if (iid == ITransactEngineEx::IID)
            return static_cast<ITransactEngineEx *>(this);
        return TServiceObject::GetInterface(iid);
    }

private:
    // The method name is both the logged operation and the method field: "job_cancel" with id 5
    // logs "TransactEngine.job_cancel 5".
    HRESULT JobCall(const char *AMethod, int32_t AJobID, QByteArray &AReply) const
    {
        const QString method = QLatin1String(AMethod);
        LogCall(FName, method, QString::number(AJobID));
        return Call(method, {{"job_id", std::to_string(AJobID)}}, AReply);
    }

    // The reply in task-allocator memory, which the caller frees.
    static HRESULT ReturnBytes(const QByteArray &AData, int32_t *ALength, uint8_t **AReply)
    {
        *AReply = static_cast<uint8_t *>(CoTaskMemAlloc(std::max<size_t>(AData.size(), 1)));
        // At least one byte is asked for, so an empty reply still returns a non-null buffer with
        // length 0; when allocation fails, the length is left unset.
        if (!*AReply)
            return E_OUTOFMEMORY;
        // The length reported is the reply size, never the one-byte minimum allocated for an empty
        // reply.
        std::memcpy(*AReply, AData.constData(), static_cast<size_t>(AData.size()));
        *ALength = static_cast<int32_t>(AData.size());
        return S_OK;
    }
};

// Classes are served from the first request on (the module object is built on first use).
TComServerModule &ServingModule()
{
    // Runs once on the first call, since a static local is initialised once even across threads;
    // it adds all four classes before the module is returned, and each factory makes a new object
    // per request.
    static const bool classesAdded = [] {
        Module().AddClass(CLSID_ORBProvider, [] { return MakeCom<TORBProvider>().As<IUnknown>(); });
        Module().AddClass(CLSID_SessionProvider,
                          [] { return MakeCom<TSessionProvider>().As<IUnknown>(); });
        Module().AddClass(CLSID_DataSetProvider,
                          [] { return MakeCom<TDataSetProvider>().As<IUnknown>(); });
        Module().AddClass(CLSID_TransactEngine,
                          [] { return MakeCom<TTransactEngine>().As<IUnknown>(); });
        return true;
    }();
    (void)classesAdded;
    return Module();
}

} // namespace

// The export macro receives ServingModule(), so the classes are added before any object is asked
// for.
QOR_COM_SERVER_EXPORTS(ServingModule())
