#pragma once

#include "basalt/basalt_export.h"

class QWidget;

// Form helpers of the client's forms.
struct BASALT_EXPORT TFormPr
{
    // When the focused control of Control's window lies inside Control, tells it that the focus
    // leaves it (and gives the focus back at once), so that a data-aware editor writes its pending
    // value to its field while the focus stays where it is.
    static void PostEdit(QWidget *Control);

    // Moves the form onto the desktop (all screens). With APartial only a form lying wholly off
    // the desktop on a side moves in; otherwise any part off the desktop is enough. With AFitSize
    // the form is first cut to the desktop's size.
    static void MakeVisibleByDeskTop(QWidget *Form, bool APartial, bool AFitSize);
    // The same, fitting the size only for forms whose border can be sized.
    static void MakeVisibleByDeskTop(QWidget *Form, bool APartial);
};
