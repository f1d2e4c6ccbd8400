#include "tools/basalt-reg/RegCommand.h"

#include <QStringList>

#include <iostream>

// basalt-reg: command-line access to the registry store (see RegCommand.h).
int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // The Linux spelling of the help switch prints the same usage as "/?".
    if (args == QStringList{QStringLiteral("--help")} || args == QStringList{QStringLiteral("-h")})
        args = {QStringLiteral("/?")};
    return RunRegCommand(args, std::cin, std::cout, std::cerr);
}
