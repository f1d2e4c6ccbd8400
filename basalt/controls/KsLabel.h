#pragma once

#include "basalt/basalt_export.h"

#include <QLabel>

// A label that, when it is not auto-sized, cuts its caption to its width and ends it with "...";
// its hint then shows the whole caption (and the label's own hint on the next line). Auto-sized
// (the default) it grows with its caption like a plain label. Main thread only.
class BASALT_EXPORT TKsCustomLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)

public:
    explicit TKsCustomLabel(QWidget *AOwner = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString &AValue);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool AValue);
    // The label's own hint; the tool tip shown is built from it and the caption.
    QString Hint() const { return FHint; }
    void SetHint(const QString &AValue);

    // The text painted: the shortened caption while not auto-sized, else the caption.
    QString LabelText() const { return text(); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    // The caption as the label shows it; a field label adds its colon and trail here.
    virtual QString DisplayCaption() const { return FCaption; }
    // Recomputes the painted text, the size (when auto-sized) and the hint.
    void AdjustBounds();

private:
    QString FCaption;
    QString FHint;
    QString FLabelText;
    bool FAutoSize = true;
};

// The label of the client's forms.
class BASALT_EXPORT TKsLabel : public TKsCustomLabel
{
    Q_OBJECT

public:
    using TKsCustomLabel::TKsCustomLabel;
};
