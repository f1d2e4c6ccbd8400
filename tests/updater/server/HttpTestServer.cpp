#include "HttpTestServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

THttpTestServer::THttpTestServer()
{
    FServer.set_keep_alive_max_count(100000);
    FServer.set_tcp_nodelay(true);
    auto handle = [this](const httplib::Request &ARequest, httplib::Response &AResponse) {
        Handle(ARequest, AResponse);
    };
    FServer.Post(".*", handle);
    FServer.Get(".*", handle);
    FPort = FServer.bind_to_any_port("127.0.0.1");
    if (FPort <= 0)
        throw std::runtime_error("cannot bind the test server");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
    // stop() is lost on a server whose accept loop has not started yet, so wait for it (bounded).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!FServer.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!FServer.is_running()) {
        FServer.stop();
        FThread.detach();
        throw std::runtime_error("the test server did not start");
    }
}

THttpTestServer::~THttpTestServer()
{
    FServer.stop();
    FThread.join();
}

QString THttpTestServer::Url(const QString &APath) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(APath);
}

void THttpTestServer::SetHandler(THandler AHandler)
{
    std::lock_guard lock(FLock);
    FHandler = std::move(AHandler);
}

std::vector<THttpTestServer::TRecord> THttpTestServer::Requests()
{
    std::lock_guard lock(FLock);
    return FRequests;
}

int THttpTestServer::ConnectionCount()
{
    std::lock_guard lock(FLock);
    return static_cast<int>(FPorts.size());
}

void THttpTestServer::Handle(const httplib::Request &ARequest, httplib::Response &AResponse)
{
    THandler handler;
    {
        std::lock_guard lock(FLock);
        FRequests.push_back(TRecord{ARequest.method,
                                    ARequest.path,
                                    ARequest.headers,
                                    QByteArray::fromStdString(ARequest.body),
                                    ARequest.remote_port});
        FPorts.insert(ARequest.remote_port);
        handler = FHandler;
    }
    const std::string prefix = "/redirect/";
    if (ARequest.path.starts_with(prefix)) {
        const int left = std::stoi(ARequest.path.substr(prefix.size()));
        if (left > 0) {
            AResponse.status = 302;
            AResponse.set_header("Location", prefix + std::to_string(left - 1));
            return;
        }
    }
    if (handler)
        handler(ARequest, AResponse);
    else
        AResponse.set_content("ok", "text/plain");
}

namespace {

int ListeningSocket(int &APort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
        || ::listen(fd, 4) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("cannot open a loopback socket");
    APort = ntohs(address.sin_port);
    return fd;
}

} // namespace

int UnusedPort()
{
    int port = 0;
    ::close(ListeningSocket(port));
    return port;
}

TResettingServer::TResettingServer()
{
    FSocket = ListeningSocket(FPort);
    FThread = std::thread([fd = FSocket] {
        // Every connection, including a client's retry, gets the same treatment.
        for (;;) {
            const int client = ::accept(fd, nullptr, nullptr);
            if (client < 0)
                return; // shut down by the destructor
            char buffer[4096];
            (void)::recv(client, buffer, sizeof(buffer), 0);
            // Closing with a zero linger time sends a reset instead of an orderly shutdown.
            const linger reset{1, 0};
            ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
            ::close(client);
        }
    });
}

TResettingServer::~TResettingServer()
{
    ::shutdown(FSocket, SHUT_RDWR);
    ::close(FSocket);
    FThread.join();
}

QString TResettingServer::Url() const
{
    return QStringLiteral("http://127.0.0.1:%1/srv").arg(FPort);
}
