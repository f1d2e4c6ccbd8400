/*
 * Provides two modal helpers, each run through DialogDriver::ExecModal together with a
 * TDialogDescription of the same dialog. ChooseDialog fills a TMessageBoxForm with one button per
 * value. InputQuery builds a prompt, a line edit and OK and Cancel buttons by hand, with sizes
 * given in dialog units and scaled by the average character size of the form's font. Both dialogs
 * are parented to the active window.
 */
#include "basalt/controls/KsMsgUtils.h"

#include "basalt/controls/MessageBox_Form.h"
#include "platform/gui/Application.h"
#include "platform/gui/MessageDialog.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

// The product is taken in 64 bits, so a large value times the numerator does not overflow before
// the division, which truncates toward zero. Example: MulDiv(8, 7, 4) = 14.
int MulDiv(int value, int numerator, int denominator)
{
    return int((qint64(value) * numerator) / denominator);
}

const int kMaxInputLength = 255;

// Where a control's text stands on its line: the distance from its top to the base line.
int BaseLineOffset(const QWidget &control, int textTop)
{
    // The base line sits at textTop plus the font's ascent plus one.
    return textTop + control.fontMetrics().ascent() + 1;
}

} // namespace

int ChooseDialog(const QString &Msg, const QStringList &Values, const QString &Caption)
{
    TMessageBoxForm form(QApplication::activeWindow());
    form.CreateButtons(Msg, Values);
    form.setWindowTitle(Caption.isEmpty() ? Application().Title() : Caption);

    TDialogDescription description;
    description.Caption = form.windowTitle();
    description.Text = Msg;
    description.Icon = TDialogIcon::Question;
    // Button i returns i + 1, so Values[0] answers 1.
    for (qsizetype i = 0; i < Values.size(); ++i)
        description.Buttons.append({Values[i], TModalResult(i + 1)});
    // Nobody chose: as if the question had been dismissed with Esc.
    description.DefaultResult = -1;
    return DialogDriver::ExecModal(form, description);
}

bool InputQuery(const QString &ACaption, const QString &APrompt, QString &Value)
{
    QDialog form(QApplication::activeWindow());
    form.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    form.setWindowTitle(ACaption);
    const QSize aveChar = GetAveCharSize(form.font());
    const int cx = aveChar.width();
    const int cy = aveChar.height();
    // Eight horizontal units; with an average character 7 pixels wide this is 14 pixels.
    const int margin = MulDiv(8, cx, 4);

    auto *prompt = new QLabel(APrompt, &form);
    prompt->setTextFormat(Qt::PlainText);
    prompt->setWordWrap(true);
    const int naturalWidth = prompt->fontMetrics().horizontalAdvance(APrompt);
    // The prompt keeps its one-line width and wraps only when the label is limited to less than
    // naturalWidth + cx.
    prompt->setMaximumWidth(naturalWidth + cx);
    prompt->setGeometry(margin,
                        MulDiv(8, cy, 8),
                        naturalWidth,
                        prompt->heightForWidth(naturalWidth));

    const int clientWidth = MulDiv(prompt->width() + cx + 180, cx, 4);

    auto *edit = new QLineEdit(&form);
    edit->setMaxLength(kMaxInputLength);
    edit->setText(Value);
    edit->selectAll();
    prompt->setBuddy(edit);
    const int editHeight = edit->sizeHint().height();
    const int editTextTop = (editHeight - edit->fontMetrics().height()) / 2;
    const int editLeft = prompt->x() + prompt->width() + cx;
    // This places the edit's base line one character height above the prompt's bottom plus the
    // prompt's own base-line offset.
    const int editTop = prompt->y() + prompt->height() + BaseLineOffset(*prompt, 0) - cy
                        - BaseLineOffset(*edit, editTextTop);
    // The edit stretches to the right margin of the client area.
    edit->setGeometry(editLeft, editTop, clientWidth - editLeft - margin, editHeight);

    const int buttonWidth = MulDiv(50, cx, 4);
    const int buttonHeight = MulDiv(14, cy, 8);
    const int buttonTop = edit->geometry().bottom() + 1 + 15;
    auto *ok = new QPushButton(QStringLiteral("ОК"), &form);
    ok->setDefault(true);
    // Both buttons are pushed to the right: OK, then a margin, then Cancel, then the right margin.
    ok->setGeometry(clientWidth - 2 * margin - 2 * buttonWidth,
                    buttonTop,
                    buttonWidth,
                    buttonHeight);
    // The result passed to done is what ExecModal returns.
    QObject::connect(ok, &QPushButton::clicked, &form, [&form] { form.done(mrOk); });
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), &form);
    cancel->setAutoDefault(false);
    cancel->setGeometry(clientWidth - margin - buttonWidth, buttonTop, buttonWidth, buttonHeight);
    QObject::connect(cancel, &QPushButton::clicked, &form, [&form] { form.done(mrCancel); });
    form.setFixedSize(clientWidth, buttonTop + buttonHeight + 13);
    const QRect screen = QApplication::primaryScreen()->geometry();
    form.move(screen.center() - form.rect().center());
    edit->setFocus();

    TDialogDescription description;
    description.Caption = ACaption;
    description.Text = APrompt;
    description.Buttons = {{ok->text(), mrOk}, {cancel->text(), mrCancel}};
    description.DefaultResult = mrOk;
    description.Extra.insert(QStringLiteral("value"), Value);
    // Any result other than mrOk, including Cancel and the close box, leaves Value as it was.
    if (DialogDriver::ExecModal(form, description) != mrOk)
        return false;
    Value = edit->text();
    return true;
}
