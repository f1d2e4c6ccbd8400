/*
 * Implements the process's single kernel object and the login and logout of the client's server
 * session. The kernel answers user, budget and work-date queries from the shared NServer()
 * session, and it keeps a list of notification sinks that are each told of every event passed to
 * Notify. ConnectToServer sets up the HTTP transport and opens that same session, which the kernel
 * then reads.
 */
#include "outside/framework/LocalKernel.h"

#include "platform/core/DateTime.h"
#include "updater/server/NServerConn.Http.h"
#include "updater/server/NServerMain.h"

#include <QList>

#include <algorithm>

namespace {

class TLocalKernel final : public TInterfacedObject<ILocalKernel>
{
public:
    HRESULT GetUserName(QString &AName) override
    {
        AName = NServer().UserName();
        return S_OK;
    }
    HRESULT GetBudgetID(int64_t &AID) override
    {
        AID = NServer().Budget_ID();
        return S_OK;
    }
    HRESULT GetWorkDate(double &ADate) override
    {
        ADate = NServer().WorkDate();
        return S_OK;
    }
    HRESULT Advise(INotifySink *ASink) override
    {
        if (!ASink)
            return E_POINTER;
        // Duplicates are not checked: a sink advised twice is told twice, and each Unadvise call
        // removes only its first entry.
        FSinks.append(ComPtr<INotifySink>(ASink));
        return S_OK;
    }
    HRESULT Unadvise(INotifySink *ASink) override
    {
        const auto it = std::find_if(FSinks.begin(), FSinks.end(), [&](const auto &sink) {
            return sink.get() == ASink;
        });
        if (it == FSinks.end())
            return E_INVALIDARG;
        FSinks.erase(it);
        return S_OK;
    }
    HRESULT Notify(int AEvent, const Variant &AData) override
    {
        // A sink may unadvise while being told: tell a copy of the list.
        const QList<ComPtr<INotifySink>> sinks = FSinks;
        for (const ComPtr<INotifySink> &sink : sinks)
            sink->Notify(AEvent, AData);
        return S_OK;
    }

private:
    QList<ComPtr<INotifySink>> FSinks;
};

} // namespace

ILocalKernel *LocalKernel()
{
    // Lives until the process ends: module objects of plug-ins keep references to it.
    static ILocalKernel *const kernel = MakeCom<TLocalKernel>().detach();
    return kernel;
}

void ConnectToServer(const QString &AUrl,
                     const QString &AUser,
                     const QString &APassword,
                     int64_t ABudget_ID,
                     double AWorkDate)
{
    TNServer &server = NServer();
    // The transport asks for each setting by section and name; only the name URL gets a value,
    // AUrl, and every other setting reads as empty.
    server.Init(MakeCom<TfxHTTPConnection>([AUrl](const QString &, const QString &AIdent) {
        return AIdent == u"URL" ? AUrl : QString();
    }));
    // A work date of zero or below is replaced by today's date.
    server.Open(AUser, APassword, ABudget_ID, AWorkDate > 0 ? AWorkDate : Date());
}

void DisconnectFromServer()
{
    // The transport goes too: its pooled connections would keep the server waiting on them.
    NServer().Done();
}

bool ServerConnected()
{
    return NServer().Active();
}
