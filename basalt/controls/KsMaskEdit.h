#pragma once

#include "basalt/basalt_export.h"
#include "platform/gui/MaskEdit.h"

#include <functional>

// The masked edit of the client's forms. Three differences from the platform's:
// - before a text is checked against its mask, OnBeforeValidate may let it pass unchecked;
// - a text of blanks only is never checked, so the user can always leave an edit emptied;
// - a paste leaves the pasted positions as they are (no reformatting of the whole text), moves
//   the caret to the next editable position and marks the edit modified.
// A text that does not fit its mask beeps and raises EDBEditError with a Russian message. Main
// thread only.
class BASALT_EXPORT TKsMaskEdit : public TMaskEdit
{
    Q_OBJECT

public:
    // Sender, Validate (in/out): clear Validate to let the text pass unchecked.
    using TOnBeforeValidateEvent = std::function<void(QObject *Sender, bool &Validate)>;

    explicit TKsMaskEdit(QWidget *AOwner = nullptr);

    void ValidateEdit() override;
    void PasteFromClipboard() override;

    TOnBeforeValidateEvent OnBeforeValidate;

protected:
    void ValidateError() override;
    void TextChanged() override;
    void CMEnter() override;

private:
    bool FValidating = false;
    bool FNowPasting = false;
};
