#pragma once

#include "basalt/basalt_export.h"

#include <QDialog>
#include <QStringList>

class QLabel;

// A question with any number of answers: a question icon, the message and one button per caption
// ("Button0", "Button1", ...; button i answers i + 1). Esc answers -1; the close box cancels (2).
// Main thread only.
class BASALT_EXPORT TMessageBoxForm : public QDialog
{
    Q_OBJECT

public:
    explicit TMessageBoxForm(QWidget *AOwner = nullptr);

    // Builds the form for the message and the captions: sizes, places and centres it on the
    // screen. Called once.
    void CreateButtons(const QString &Msg, const QStringList &ButtonCaptions);

    QLabel *Message = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
