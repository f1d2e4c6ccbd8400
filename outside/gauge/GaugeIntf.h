#pragma once

#include "platform/com/Dispatch.h"
#include "platform/core/Guid.h"

// The sample control library gauge.ocx: what its hosts know of it. The library "GaugeLib" serves
// a gauge (a bar that shows a value between a minimum and a maximum, set by code or by a click),
// the same gauge asking for its client site before anything else, and two broken classes for
// hosts to refuse: one without persistence, one without the embedded-object interface; and the
// gauge's property page, which a host's property frame shows.

inline constexpr GUID LIBID_GaugeLib = MakeGUID("{C2A9586F-B2F6-4ABF-B9E1-681D7E076CBC}");
inline constexpr GUID CLSID_Gauge = MakeGUID("{3789F0C6-4580-4E9B-8F6C-3D8068E4F297}");
inline constexpr GUID CLSID_GaugeSiteFirst = MakeGUID("{28BF323E-8A0E-4C16-9450-57796E21E122}");
inline constexpr GUID CLSID_GaugeNoPersist = MakeGUID("{9B018268-5F5A-4A48-B84D-8876551741E7}");
inline constexpr GUID CLSID_GaugeNoOleObject = MakeGUID("{16691C4F-4FF0-4DD5-BD0D-CF322F37A672}");
// The gauge's properties and methods (a dispatch interface) and its events.
inline constexpr GUID DIID_IGauge = MakeGUID("{4E2501A7-F031-408D-8C94-38958D067742}");
inline constexpr GUID DIID_IGaugeEvents = MakeGUID("{8AC74C7A-BF3F-4F53-9213-64ADB1D06339}");

// Properties of IGauge, with their types.
inline constexpr DISPID DISPID_GAUGE_VALUE = 1;    // double
inline constexpr DISPID DISPID_GAUGE_MIN = 2;      // long
inline constexpr DISPID DISPID_GAUGE_MAX = 3;      // long
inline constexpr DISPID DISPID_GAUGE_CAPTION = 4;  // BSTR
inline constexpr DISPID DISPID_GAUGE_SHOWTEXT = 5; // VARIANT_BOOL
inline constexpr DISPID DISPID_GAUGE_BARCOLOR = 6; // OLE_COLOR
inline constexpr DISPID DISPID_GAUGE_PRICE = 7;    // CURRENCY
inline constexpr DISPID DISPID_GAUGE_DUE = 8;      // DATE
inline constexpr DISPID DISPID_GAUGE_STYLE = 9;    // enum TGaugeStyle
inline constexpr DISPID DISPID_GAUGE_RATIO = 10;   // single
inline constexpr DISPID DISPID_GAUGE_TAG = 11;     // VARIANT (any value, kept as given)
inline constexpr DISPID DISPID_GAUGE_CALLLOG = 12; // BSTR, read-only: the calls so far
inline constexpr DISPID DISPID_GAUGE_STEPBY = 13;  // method StepBy(double Delta): double
inline constexpr DISPID DISPID_GAUGE_RESET = 14;   // method Reset()
inline constexpr DISPID DISPID_GAUGE_PICTURE = 15; // IPictureDisp: drawn under the bar
// Standard properties the gauge has too: DISPID_BACKCOLOR, DISPID_FORECOLOR (OLE_COLOR),
// DISPID_FONT (IFontDisp), DISPID_ENABLED (VARIANT_BOOL), DISPID_CAPTION (BSTR: Caption).

// TGaugeStyle: how the bar grows. The type library describes the enumeration, and the gauge
// names the values for a user ("Горизонтальная", "Вертикальная").
inline constexpr int gsHorizontal = 0;
inline constexpr int gsVertical = 1;

// The gauge's help: the library's help file and the topics of its properties.
inline constexpr char16_t GaugeHelpFile[] = u"gauge.chm";
inline constexpr uint32_t GaugeHelpContextValue = 1010;
inline constexpr uint32_t GaugeHelpContextStyle = 1090;
inline constexpr uint32_t GaugeHelpContextGauge = 1000;

// The gauge's property page (it edits Value, Min and Max).
inline constexpr GUID CLSID_GaugePropPage = MakeGUID("{5C7B2E0D-3F7A-4D54-A1A9-6E0C4B8D2F13}");

// Events of IGaugeEvents: Change(double Value) after the value changed, and the standard Click.
inline constexpr DISPID DISPID_GAUGE_CHANGE = 1;

// The gauge's own verbs (besides the standard ones): 1 sets the value back to the minimum.
inline constexpr int GAUGE_VERB_RESET = 1;
