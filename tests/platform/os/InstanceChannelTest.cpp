/*
 * Checks that a static InstanceChannel::send reaches the one instance listening under a name, that
 * a second listener is refused, that nothing is delivered after close, and that a socket file with
 * no listener is taken over.
 */
#include "platform/os/InstanceChannel.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
const QString instance = QStringLiteral("NVX Soft Mutex: ClientUpdater_");

QString receiveOne(InstanceChannel &channel, const QString &message)
{
    // The spy must exist before send, or a quickly delivered message could be emitted before
    // anything records it.
    QSignalSpy spy(&channel, &InstanceChannel::messageReceived);
    if (!InstanceChannel::send(instance, message))
        return "<not sent>";
    // The ten-second cap makes a lost message fail the test instead of hanging it, and the marker
    // strings show which stage failed.
    if (!spy.wait(10000))
        return "<not received>";
    return spy.at(0).at(0).toString();
}
} // namespace

TEST(InstanceChannel, DeliversToTheListeningInstance)
{
    TestHome home;
    // With no listener yet, send reports failure instead of holding the message.
    EXPECT_FALSE(InstanceChannel::send(instance, "nobody"));

    InstanceChannel channel;
    ASSERT_TRUE(channel.listen(instance));
    EXPECT_EQ(receiveOne(channel, "restore"), "restore");
    // Non-ASCII text checks that the message survives its encoding round trip.
    EXPECT_EQ(receiveOne(channel, "второе сообщение"), "второе сообщение");

    InstanceChannel second;
    EXPECT_FALSE(second.listen(instance));
    EXPECT_TRUE(channel.isListening());

    channel.close();
    EXPECT_FALSE(InstanceChannel::send(instance, "after close"));
}

TEST(InstanceChannel, ReplacesTheSocketOfACrashedInstance)
{
    TestHome home;
    // A socket file nobody listens on, as a killed instance leaves it.
    const QByteArray path = QFile::encodeName(InstanceChannel::socketPath(instance));
    // Binding without calling listen leaves a socket file at the channel's path that refuses
    // connections.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying one byte short of sun_path keeps the terminating null of the zero-initialised
    // address.
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(QFile::decodeName(path)));

    InstanceChannel channel;
    ASSERT_TRUE(channel.listen(instance));
    EXPECT_EQ(receiveOne(channel, "hello"), "hello");
}
