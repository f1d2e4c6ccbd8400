// The updater program: everything happens in TMainForm::Start.

#include "basalt/utils/NSysUtils.h"
#include "platform/gui/Application.h"
#include "updater/Main_Form.h"
#include "updater/VarsInit.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

// Printed as it stands for "--help" or "-h", and only when that is the single argument.
const char Usage[]
        = "Usage: updater [/UPDATEMODE [/ROOTPROCESS:pid]] [/UPDATESHAREPATH:path] [/INI:path]\n"
          "               [/PREFIX:name] [/REGNAME:name] [/CACHE:name] [/INSTANCE]\n"
          "       updater --help | -h | --version\n"
          "\n"
          "Brings the client installation in the updater's own folder in line with the "
          "application\n"
          "server, an update server or a share. Without /UPDATEMODE the settings window opens.\n"
          "\n"
          "  /UPDATEMODE             update unattended, then restart the launcher (Navarch) with\n"
          "                          the same arguments and /AFTERUPDATE\n"
          "  /ROOTPROCESS:pid        wait for the process pid (the launcher) to end first\n"
          "  /UPDATESHAREPATH:path   update from the first reachable folder of the list path\n"
          "  /INI:path               the client ini file (default: <updater "
          "folder>/Qor2Clnt.ini);\n"
          "                          its [SERVER] section names the server and the time-outs\n"
          "  /PREFIX:name            installation prefix: names the log file, the instance and\n"
          "                          the registry and cache sub-names\n"
          "  /REGNAME:name           registry sub-name, joined to the prefix\n"
          "  /CACHE:name             cache name, joined to the prefix\n"
          "  /INSTANCE               do not wait for running clients before the restart\n"
          "  --help, -h              print this text and exit\n"
          "  --version               print the updater's version and exit\n"
          "\n"
          "Log: $XDG_DATA_HOME/ClientUpdater/ClientLog/QorBoot.log (QorBoot_<prefix>.log with\n"
          "/PREFIX; $XDG_DATA_HOME defaults to ~/.local/share), UTF-8.\n"
          "Settings: the registry store, HKCU\\Software\\NVX\\ClientUpdater\\Updater.\n";

} // namespace

// Help and version are answered from the raw arguments before any application object is made. Any
// other run goes through TMainForm::Start and then TMainForm::Shutdown.
int main(int argc, char *argv[])
{
    // The Linux user's first questions are answered before anything starts.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        const QString version = TFileVersionInfo::GetExeVerStr(true);
        // An empty version text is printed as "(no version block)".
        std::printf("updater %s\n", version.isEmpty() ? "(no version block)" : qPrintable(version));
        return 0;
    }
    // Both application objects live until main returns, so Shutdown below still runs while they
    // exist.
    QApplication qtApplication(argc, argv);
    TApplication application;
    int status = 0;
    // Only std::exception is caught here. It is reported on stderr and in the error box, and the
    // status becomes 1.
    try {
        TMainForm::Start();
    } catch (const std::exception &e) {
        // The report of an error that ends the program: on the console for scripts, and as the
        // application's error box.
        std::fprintf(stderr, "updater: %s\n", ExceptionLogText(e).toLocal8Bit().constData());
        application.ShowException(e);
        status = 1;
    }
    // Runs after a success and after a caught failure alike, so the exit status is 0 or 1.
    TMainForm::Shutdown();
    return status;
}
