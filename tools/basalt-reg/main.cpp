#include "tools/basalt-reg/RegCommand.h"

#include <QStringList>

#include <iostream>

// basalt-reg: command-line access to the registry store (see RegCommand.h).
int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return RunRegCommand(args, std::cin, std::cout, std::cerr);
}
