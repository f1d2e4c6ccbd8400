#pragma once

#include "platform/com/ComBase.h"
#include "platform/com/ComString.h"
#include "platform/com/Dispatch.h"
#include "platform/core/Variant.h"

#include <cstdint>

// The declarations of the server-interface library (tolvex): its classes and the interfaces the
// session's COM transport calls. The library belongs to the server side; this program knows it
// only through these declarations, so the order of the methods is the library's vtable layout
// and must not change. Every method returns an HRESULT; texts are COM strings (the receiver
// frees what it gets back), Booleans are -1 (true) or 0 (false).

using WordBool = int16_t;
inline constexpr WordBool WordTrue = -1;
inline constexpr WordBool WordFalse = 0;

inline constexpr GUID LIBID_TOLVEXLib = MakeGUID("{3D2B65A0-74C8-4D0E-9A1F-5C1E3B2A9D70}");

inline constexpr CLSID CLSID_ORBProvider = MakeGUID("{DD4EDEFA-9DFF-4A53-993D-81DF64C1EBA9}");
inline constexpr CLSID CLSID_DataSetProvider = MakeGUID("{267B87D1-7FB2-4CF3-A652-873882BDF402}");
inline constexpr CLSID CLSID_TransactEngine = MakeGUID("{FF070A59-E236-4D80-8F2B-9F07BFFFAAD9}");
inline constexpr CLSID CLSID_SessionProvider = MakeGUID("{555CDEF4-EBEE-494B-859B-B98BE1B22021}");

// The object broker: the library's connection to the application server, shared by the server
// objects of the process.
class IORBProvider : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{DEB23949-1C82-4F64-B16E-C4D4AE2EF84C}");

    virtual HRESULT get_Active(WordBool *AValue) = 0;
    // 1 starts the broker for this process.
    virtual HRESULT Start(int32_t AMode) = 0;
    virtual HRESULT Shutdown() = 0;
    virtual HRESULT get_Timeout(int32_t *AValue) = 0;
    virtual HRESULT set_Timeout(int32_t AValue) = 0;
    virtual HRESULT get_Version(BSTR *AValue) = 0;

protected:
    ~IORBProvider() = default;
};

// The broker's secure-transport settings (queried from the broker).
class IORBSSLSettings : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{A86FBD91-D414-4197-9031-AE64623F9658}");

    virtual HRESULT get_Enabled(WordBool *AValue) = 0;
    // -1: verify the peer with the default depth.
    virtual HRESULT set_VerifyMode(int32_t AValue) = 0;
    virtual HRESULT set_Certificate(BSTR AValue) = 0;
    virtual HRESULT set_PrivateKey(BSTR AValue) = 0;
    virtual HRESULT set_KeyPassword(BSTR AValue) = 0;
    virtual HRESULT set_CACertificates(BSTR AValue) = 0;

protected:
    ~IORBSSLSettings() = default;
};

// What every server object has: its location, the session it works for, its call timeout and
// whether it reconnects after a lost connection.
class IService : public IDispatch
{
public:
    static constexpr GUID IID = MakeGUID("{A86FBD91-D414-4197-9031-AE64623F9657}");
    using Parent = IDispatch;

    virtual HRESULT get_Location(BSTR *AValue) = 0;
    virtual HRESULT set_Location(BSTR AValue) = 0;
    virtual HRESULT get_SessionID(int32_t *AValue) = 0;
    virtual HRESULT set_SessionID(int32_t AValue) = 0;
    virtual HRESULT get_Timeout(int32_t *AValue) = 0;
    // -1: no timeout.
    virtual HRESULT set_Timeout(int32_t AValue) = 0;
    virtual HRESULT get_Reconnect(int32_t *AValue) = 0;
    // 0: a lost connection fails the call instead of reconnecting.
    virtual HRESULT set_Reconnect(int32_t AValue) = 0;

protected:
    ~IService() = default;
};

class ISessionProvider : public IService
{
public:
    static constexpr GUID IID = MakeGUID("{BB5A3643-D0D1-4BEB-A45E-13AB6FDB3E8F}");
    using Parent = IService;

    // Whether the server still knows the session.
    virtual HRESULT Ping(WordBool *AAlive) = 0;
    virtual HRESULT get_ServerAddress(BSTR *AValue) = 0;

protected:
    ~ISessionProvider() = default;
};

class IDataSetProvider : public IService
{
public:
    static constexpr GUID IID = MakeGUID("{045B5F7C-8761-4B67-A0CB-61E2D6394883}");
    using Parent = IService;

    virtual HRESULT get_ProviderCount(int32_t *AValue) = 0;
    // The provider's field descriptions: an XML text or a variant array.
    virtual HRESULT GetMetadata(BSTR AProviderName, Variant *AResult) = 0;
    virtual HRESULT get_ProviderName(int32_t AIndex, BSTR *AValue) = 0;

protected:
    ~IDataSetProvider() = default;
};

class ITransactEngine : public IService
{
public:
    static constexpr GUID IID = MakeGUID("{2EEB7923-B34D-4B72-A99E-973DFAAC072D}");
    using Parent = IService;

    // Runs a task document and answers the reply text.
    virtual HRESULT Process(BSTR ATask, BSTR *AReply) = 0;
    // Starts a server job for the task document.
    virtual HRESULT StartJob(BSTR ATask, int32_t *AJobID) = 0;
    virtual HRESULT FetchJobText(int32_t AJobID, BSTR *AReply) = 0;
    // The job's progress: an XML text or a variant array.
    virtual HRESULT GetJobStatus(int32_t AJobID, Variant *AStatus) = 0;
    virtual HRESULT CancelJob(int32_t AJobID, WordBool *ACancelled) = 0;

protected:
    ~ITransactEngine() = default;
};

// The byte form of the transaction engine (queried from it): requests and replies as bytes, so
// that compressed payloads pass unchanged. The reply is allocated with CoTaskMemAlloc; the caller
// frees it with CoTaskMemFree.
class ITransactEngineEx : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{4BC670C9-9C2A-44E9-85B9-43CADD2FC898}");

    virtual HRESULT ProcessBytes(int32_t ARequestLength,
                                 const uint8_t *ARequest,
                                 int32_t *AReplyLength,
                                 uint8_t **AReply)
            = 0;
    virtual HRESULT FetchJobBytes(int32_t AJobID, int32_t *AReplyLength, uint8_t **AReply) = 0;

protected:
    ~ITransactEngineEx() = default;
};

// The SSL certificate provider: an outside object named by its program identifier, which hands
// the broker the user's certificate material.
class ISSLCertificateProvider : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{DD63E950-4BA9-4BC8-8A00-6D50C1279CE4}");

    virtual HRESULT GetCertificate(BSTR AUserName, BSTR *AValue) = 0;
    virtual HRESULT GetPrivateKey(BSTR AUserName, BSTR *AValue) = 0;
    virtual HRESULT GetKeyPassword(BSTR AUserName, BSTR *AValue) = 0;
    virtual HRESULT GetCACertificates(BSTR *AValue) = 0;

protected:
    ~ISSLCertificateProvider() = default;
};
