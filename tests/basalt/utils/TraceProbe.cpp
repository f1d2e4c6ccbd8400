// A program that links libbasalt.so and nothing else of basalt: its exceptions are traced by the
// library's hook. Prints the message of an exception raised before start-up completes.
#include "platform/core/Exception.h"

#include <cstdio>

namespace {

[[gnu::noinline]] void ProbeRaise()
{
    throw Exception(QStringLiteral("from the probe"));
}

} // namespace

int main()
{
    try {
        ProbeRaise();
    } catch (const Exception &e) {
        std::fputs(e.Message().toUtf8().constData(), stdout);
        return 0;
    }
    return 1;
}
