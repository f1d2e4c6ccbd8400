/*
 * Lays out a fresh installation of three known files under the fuzz home's tree folder, points an
 * update engine at it, and then checks that a run stayed inside it. The constructor sets the
 * updater parameters once per process, wipes and rebuilds the tree, then makes the engine. The
 * destructor drops the engine before deleting the tree. Both checks abort the process on a breach,
 * so the fuzzer records it as a crash.
 */
#include "tests/fuzz/FuzzInstallation.h"

#include "tests/fuzz/FuzzSupport.h"
#include "updater/Updater_Params.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

// The updater's resource list: one required resource, CLIENT, whose item paths match the three
// files laid out below.
const QString Description = QStringLiteral(
        "<RESOURCELIST><RESOURCE><RESOURCE NAME=\"CLIENT\" CAPTION=\"c\" REQUIRED=\"1\"><ITEM>"
        "<ITEM PATH=\"*.bin\"/><ITEM PATH=\"sub\\*.dat\"/><ITEM PATH=\"tolvex.so\"/></ITEM>"
        "</RESOURCE></RESOURCE></RESOURCELIST>");

// The starting contents that CheckUnchanged compares against, byte for byte.
const struct
{
    const char *Name;
    const char *Content;
} Files[] = {{"a.bin", "old a"}, {"sub/b.dat", "old b"}, {"tolvex.so", "library v1"}};

QString Parent()
{
    return FuzzHome() + QStringLiteral("/tree");
}

QString Folder()
{
    return Parent() + QStringLiteral("/install");
}

// Aborting rather than throwing keeps a failed check from being caught as an Exception by the fuzz
// targets.
[[noreturn]] void Fault(const QString &AText)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", qPrintable(AText));
    std::abort();
}

class TEngine : public TUpdateFromServer
{
public:
    explicit TEngine(const QString &AFolder) { SetExePath(AFolder); }
};

} // namespace

TFuzzInstallation::TFuzzInstallation()
{
    FuzzInitialize();
    // Parameters are set only when no instance exists yet, so later inputs in the same process
    // reuse the first setup.
    if (!TUpdaterParams::Instance())
        TUpdaterParams::Init(QStringLiteral("Software\\NVX\\ClientUpdater\\Fuzz\\"),
                             QStringLiteral("Navarch"),
                             FuzzHome() + QStringLiteral("/Qor2Clnt.ini"))
                .SetResData(Description);
    // Wiping the whole tree first means each input starts from exactly the three files below,
    // whatever an earlier input left.
    QDir(Parent()).removeRecursively();
    QDir().mkpath(Folder() + QStringLiteral("/sub"));
    for (const auto &file : Files) {
        QFile out(Folder() + u'/' + QLatin1String(file.Name));
        if (!out.open(QIODevice::WriteOnly) || out.write(file.Content) < 0)
            Fault(QStringLiteral("cannot lay out ") + out.fileName());
    }
    FEngine = MakeCom<TEngine>(Folder());
}

TFuzzInstallation::~TFuzzInstallation()
{
    FEngine = nullptr;
    QDir(Parent()).removeRecursively();
}

void TFuzzInstallation::CheckNothingOutside() const
{
    const QStringList entries = QDir(Parent()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot
                                                         | QDir::Hidden | QDir::System);
    // Under tree only install may exist, so any other entry was written beside the installation.
    if (entries != QStringList{QStringLiteral("install")})
        Fault(QStringLiteral("written beside the installation: ") + entries.join(u' '));
    const QStringList home = QDir(FuzzHome()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString &entry : home)
        if (!QStringList{"registry", "data", "config", "runtime", "tmp", "tree"}.contains(entry))
            Fault(QStringLiteral("written into the home: ") + entry);
}

void TFuzzInstallation::CheckUnchanged() const
{
    for (const auto &file : Files) {
        QFile in(Folder() + u'/' + QLatin1String(file.Name));
        if (!in.open(QIODevice::ReadOnly) || in.readAll() != file.Content)
            Fault(QStringLiteral("not rolled back: ") + QLatin1String(file.Name));
    }
    QDirIterator it(Folder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Makes the path relative to the folder, so ".../install/sub/b.dat" becomes "sub/b.dat",
        // which matches the names in Files.
        const QString name = it.next().mid(Folder().size() + 1);
        const bool original = name == u"a.bin" || name == u"sub/b.dat" || name == u"tolvex.so";
        // Leftover files ending in ".~new" are tolerated; any other new file fails the check.
        if (!original && !name.endsWith(QLatin1String(".~new")))
            Fault(QStringLiteral("left after a failed run: ") + name);
    }
}
