// A program that loads libbasalt.so at run time, the way plug-ins and client modules arrive, and
// calls a function of it that raises. Prints the message the exception carries, a separator line
// and the library's LastStackTrace.
#include <QString>

#include <dlfcn.h>

#include <cstdio>
#include <exception>

int main()
{
    void *basalt = dlopen(LIBBASALT_FILE, RTLD_NOW | RTLD_LOCAL);
    if (!basalt) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    using TExtractInt = int (*)(const QString &, const QString &, const QString &);
    using TLastStackTrace = QString (*)();
    const auto extractInt = reinterpret_cast<TExtractInt>(
            dlsym(basalt, "_ZN13XMLResponsePr10ExtractIntERK7QStringS2_S2_"));
    const auto lastStackTrace = reinterpret_cast<TLastStackTrace>(
            dlsym(basalt, "_Z14LastStackTracev"));
    if (!extractInt || !lastStackTrace) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    try {
        extractInt(QStringLiteral("<r/>"), QStringLiteral("<v>"), QStringLiteral("</v>"));
    } catch (const std::exception &e) {
        std::printf("%s\n--\n%s", e.what(), lastStackTrace().toUtf8().constData());
        return 0;
    }
    return 1;
}
