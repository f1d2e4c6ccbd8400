#pragma once

#include "basalt/basalt_export.h"

#include <QGroupBox>

class QRadioButton;

enum TBoxStyle { bsBox, bsTopLine };

// A group box that can be drawn as its caption on a single etched line (bsTopLine) instead of a
// frame, and whose enabled state is passed on to every child control. Main thread only.
class BASALT_EXPORT TKsGroupBox : public QGroupBox
{
    Q_OBJECT

public:
    explicit TKsGroupBox(QWidget *AOwner = nullptr);
    TKsGroupBox(const QString &ACaption, QWidget *AOwner = nullptr);

    TBoxStyle BoxStyle() const { return FBoxStyle; }
    void SetBoxStyle(TBoxStyle AValue);

    // Sets the box and every child control enabled or disabled.
    void SetEnabled(bool AValue);

    // The first child radio button that is checked, or none.
    QRadioButton *CheckedControl() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TBoxStyle FBoxStyle = bsBox;
};
