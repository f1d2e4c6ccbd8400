// The updater program: everything happens in TMainForm::Start.

#include "Application.h"
#include "Exception.h"
#include "Main_Form.h"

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
        const auto *error = dynamic_cast<const Exception *>(&e);
        const QString text = error ? QString::fromLatin1(error->ClassName()) + QStringLiteral(": ")
                                             + error->Message()
                                   : QString::fromLocal8Bit(e.what());
        std::fprintf(stderr, "updater: %s\n", text.toLocal8Bit().constData());
        application.ShowException(e);
        status = 1;
    }
    TMainForm::Shutdown();
    return status;
}
