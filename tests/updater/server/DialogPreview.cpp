// Shows one of the server access dialogs for a few seconds, so that a screenshot can be taken, or
// saves it to a PNG file when one is named:
//   dialog_preview msg [PNG]     the warning message dialog with its details shown
//   dialog_preview error [PNG]   the server error dialog, ignorable, three errors, expanded, in
//                                developer mode
//   dialog_preview status [PNG]  the status window of a long job with both buttons
#include "platform/gui/Application.h"
#include "tests/support/Preview.h"
#include "updater/server/Msg_Dlg.h"
#include "updater/server/NErrorDlg_Form.h"
#include "updater/server/Status_Form.h"

#include <QApplication>
#include <QTabWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Application().SetTitle(QStringLiteral("QOR2 Клиент"));
    const QString kind = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("msg");
    std::unique_ptr<QWidget> dialog;
    if (kind == QStringLiteral("status")) {
        auto status = std::make_unique<TStatusForm>(3);
        status->SetInfo(QStringLiteral("Формирование отчёта \"Сведения об исполнении бюджета\" "
                                       "(форма 0503164) за 2024 год по всем учреждениям"));
        status->SetMax(10);
        status->SetPosition(4);
        status->show();
        dialog = std::move(status);
    } else if (kind == QStringLiteral("msg")) {
        auto msg = std::make_unique<TMsgDlg>();
        msg->SetDlgType(mtWarning);
        msg->SetDlgBtns(mbOK | mbCancel);
        msg->SetDlgMessage(QStringLiteral("Не удалось сохранить документ: счёт 40101 закрыт для "
                                          "операций с 01.01.2024"));
        msg->SetInfo(QStringLiteral("ENError: код 12\r\nСервер: budget-01\r\n"
                                    "Операция: SAVE_DOCUMENT\r\nПодробности в журнале сервера"));
        msg->Init();
        msg->show();
        QApplication::processEvents();
        msg->ShowInfo();
        dialog = std::move(msg);
    } else {
        qputenv("developer", "1");
        auto error = std::make_unique<TNErrorDlg>();
        error->Init(QStringLiteral("<ERROR code=\"3\"><ERROR-LIST>"
                                   "<E flags=\"1\"><MESSAGE><![CDATA[Счёт 40101 закрыт для "
                                   "операций]]></MESSAGE></E>"
                                   "<E flags=\"0\"><MESSAGE><![CDATA[Превышен лимит бюджетных "
                                   "обязательств\r\nна 2024 год по КБК 000 0104]]></MESSAGE></E>"
                                   "<E flags=\"1\"><MESSAGE><![CDATA[Не заполнено поле "
                                   "\"Основание\"]]></MESSAGE></E>"
                                   "</ERROR-LIST></ERROR>"),
                    QStringLiteral("Ошибки"),
                    QStringLiteral("Проверка документа 17 завершилась с ошибками."),
                    true,
                    true);
        error->show();
        QApplication::processEvents();
        error->Expand();
        // The list page, to see the lines and their images.
        error->findChild<QTabWidget *>(QStringLiteral("pgsData"))->setCurrentIndex(0);
        dialog = std::move(error);
    }
    return RunPreview(app, *dialog, argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
}
