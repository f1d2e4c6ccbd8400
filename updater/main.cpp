// The updater program: everything happens in TMainForm::Start.

#include "platform/gui/Application.h"
#include "updater/Main_Form.h"
#include "updater/VarsInit.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication qtApplication(argc, argv);
    TApplication application;
    int status = 0;
    try {
        TMainForm::Start();
    } catch (const std::exception &e) {
        // The report of an error that ends the program: on the console for scripts, and as the
        // application's error box.
        std::fprintf(stderr, "updater: %s\n", ExceptionLogText(e).toLocal8Bit().constData());
        application.ShowException(e);
        status = 1;
    }
    TMainForm::Shutdown();
    return status;
}
