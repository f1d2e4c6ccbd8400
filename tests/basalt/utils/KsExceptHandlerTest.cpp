/*
 * Tests the exception hook of KsExceptHandler through LastStackTrace and through caught messages.
 * A trace starts with the class and message, followed by one "  at " line per frame giving the
 * function, file, line and a 16-digit address. After start-up (ApplicationInited true) the message
 * stays as thrown; before it, the message is replaced by the trace. Abort, foreign exception types
 * and throws from the run-time library leave the last trace alone. Further tests check that the
 * hook is the process's __cxa_throw, that concurrent threads get whole traces, and that helper
 * programs which link or load the library are traced.
 */
#include "basalt/utils/KsExceptHandler.h"

#include "platform/core/Exception.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cxxabi.h>
#include <dlfcn.h>

#include <barrier>
#include <thread>

namespace {

// Sets ApplicationInited for one test and puts the previous value back.
class ScopedInited
{
public:
    // exchange returns the old value, which is stored so the destructor can restore it for the
    // next test.
    explicit ScopedInited(bool value)
        : FOld(ApplicationInited.exchange(value))
    {}
    ~ScopedInited() { ApplicationInited = FOld; }

private:
    bool FOld;
};

int gRaiseLine = 0;

[[gnu::noinline]] void RaiseFromHelper(const QString &message)
{
    // Set to the throw's own line, so the expected trace line follows the source instead of a
    // copied number.
    gRaiseLine = __LINE__ + 1;
    throw EConvertError(message);
}

[[gnu::noinline]] void CallerOfRaise(const QString &message)
{
    RaiseFromHelper(message);
    // Keeps CallerOfRaise's frame on the stack, so the trace has a caller line after
    // RaiseFromHelper.
    asm volatile(""); // keeps the call from becoming a tail call
}

// Returns the message of an Exception, or "no exception"; other exception types propagate.
QString CaughtMessage(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QStringLiteral("no exception");
}

TEST(KsExceptHandlerTest, TraceNamesClassMessageRaiseLocationAndCallers)
{
    ScopedInited inited(true);
    const QString message = CaughtMessage([] { CallerOfRaise(QStringLiteral("bad number")); });
    EXPECT_EQ(message, QStringLiteral("bad number")) << "the message is left alone after start-up";

    // The trace is split on CRLF; the check at the end confirms it has no trailing separator.
    const QStringList lines = LastStackTrace().split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 3) << LastStackTrace().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Exception EConvertError: bad number"));
    // The raise frame must name the test file and the raise line, and end with a 16-digit
    // upper-case hex address.
    const QRegularExpression raise(
            QStringLiteral(
                    R"(^  at KsExceptHandlerTest\..*RaiseFromHelper.* \(KsExceptHandlerTest\.cpp:%1\) \$[0-9A-F]{16}$)")
                    .arg(gRaiseLine));
    EXPECT_TRUE(raise.match(lines[1]).hasMatch()) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral("CallerOfRaise"))) << lines[2].toStdString();
    for (const QString &line : lines.mid(1))
        EXPECT_TRUE(line.startsWith(QStringLiteral("  at "))) << line.toStdString();
    EXPECT_FALSE(LastStackTrace().endsWith(QStringLiteral("\r\n")));
}

TEST(KsExceptHandlerTest, BeforeStartUpCompletesTheMessageBecomesTheTrace)
{
    ScopedInited inited(false);
    const QString message = CaughtMessage([] { CallerOfRaise(QStringLiteral("X")); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Exception EConvertError: X\r\n  at ")))
            << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("RaiseFromHelper")));
    // Before start-up, the caught message and the last trace are the same text.
    EXPECT_EQ(message, LastStackTrace());
}

TEST(KsExceptHandlerTest, SilentAbortIsNeitherTracedNorChanged)
{
    for (const bool inited : {false, true}) {
        SCOPED_TRACE(inited ? "after start-up" : "during start-up");
        ScopedInited scoped(inited);
        // A traced exception comes first, so an unchanged LastStackTrace shows that Abort added no
        // trace.
        CaughtMessage([] { throw Exception(QStringLiteral("before")); });
        const QString before = LastStackTrace();
        // Abort's message stays the same in both states.
        EXPECT_EQ(CaughtMessage([] { Abort(); }), QStringLiteral("Operation aborted"));
        EXPECT_EQ(LastStackTrace(), before);
    }
}

TEST(KsExceptHandlerTest, ExceptionsOfOtherClassesAreNotTraced)
{
    ScopedInited inited(false);
    CaughtMessage([] { throw Exception(QStringLiteral("ours")); });
    const QString before = LastStackTrace();
    try {
        throw std::runtime_error("foreign");
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "foreign");
    }
    // at(1) on an empty vector throws from inside the library rather than through program code.
    try {
        (void)std::vector<int>().at(1); // thrown inside the C++ run-time library
    } catch (const std::out_of_range &) {
    }
    EXPECT_EQ(LastStackTrace(), before);
}

// Libraries loaded with the program throw through the hook as well: the program exports it, so
// the dynamic linker binds their __cxa_throw to it.
TEST(KsExceptHandlerTest, TheProgramsHookIsTheProcesssThrow)
{
    // RTLD_DEFAULT resolves the symbol in the global lookup order. Getting the program's own
    // function shows the hook comes before the C++ run-time.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "__cxa_throw"), reinterpret_cast<void *>(&abi::__cxa_throw));
}

[[gnu::noinline]] void RaiseOnThreadA(int i)
{
    throw Exception(QStringLiteral("A%1").arg(i));
}

[[gnu::noinline]] void RaiseOnThreadB(int i)
{
    throw Exception(QStringLiteral("B%1").arg(i));
}

// Each thread's exception carries its own trace, and the shared last trace is always one whole
// trace of one of them.
TEST(KsExceptHandlerTest, ThreadsEachGetTheirOwnTrace)
{
    ScopedInited inited(false);
    constexpr int kRounds = 20;
    // Both threads start raising together, so their throws overlap.
    std::barrier start(2);
    // Failures are collected per thread and reported only after both threads have joined.
    std::vector<QString> failures[2];
    const auto run = [&](int thread, void (*raise)(int), const char *function, char tag) {
        start.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i) {
            const QString message = CaughtMessage([&] { raise(i); });
            const QString head = QStringLiteral("Exception Exception: %1%2\r\n").arg(tag).arg(i);
            if (!message.startsWith(head) || !message.contains(QLatin1String(function)))
                failures[thread].push_back(message);
            const QString last = LastStackTrace();
            // The shared trace may come from either thread, but its head and its raise frame must
            // belong to the same one; a mix means two traces were interleaved.
            const bool whole = (last.contains(QLatin1String("RaiseOnThreadA"))
                                && last.startsWith(QStringLiteral("Exception Exception: A")))
                               || (last.contains(QLatin1String("RaiseOnThreadB"))
                                   && last.startsWith(QStringLiteral("Exception Exception: B")));
            if (!whole)
                failures[thread].push_back(last);
        }
    };
    std::thread a(run, 0, &RaiseOnThreadA, "RaiseOnThreadA", 'A');
    std::thread b(run, 1, &RaiseOnThreadB, "RaiseOnThreadB", 'B');
    a.join();
    b.join();
    for (const auto &list : failures)
        for (const QString &failure : list)
            ADD_FAILURE() << failure.toStdString();
}

// libbasalt.so carries the hook: a program that links it gets traces without doing anything.
TEST(KsExceptHandlerTest, SharedLibraryTracesItsPrograms)
{
    QProcess probe;
    probe.start(QStringLiteral(BASALT_TRACE_PROBE), {});
    // The probe prints the trace of its own exception, which must name its raising function and
    // its source file with a line number.
    ASSERT_TRUE(probe.waitForFinished(30000));
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    const QString output = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_TRUE(output.startsWith(QStringLiteral("Exception Exception: from the probe\r\n  at ")))
            << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("ProbeRaise"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("TraceProbe.cpp:"))) << output.toStdString();
}

// Loaded with dlopen, the library comes after the C++ run-time in the lookup order: its own
// exceptions are still traced, and it says once that the program's are not.
TEST(KsExceptHandlerTest, LibraryLoadedAtRunTimeTracesItsOwnExceptions)
{
    QProcess probe;
    probe.start(QStringLiteral(BASALT_TRACE_DLOPEN_PROBE), {});
    ASSERT_TRUE(probe.waitForFinished(30000));
    const QString errors = QString::fromUtf8(probe.readAllStandardError());
    ASSERT_EQ(probe.exitCode(), 0) << errors.toStdString();
    // The probe prints two traces separated by "\n--\n". Both must be identical and start with the
    // message raised in the library's own code.
    const QStringList output = QString::fromUtf8(probe.readAllStandardOutput())
                                       .split(QStringLiteral("\n--\n"));
    ASSERT_EQ(output.size(), 2);
    EXPECT_TRUE(output[0].startsWith(
            QStringLiteral("Exception Exception: XMLPr.ExtractVal:\rXML format error!\r\n  at ")))
            << output[0].toStdString();
    EXPECT_TRUE(output[0].contains(QStringLiteral("ExtractInt"))) << output[0].toStdString();
    EXPECT_EQ(output[1], output[0]);
    // The notice that the program's exceptions are not traced appears exactly once in the error
    // output.
    EXPECT_EQ(errors.count(QStringLiteral("exception trace")), 1) << errors.toStdString();
}

} // namespace
