#pragma once

#include "updater/server/HTTPClient.h"

#include <memory>

// The second back end of the HTTP transport, on Qt Network: every request is a request object of
// its own, with no cookies, cache or redirects carried from one request to the next, no time-out,
// and "Accept-Encoding: identity" so the reply arrives as the server sent it. HTTPS verifies the
// server's certificate and host name.
//
// The requests run on a network thread that the back end owns, so the calling thread needs no
// event loop and is not re-entered while it waits: the main thread and the job poll of the
// thread pool may both call DoRequest, at the same time.
// Errors: EHttpNetworkError when no reply arrives.

// A request that got no reply: the message is Qt's text followed by "\rError code: <n>", the
// code Qt's QNetworkReply::NetworkError.
class EHttpNetworkError : public EOleSysError
{
public:
    using EOleSysError::EOleSysError;
    const char *ClassName() const override { return "EHttpNetworkError"; }
};

class TfxWinHttpLib final : public TInterfacedObject<IfxHttpLib>
{
public:
    explicit TfxWinHttpLib(TfxHttpTimeouts ATimeouts = {});
    ~TfxWinHttpLib() override;

    void DoRequest(const TfxHttpRequestParams &AParams,
                   ComPtr<IfxHttpResponse> &AResponse) override;
    // True for code 901 and an EHttpNetworkError of a server that could not be connected to or
    // that let a time-out expire.
    bool SameError(const Exception &E, int AErrCode) override;

private:
    class TNetworkThread;
    std::unique_ptr<TNetworkThread> FThread;
};
