#pragma once

#include "basalt/basalt_export.h"

#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;

namespace Ui {
class TProgForm;
}

// The progress window of long updater steps: a picture, a status line and a bar. Its user
// creates, shows and frees it within one operation; it is never modal, stays on top and has no
// border icons. Main thread only.
class BASALT_EXPORT TProgForm : public QWidget
{
    Q_OBJECT

public:
    explicit TProgForm(QWidget *AParent = nullptr);
    ~TProgForm() override;

    QLabel *StatusLabel() const;
    QProgressBar *ProgressBar() const;

    // Advances the bar by one step (starting over from its minimum when the step would pass
    // the maximum), shows the text and paints the change at once.
    void SetStatus(const QString &AValue);

private:
    std::unique_ptr<Ui::TProgForm> FUi;
};
