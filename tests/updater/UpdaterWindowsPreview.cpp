// Shows one of the updater's windows for a few seconds, so that a screenshot can be taken:
//   updater_windows_preview main       the settings window, share kind, the default components
//   updater_windows_preview progress   the progress window in the middle of a share update
#include "basalt/controls/SkReg_Form.h"
#include "tests/support/TestSupport.h"
#include "updater/Main_Form.h"
#include "updater/Updater_Params.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The settings live in a throw-away registry.
    TestHome home;
    TUpdaterParams &params = TUpdaterParams::Init(QStringLiteral(
                                                          "\\Software\\NVX\\ClientUpdater\\3.2\\"),
                                                  QStringLiteral("Navarch"),
                                                  home.file(QStringLiteral("Qor2Clnt.ini")));
    params.Set_UpdateKind(1);
    params.SetPath(QStringLiteral("\\\\updates\\ClientUpdater"));
    params.SetExPathes(QStringLiteral("\\\\backup\\ClientUpdater; /mnt/updates"));

    const QString kind = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("main");
    std::unique_ptr<QWidget> window;
    if (kind == QStringLiteral("progress")) {
        auto form = std::make_unique<TProgForm>();
        form->setWindowTitle(QStringLiteral("Обновление файлов программы"));
        form->ProgressBar()->setMaximum(10);
        form->show();
        for (int i = 0; i < 4; ++i)
            form->SetStatus(QStringLiteral("Копируется файл: reports\\budget\\Форма 0503127.rep"));
        window = std::move(form);
    } else {
        window = std::make_unique<TMainForm>();
        window->show();
    }
    QTimer::singleShot(4000, &app, &QCoreApplication::quit);
    const int result = app.exec();
    window.reset();
    TUpdaterParams::FreeInstance();
    return result;
}
