#pragma once

#include "updater/server/HTTPClient.h"

#include <memory>
#include <mutex>
#include <vector>

// The socket back end of the HTTP transport, on libcurl: a pool of connections, each a curl
// easy handle with its own cookie store and its own kept-alive socket. A request takes an idle
// connection (the most recently added first) or opens a new one, so requests from several threads
// run side by side on separate connections and sequential requests reuse one.
//
// Requests speak HTTP/1.1, follow no redirects themselves (TfxHttpRequest does), send
// Accept "*/*", and go through the proxy named in the request (never one from the environment).
// HTTPS verifies the server's certificate and host name.
//
// A request started with StartRequest holds its connection until its exchange ends: it is sent at
// once as far as the socket takes it, and its response read in Finish.
//
// Threads: any thread may call DoRequest; the pool lock is held only while a connection is chosen.
// Errors: EHttpSocketError for every failure of the transfer; Exception "HTTP (INDY): invalid
// request method "<m>"" for a method other than GET and POST, and "not impemented" for a GET
// with a body.

// A failed transfer. SystemCode is the socket's errno (ECONNREFUSED, ECONNRESET,
// ECONNABORTED...), 0 when the failure was no socket error; a server that closes the connection
// without answering counts as a reset.
class EHttpSocketError : public Exception
{
public:
    EHttpSocketError(QString AMessage, int ASystemCode);
    const char *ClassName() const override { return "EHttpSocketError"; }
    int SystemCode() const { return FSystemCode; }

private:
    int FSystemCode;
};

class TfxIndyHttpLib final : public TInterfacedObject<IfxHttpLib>
{
public:
    explicit TfxIndyHttpLib(TfxHttpTimeouts ATimeouts = {});
    ~TfxIndyHttpLib() override;

    void DoRequest(const TfxHttpRequestParams &AParams,
                   ComPtr<IfxHttpResponse> &AResponse) override;
    std::unique_ptr<TfxHttpExchange> StartRequest(const TfxHttpRequestParams &AParams) override;
    // True for code 901 and an EHttpSocketError of a refused, reset, aborted or timed-out
    // connection.
    bool SameError(const Exception &E, int AErrCode) override;

    // Connections in the pool, idle or busy.
    int ConnectionCount();

private:
    struct TfxHttpConnection;
    class TExchange;

    // A pooled connection for the length of one request: an idle one of the pool (or a new one
    // added to it) is marked busy while the lease lives and given back when it ends.
    class ConnectionLease
    {
    public:
        explicit ConnectionLease(TfxIndyHttpLib &APool);
        ~ConnectionLease();
        ConnectionLease(const ConnectionLease &) = delete;
        ConnectionLease &operator=(const ConnectionLease &) = delete;

        TfxHttpConnection *operator->() const { return &FConnection; }

    private:
        TfxIndyHttpLib &FPool;
        TfxHttpConnection &FConnection;
    };

    TfxHttpConnection &AcquireConnection();
    void ReleaseConnection(TfxHttpConnection &AConnection);

    const TfxHttpTimeouts FTimeouts;
    std::mutex FLock;
    std::vector<std::unique_ptr<TfxHttpConnection>> FConnections;
};
