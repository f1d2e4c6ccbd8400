// Dialogs and message boxes: each one can be opened for real, and the library's message dialog
// and the multi-answer question stand on the page as they look.
#include "basalt/controls/KsDialog.h"
#include "basalt/controls/KsMsgUtils.h"
#include "basalt/controls/MessageBox_Form.h"
#include "basalt/controls/NLib.Dlgs.h"
#include "basalt/controls/NLib.Popup.h"
#include "tools/basalt-gallery/GalleryPage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A dialog shown inside the page, as a picture of itself.
QWidget *Embedded(QDialog *dialog, const QString &title)
{
    // Turns a dialog into a picture inside the page. The group box owns the dialog after
    // setParent.
    auto *box = new QGroupBox(title);
    auto *layout = new QVBoxLayout(box);
    // The Qt::Widget flag turns the top-level dialog into a child, so it is laid out inside the
    // box rather than opened as its own window.
    dialog->setParent(box, Qt::Widget);
    // Without this the dialog's background would not be painted over the group box.
    dialog->setAutoFillBackground(true);
    layout->addWidget(dialog);
    layout->addStretch();
    return box;
}

// A drop-down list under its button that closes when it loses the activation.
class ChoicePopup : public TNCustomPopup
{
public:
    // Owned by the button it drops from. A choice writes into the shared result label.
    ChoicePopup(QPushButton *owner, QLabel *result)
        : TNCustomPopup(owner)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
        auto *list = new QListWidget(this);
        list->addItems({QStringLiteral("Черновик"),
                        QStringLiteral("На подписи"),
                        QStringLiteral("Отправлен"),
                        QStringLiteral("Принят")});
        layout->addWidget(list);
        // itemActivated fires on a double click or Enter. The choice goes to the label before the
        // modal result is set.
        connect(list, &QListWidget::itemActivated, this, [this, result](QListWidgetItem *item) {
            result->setText(QStringLiteral("Выбрано: ") + item->text());
            SetModalResult(mrOk);
        });
        resize(180, 110);
    }
};

// A grid with the launch buttons in column 0, spanning two rows, and three dialogs embedded in
// column 1, rows 0 to 2.
QWidget *Create()
{
    auto *page = new QWidget;
    auto *layout = new QGridLayout(page);

    auto *launch = new QGroupBox(QStringLiteral("Открыть диалог"));
    auto *buttons = new QVBoxLayout(launch);
    auto *answer = new QLabel(QStringLiteral("Ответ: —"));
    // Each button calls its show function on a click and writes the returned text into the one
    // answer label. show is captured by value, since the connection outlives this call.
    const auto add = [&](const QString &caption, std::function<QString()> show) {
        auto *button = new QPushButton(caption);
        QObject::connect(button, &QPushButton::clicked, answer, [answer, show] {
            answer->setText(QStringLiteral("Ответ: ") + show());
        });
        buttons->addWidget(button);
    };
    // The modal result is shown as its number, with mrNo passed as the default answer.
    add(QStringLiteral("MessageDlg: Да / Нет / Отмена"), [] {
        return QString::number(MessageDlg(QStringLiteral("Сохранить изменения в документе?"),
                                          mtConfirmation,
                                          mbYes | mbNo | mbCancel,
                                          0,
                                          mrNo));
    });
    add(QStringLiteral("TDlg.Confirm"), [] {
        return TDlg::Confirm(QStringLiteral("Удалить выбранные строки?")) ? QStringLiteral("да")
                                                                          : QStringLiteral("нет");
    });
    add(QStringLiteral("TDlg.Warn"), [] {
        TDlg::Warn(QStringLiteral("Сумма документа превышает лимит."));
        return QStringLiteral("OK");
    });
    // Shows the number ChooseDialog returns for the chosen answer.
    add(QStringLiteral("ChooseDialog"), [] {
        return QString::number(ChooseDialog(QStringLiteral("Что сделать с документом?"),
                                            {QStringLiteral("Отправить"),
                                             QStringLiteral("Сохранить черновик"),
                                             QStringLiteral("Удалить")},
                                            QString()));
    });
    add(QStringLiteral("InputQuery"), [] {
        // The prefilled name. InputQuery edits it in place, and a false return shows "отменено"
        // instead.
        QString value = QStringLiteral("Отчёт за квартал");
        return InputQuery(QStringLiteral("Переименование"), QStringLiteral("Новое имя:"), value)
                       ? value
                       : QStringLiteral("отменено");
    });
    auto *popupButton = new QPushButton(QStringLiteral("Состояние ▾"));
    // One popup is made for the page and shown again on every click.
    auto *popup = new ChoicePopup(popupButton, answer);
    QObject::connect(popupButton, &QPushButton::clicked, popupButton, [popup, popupButton] {
        // Placed under the button's bottom-left corner, in global coordinates, since the popup is
        // not laid out in the page.
        popup->move(popupButton->mapToGlobal(QPoint(0, popupButton->height())));
        popup->ShowPopup();
    });
    buttons->addWidget(popupButton);
    buttons->addWidget(answer);
    buttons->addStretch();
    layout->addWidget(launch, 0, 0, 2, 1);

    // The dialog comes as a smart pointer. release hands it to Embedded, whose group box then owns
    // it.
    layout->addWidget(Embedded(CreateKsMessageDialog(QStringLiteral(
                                                             "Сохранить изменения в документе?"),
                                                     mtConfirmation,
                                                     mbYes | mbNo | mbCancel,
                                                     0,
                                                     mrNo)
                                       .release(),
                               QStringLiteral("MessageDlg: русские кнопки по центру")),
                      0,
                      1);
    // Five buttons together are wider than the message, so this shows how the dialog lays out
    // buttons wider than itself.
    layout->addWidget(Embedded(CreateKsMessageDialog(QStringLiteral("Заменить файл?"),
                                                     mtWarning,
                                                     mbYes | mbNo | mbYesToAll | mbNoToAll
                                                             | mbCancel,
                                                     0,
                                                     mrYes)
                                       .release(),
                               QStringLiteral("MessageDlg: кнопки шире диалога")),
                      1,
                      1);
    // A message box form built with the same question and answers as the ChooseDialog button,
    // shown in place.
    auto *choose = new TMessageBoxForm;
    choose->CreateButtons(QStringLiteral("Что сделать с документом?"),
                          {QStringLiteral("Отправить"),
                           QStringLiteral("Сохранить черновик"),
                           QStringLiteral("Удалить")});
    layout->addWidget(Embedded(choose, QStringLiteral("ChooseDialog")), 2, 1);
    return page;
}

// A static object, so the page is registered before main runs. "dialogs" is its name for --page.
const GalleryPageRegistration registration({QStringLiteral("dialogs"),
                                            QStringLiteral("Диалоги"),
                                            Create});

} // namespace
