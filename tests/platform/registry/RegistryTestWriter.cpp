#include "platform/core/Exception.h"
#include "platform/registry/Registry.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

// Writes COUNT values named PREFIX0 … PREFIX<COUNT-1> into HKEY_CURRENT_USER\KEY, each in its own
// transaction, so that two of these running at once contend for the hive.
// Usage: registry_test_writer KEY PREFIX COUNT
int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    try {
        TRegistry reg;
        if (!reg.OpenKey(QString::fromLocal8Bit(argv[1]), true))
            return 3;
        const int count = std::atoi(argv[3]);
        for (int i = 0; i < count; ++i)
            reg.WriteInteger(QString::fromLocal8Bit(argv[2]) + QString::number(i), i);
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
