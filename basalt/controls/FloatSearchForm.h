#pragma once

#include "basalt/basalt_export.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <functional>

class Tfrm_FloatSearch;

// The search text box of Tfrm_FloatSearch: records the caret before every key, keeps the window
// alive while the user types, and swallows Enter.
class BASALT_EXPORT TFloatSearchEdit : public QLineEdit
{
public:
    explicit TFloatSearchEdit(Tfrm_FloatSearch &form, QWidget *parent);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    Tfrm_FloatSearch &fForm;
};

// A small borderless window that floats beside a control (its owner) while the user types a
// search text into it. The owner creates it, shows and places it, and types into edtSearchText;
// the window lets the owner accept or refuse every change of the text, runs the owner's search
// after a typing pause, and hides itself after ten idle seconds or when the owner loses the focus.
class BASALT_EXPORT Tfrm_FloatSearch : public QWidget
{
public:
    using TCanChangeEvent
            = std::function<void(QObject *Sender, const QString &NewText, bool &CanChange)>;
    using TNotifyEvent = std::function<void(QObject *Sender)>;

    explicit Tfrm_FloatSearch(QWidget *owner);
    ~Tfrm_FloatSearch() override;

    QWidget *Owner() const { return fOwner; }
    QString SearchText() const { return FOldSearchText; }
    // Sets the text without asking the owner; the caret keeps its position.
    void SetSearchText(const QString &value);
    void SetOnSearchTextChanged(TCanChangeEvent handler)
    {
        FOnSearchTextChanged = std::move(handler);
    }
    void SetOnSearch(TNotifyEvent handler) { FOnSearch = std::move(handler); }

    // Restarts the idle period.
    void ProlongVisibility();
    // Hides the window unless the owner still has the focus.
    void CheckOwnerFocused();
    void BeginUpdate() { ++FUpdatingCnt; }
    void EndUpdate() { --FUpdatingCnt; }

    QFrame *Panel;
    QLabel *lblCaption;
    TFloatSearchEdit *edtSearchText;
    QTimer *TimerVisible;
    QTimer *TimerDelay;
    QTimer *TimerCheck;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TFloatSearchEdit;

    void UpdateSearchText(const QString &text);
    void SearchTextChanged(const QString &text);
    void DoUpdate();
    void AdjustWidth();
    bool OwnerUsable() const;
    int Scaled(int pixelsAt120Dpi) const;

    QWidget *fOwner;
    TCanChangeEvent FOnSearchTextChanged;
    int FUpdatingCnt = 0;
    QString FOldSearchText;
    int FOldSelStart = 0;
    TNotifyEvent FOnSearch;
};
