// Masked edits: a date and a phone number in TKsMaskEdit (blank ones may be left, half-typed
// ones may not), an account code of four segments in TKsMaskEditContainer (the caret runs on
// as the segments fill; F3 or the dots button reports the segment), and a TKsMemo whose lines
// are coloured by their content.
#include "basalt/controls/KsMaskEdit.h"
#include "basalt/controls/KsMaskEditContainer.h"
#include "basalt/controls/KsMemo.h"
#include "tools/basalt-gallery/GalleryPage.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

QGroupBox *MaskEdits()
{
    auto *box = new QGroupBox(QStringLiteral("TKsMaskEdit"));
    auto *form = new QFormLayout(box);
    auto *date = new TKsMaskEdit;
    date->SetEditMask(QStringLiteral("!99/99/0000;1;_"));
    date->SetText(QStringLiteral("15/03/2025"));
    form->addRow(QStringLiteral("Дата документа:"), date);
    auto *phone = new TKsMaskEdit;
    phone->SetEditMask(QStringLiteral("!\\(999\\)000-00-00;1;_"));
    phone->SetText(QStringLiteral("(495)123-45-67"));
    form->addRow(QStringLiteral("Телефон:"), phone);
    auto *blank = new TKsMaskEdit;
    blank->SetEditMask(QStringLiteral(">LL-0000;0;_"));
    form->addRow(QStringLiteral("Серия и номер:"), blank);
    return box;
}

QGroupBox *Container()
{
    auto *box = new QGroupBox(QStringLiteral("TKsMaskEditContainer: код счёта"));
    auto *form = new QFormLayout(box);
    auto *code = new TKsMaskEditContainer;
    code->Init({QStringLiteral("000;0;_"),
                QStringLiteral("0000;0;_"),
                QStringLiteral("00;0;_"),
                QStringLiteral("99999;0;_")});
    code->SetText({QStringLiteral("101"), QStringLiteral("0412"), QStringLiteral("07")});
    auto *status = new QLabel(QStringLiteral("F3 или кнопка «…» — справочник позиции"));
    code->OnButtonClick = [status](QObject *, int pos) {
        status->setText(QStringLiteral("Справочник для позиции %1").arg(pos));
    };
    code->OnValueChanged = [status](QObject *, int pos, const QString &, const QString &value) {
        status->setText(QStringLiteral("Позиция %1: «%2»").arg(pos).arg(value));
    };
    form->addRow(QStringLiteral("Счёт:"), code);
    auto *readOnly = new TKsMaskEditContainer;
    readOnly->Init({QStringLiteral("000;0;_"), QStringLiteral("0000;0;_")});
    readOnly->SetText({QStringLiteral("205"), QStringLiteral("1100")});
    readOnly->SetReadOnlyByPos(0, true);
    form->addRow(QStringLiteral("Первая позиция закрыта:"), readOnly);
    form->addRow(status);
    return box;
}

QGroupBox *Memo()
{
    auto *box = new QGroupBox(QStringLiteral("TKsMemo: строки с цветом"));
    auto *layout = new QVBoxLayout(box);
    auto *memo = new TKsMemo;
    memo->setPlainText(QStringLiteral("Поступление по договору № 12\n"
                                      "+ Доходы от оказания услуг 150 000,00\n"
                                      "- Расходы на связь 12 500,00\n"
                                      "  Остаток на начало периода\n"
                                      "! Не сходится с выпиской банка\n"
                                      "+ Субсидия на выполнение задания 80 000,00\n"
                                      "- Оплата коммунальных услуг 9 300,00"));
    // The first character of a line says what the line is.
    memo->OnDrawLine = [memo](QObject *, int index, QColor &color) {
        const QString line = memo->document()->findBlockByNumber(index).text();
        if (line.startsWith(u'+'))
            color = QColor(220, 245, 220);
        else if (line.startsWith(u'-'))
            color = QColor(250, 225, 225);
        else if (line.startsWith(u'!'))
            color = QColor(255, 240, 200);
    };
    QTextCursor selection(memo->document()->findBlockByNumber(1));
    selection.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 2);
    selection.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 6);
    memo->setTextCursor(selection);
    memo->setMinimumHeight(8 * memo->LineHeight() + 8);
    layout->addWidget(memo);
    return box;
}

QWidget *Create()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(MaskEdits());
    layout->addWidget(Container());
    layout->addWidget(Memo());
    layout->addStretch();
    return page;
}

const GalleryPageRegistration registration({QStringLiteral("maskedits"),
                                            QStringLiteral("Маски и цветной мемо"),
                                            Create});

} // namespace
