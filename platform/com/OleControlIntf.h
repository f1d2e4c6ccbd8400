#pragma once

#include "platform/com/ComBase.h"
#include "platform/com/ComString.h"
#include "platform/com/Dispatch.h"

#include <cstdint>

class QWidget;

// The interfaces between an embedded control and the container that hosts it: the control's
// object, in-place and persistence interfaces, the container's client, in-place and control
// sites, connection points for the control's outgoing interfaces, and the numbers they speak
// (verbs, miscellaneous status bits, standard and ambient dispatch identifiers). Each interface
// keeps the method order of the system's declaration, so its slots match the COM layout.
//
// Windows: a window handle is the QWidget the control draws into. The container gives the
// control its own widget as the parent of in-place activation (IOleInPlaceSite::GetWindow and
// the parent argument of DoVerb); the control makes its window a child of it (or paints into it
// through an event filter), and answers that widget from IOleInPlaceObject::GetWindow. The
// container moves it with SetObjectRects and frees it with InPlaceDeactivate; Qt's parent keeps
// it shown, hidden and destroyed with the container. Main (GUI) thread only.

using HWND = QWidget *;
using HMENU = void *;
using HACCEL = void *;
using HOLEMENU = void *;
using OLE_COLOR = uint32_t;
using LONG = int32_t;
using BOOL = int32_t;

struct RECT
{
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};
using LPRECT = RECT *;
using LPCRECT = const RECT *;
using BORDERWIDTHS = RECT;

struct SIZEL
{
    LONG cx = 0;
    LONG cy = 0;
};

struct POINTL
{
    LONG x = 0;
    LONG y = 0;
};

struct POINTF
{
    float x = 0;
    float y = 0;
};

// A window message handed to the control for its accelerators; opaque here.
struct MSG;

struct OLEINPLACEFRAMEINFO
{
    uint32_t cb = sizeof(OLEINPLACEFRAMEINFO);
    BOOL fMDIApp = 0;
    HWND hwndFrame = nullptr;
    HACCEL haccel = nullptr;
    uint32_t cAccelEntries = 0;
};

struct OLEMENUGROUPWIDTHS
{
    LONG width[6] = {};
};

struct CONTROLINFO
{
    uint32_t cb = sizeof(CONTROLINFO);
    HACCEL hAccel = nullptr;
    uint16_t cAccel = 0;
    DWORD dwFlags = 0;
};

// One verb of an object, as EnumVerbs lists it. The name comes from the task allocator.
struct OLEVERB
{
    LONG lVerb = 0;
    char16_t *lpszVerbName = nullptr;
    DWORD fuFlags = 0;
    DWORD grfAttribs = 0;
};

struct CONNECTDATA
{
    IUnknown *pUnk = nullptr;
    DWORD dwCookie = 0;
};

// Interfaces a method mentions but this runtime does not provide; only null pointers pass.
class IMoniker;
class IDataObject;
class IAdviseSink;
class IEnumSTATDATA;
class IBindCtx;
class IEnumUnknown;

// --- Result codes ---------------------------------------------------------------------------

inline constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = static_cast<HRESULT>(0x80040003);
inline constexpr HRESULT OLE_E_NOCONNECTION = static_cast<HRESULT>(0x80040004);
inline constexpr HRESULT OLE_E_NOT_INPLACEACTIVE = static_cast<HRESULT>(0x80040010);
inline constexpr HRESULT OLE_E_NOSTORAGE = static_cast<HRESULT>(0x80040012);
inline constexpr HRESULT OLEOBJ_E_NOVERBS = static_cast<HRESULT>(0x80040180);
inline constexpr HRESULT OLEOBJ_E_INVALIDVERB = static_cast<HRESULT>(0x80040181);
inline constexpr HRESULT OLEOBJ_S_INVALIDVERB = static_cast<HRESULT>(0x00040180);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = static_cast<HRESULT>(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202);
inline constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001);
inline constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001E);
inline constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001D);

// --- Numbers --------------------------------------------------------------------------------

// Aspects of an object's presentation.
inline constexpr DWORD DVASPECT_CONTENT = 1;

// The standard verbs (positive numbers are the object's own).
inline constexpr LONG OLEIVERB_PRIMARY = 0;
inline constexpr LONG OLEIVERB_SHOW = -1;
inline constexpr LONG OLEIVERB_OPEN = -2;
inline constexpr LONG OLEIVERB_HIDE = -3;
inline constexpr LONG OLEIVERB_UIACTIVATE = -4;
inline constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
inline constexpr LONG OLEIVERB_DISCARDUNDOSTATE = -6;
inline constexpr LONG OLEIVERB_PROPERTIES = -7;

inline constexpr DWORD OLEVERBATTRIB_NEVERDIRTIES = 0x1;
inline constexpr DWORD OLEVERBATTRIB_ONCONTAINERMENU = 0x2;

inline constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
inline constexpr DWORD OLECLOSE_NOSAVE = 1;
inline constexpr DWORD OLECLOSE_PROMPTSAVE = 2;

// What an object tells its container about itself (IOleObject::GetMiscStatus).
inline constexpr DWORD OLEMISC_RECOMPOSEONRESIZE = 0x1;
inline constexpr DWORD OLEMISC_ONLYICONIC = 0x2;
inline constexpr DWORD OLEMISC_INSERTNOTREPLACE = 0x4;
inline constexpr DWORD OLEMISC_STATIC = 0x8;
inline constexpr DWORD OLEMISC_CANTLINKINSIDE = 0x10;
inline constexpr DWORD OLEMISC_CANLINKBYOLE1 = 0x20;
inline constexpr DWORD OLEMISC_ISLINKOBJECT = 0x40;
inline constexpr DWORD OLEMISC_INSIDEOUT = 0x80;
inline constexpr DWORD OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
inline constexpr DWORD OLEMISC_RENDERINGISDEVICEINDEPENDENT = 0x200;
inline constexpr DWORD OLEMISC_INVISIBLEATRUNTIME = 0x400;
inline constexpr DWORD OLEMISC_ALWAYSRUN = 0x800;
inline constexpr DWORD OLEMISC_ACTSLIKEBUTTON = 0x1000;
inline constexpr DWORD OLEMISC_ACTSLIKELABEL = 0x2000;
inline constexpr DWORD OLEMISC_NOUIACTIVATE = 0x4000;
inline constexpr DWORD OLEMISC_ALIGNABLE = 0x8000;
inline constexpr DWORD OLEMISC_SIMPLEFRAME = 0x10000;
inline constexpr DWORD OLEMISC_SETCLIENTSITEFIRST = 0x20000;
inline constexpr DWORD OLEMISC_IMEMODE = 0x40000;
inline constexpr DWORD OLEMISC_IGNOREACTIVATEWHENVISIBLE = 0x80000;
inline constexpr DWORD OLEMISC_WANTSTOMENUMERGE = 0x100000;
inline constexpr DWORD OLEMISC_SUPPORTSMULTILEVELUNDO = 0x200000;

// Standard properties, methods and events of controls.
inline constexpr DISPID DISPID_AUTOSIZE = -500;
inline constexpr DISPID DISPID_BACKCOLOR = -501;
inline constexpr DISPID DISPID_BACKSTYLE = -502;
inline constexpr DISPID DISPID_BORDERCOLOR = -503;
inline constexpr DISPID DISPID_BORDERSTYLE = -504;
inline constexpr DISPID DISPID_BORDERWIDTH = -505;
inline constexpr DISPID DISPID_DRAWMODE = -507;
inline constexpr DISPID DISPID_DRAWSTYLE = -508;
inline constexpr DISPID DISPID_DRAWWIDTH = -509;
inline constexpr DISPID DISPID_FILLCOLOR = -510;
inline constexpr DISPID DISPID_FILLSTYLE = -511;
inline constexpr DISPID DISPID_FONT = -512;
inline constexpr DISPID DISPID_FORECOLOR = -513;
inline constexpr DISPID DISPID_ENABLED = -514;
inline constexpr DISPID DISPID_HWND = -515;
inline constexpr DISPID DISPID_TABSTOP = -516;
inline constexpr DISPID DISPID_TEXT = -517;
inline constexpr DISPID DISPID_CAPTION = -518;
inline constexpr DISPID DISPID_BORDERVISIBLE = -519;
inline constexpr DISPID DISPID_APPEARANCE = -520;
inline constexpr DISPID DISPID_REFRESH = -550;
inline constexpr DISPID DISPID_DOCLICK = -551;
inline constexpr DISPID DISPID_ABOUTBOX = -552;
inline constexpr DISPID DISPID_CLICK = -600;
inline constexpr DISPID DISPID_DBLCLICK = -601;
inline constexpr DISPID DISPID_KEYDOWN = -602;
inline constexpr DISPID DISPID_KEYPRESS = -603;
inline constexpr DISPID DISPID_KEYUP = -604;
inline constexpr DISPID DISPID_MOUSEDOWN = -605;
inline constexpr DISPID DISPID_MOUSEMOVE = -606;
inline constexpr DISPID DISPID_MOUSEUP = -607;

// Ambient properties: what the container tells its controls through the dispatch interface of
// its site (font, colours, locale, whether the form runs or is being designed...).
inline constexpr DISPID DISPID_AMBIENT_BACKCOLOR = -701;
inline constexpr DISPID DISPID_AMBIENT_DISPLAYNAME = -702;
inline constexpr DISPID DISPID_AMBIENT_FONT = -703;
inline constexpr DISPID DISPID_AMBIENT_FORECOLOR = -704;
inline constexpr DISPID DISPID_AMBIENT_LOCALEID = -705;
inline constexpr DISPID DISPID_AMBIENT_MESSAGEREFLECT = -706;
inline constexpr DISPID DISPID_AMBIENT_SCALEUNITS = -707;
inline constexpr DISPID DISPID_AMBIENT_TEXTALIGN = -708;
inline constexpr DISPID DISPID_AMBIENT_USERMODE = -709;
inline constexpr DISPID DISPID_AMBIENT_UIDEAD = -710;
inline constexpr DISPID DISPID_AMBIENT_SHOWGRABHANDLES = -711;
inline constexpr DISPID DISPID_AMBIENT_SHOWHATCHING = -712;
inline constexpr DISPID DISPID_AMBIENT_DISPLAYASDEFAULT = -713;
inline constexpr DISPID DISPID_AMBIENT_SUPPORTSMNEMONICS = -714;
inline constexpr DISPID DISPID_AMBIENT_AUTOCLIP = -715;
inline constexpr DISPID DISPID_AMBIENT_APPEARANCE = -716;
inline constexpr DISPID DISPID_AMBIENT_CODEPAGE = -725;
inline constexpr DISPID DISPID_AMBIENT_PALETTE = -726;
inline constexpr DISPID DISPID_AMBIENT_CHARSET = -727;
inline constexpr DISPID DISPID_AMBIENT_RIGHTTOLEFT = -732;
inline constexpr DISPID DISPID_AMBIENT_TOPTOBOTTOM = -733;

// The properties of a font object (IFontDisp).
inline constexpr DISPID DISPID_FONT_NAME = 0;
inline constexpr DISPID DISPID_FONT_SIZE = 2;
inline constexpr DISPID DISPID_FONT_BOLD = 3;
inline constexpr DISPID DISPID_FONT_ITALIC = 4;
inline constexpr DISPID DISPID_FONT_UNDER = 5;
inline constexpr DISPID DISPID_FONT_STRIKE = 6;
inline constexpr DISPID DISPID_FONT_WEIGHT = 7;
inline constexpr DISPID DISPID_FONT_CHARSET = 8;

// --- Persistence ----------------------------------------------------------------------------

// A sequence of bytes.
class ISequentialStream : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{0C733A30-2A1C-11CE-ADE5-00AA0044773D}");

    // Moves up to count bytes; *done (may be null) receives how many. S_FALSE when fewer than
    // count could be read.
    virtual HRESULT Read(void *buffer, uint32_t count, uint32_t *done) = 0;
    virtual HRESULT Write(const void *buffer, uint32_t count, uint32_t *done) = 0;

protected:
    ~ISequentialStream() = default;
};

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

struct STATSTG
{
    char16_t *pwcsName = nullptr;
    DWORD type = 0;
    uint64_t cbSize = 0;
};

// A stream with a position, as an object hands its state to the container.
class IStream : public ISequentialStream
{
public:
    static constexpr GUID IID = MakeGUID("{0000000C-0000-0000-C000-000000000046}");
    using Parent = ISequentialStream;

    virtual HRESULT Seek(int64_t move, DWORD origin, uint64_t *newPosition) = 0;
    virtual HRESULT SetSize(uint64_t newSize) = 0;
    virtual HRESULT CopyTo(IStream *target, uint64_t count, uint64_t *read, uint64_t *written) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(uint64_t offset, uint64_t count, DWORD lockType) = 0;
    virtual HRESULT UnlockRegion(uint64_t offset, uint64_t count, DWORD lockType) = 0;
    virtual HRESULT Stat(STATSTG *stat, DWORD flags) = 0;
    virtual HRESULT Clone(IStream **copy) = 0;

protected:
    ~IStream() = default;
};

class IPersist : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{0000010C-0000-0000-C000-000000000046}");

    virtual HRESULT GetClassID(CLSID *classId) = 0;

protected:
    ~IPersist() = default;
};

// An object that keeps its state in a stream, and can start with a fresh state instead.
class IPersistStreamInit : public IPersist
{
public:
    static constexpr GUID IID = MakeGUID("{7FD52380-4E07-101B-AE2D-08002B2EC713}");
    using Parent = IPersist;

    // S_OK when changed since the last save, else S_FALSE.
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream *stream) = 0;
    virtual HRESULT Save(IStream *stream, BOOL clearDirty) = 0;
    virtual HRESULT GetSizeMax(uint64_t *size) = 0;
    virtual HRESULT InitNew() = 0;

protected:
    ~IPersistStreamInit() = default;
};

// --- Connection points ----------------------------------------------------------------------

class IConnectionPointContainer;
class IEnumConnections;

// One outgoing interface of an object: sinks that implement it are advised and called.
class IConnectionPoint : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{B196B286-BAB4-101A-B69C-00AA00341D07}");

    virtual HRESULT GetConnectionInterface(GUID *iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer **container) = 0;
    // CONNECT_E_CANNOTCONNECT when the sink does not answer the outgoing interface.
    virtual HRESULT Advise(IUnknown *sink, DWORD *cookie) = 0;
    // CONNECT_E_NOCONNECTION for an unknown cookie.
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections **connections) = 0;

protected:
    ~IConnectionPoint() = default;
};

class IEnumConnections : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{B196B287-BAB4-101A-B69C-00AA00341D07}");

    virtual HRESULT Next(uint32_t count, CONNECTDATA *items, uint32_t *fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections **copy) = 0;

protected:
    ~IEnumConnections() = default;
};

class IEnumConnectionPoints : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{B196B285-BAB4-101A-B69C-00AA00341D07}");

    virtual HRESULT Next(uint32_t count, IConnectionPoint **items, uint32_t *fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints **copy) = 0;

protected:
    ~IEnumConnectionPoints() = default;
};

class IConnectionPointContainer : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{B196B284-BAB4-101A-B69C-00AA00341D07}");

    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints **points) = 0;
    // CONNECT_E_NOCONNECTION when the object has no such outgoing interface.
    virtual HRESULT FindConnectionPoint(const GUID &iid, IConnectionPoint **point) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

// The container's sink for changes of the control's bindable properties.
class IPropertyNotifySink : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{9BFBBC02-EFF1-101A-84ED-00AA00341D07}");

    virtual HRESULT OnChanged(DISPID dispId) = 0;
    // S_OK lets the property change, S_FALSE refuses.
    virtual HRESULT OnRequestEdit(DISPID dispId) = 0;

protected:
    ~IPropertyNotifySink() = default;
};

// --- The object and its client site ---------------------------------------------------------

class IOleClientSite;

class IEnumOLEVERB : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{00000104-0000-0000-C000-000000000046}");

    // Verb names belong to the caller, who frees them with CoTaskMemFree.
    virtual HRESULT Next(uint32_t count, OLEVERB *items, uint32_t *fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumOLEVERB **copy) = 0;

protected:
    ~IEnumOLEVERB() = default;
};

// The embedded object: how the container sites, activates, sizes and closes it.
class IOleObject : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{00000112-0000-0000-C000-000000000046}");

    virtual HRESULT SetClientSite(IOleClientSite *site) = 0;
    virtual HRESULT GetClientSite(IOleClientSite **site) = 0;
    virtual HRESULT SetHostNames(const char16_t *containerApp, const char16_t *containerObj) = 0;
    virtual HRESULT Close(DWORD saveOption) = 0;
    virtual HRESULT SetMoniker(DWORD which, IMoniker *moniker) = 0;
    virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker **moniker) = 0;
    virtual HRESULT InitFromData(IDataObject *data, BOOL creation, DWORD reserved) = 0;
    virtual HRESULT GetClipboardData(DWORD reserved, IDataObject **data) = 0;
    // Carries out a verb; for in-place activation the object becomes a child of parent
    // occupying posRect (in parent's coordinates).
    virtual HRESULT DoVerb(LONG verb,
                           MSG *msg,
                           IOleClientSite *activeSite,
                           LONG index,
                           HWND parent,
                           LPCRECT posRect)
            = 0;
    virtual HRESULT EnumVerbs(IEnumOLEVERB **verbs) = 0;
    virtual HRESULT Update() = 0;
    virtual HRESULT IsUpToDate() = 0;
    virtual HRESULT GetUserClassID(CLSID *classId) = 0;
    virtual HRESULT GetUserType(DWORD form, char16_t **userType) = 0;
    // Sizes in HIMETRIC units (0.01 mm).
    virtual HRESULT SetExtent(DWORD drawAspect, SIZEL *size) = 0;
    virtual HRESULT GetExtent(DWORD drawAspect, SIZEL *size) = 0;
    virtual HRESULT Advise(IAdviseSink *sink, DWORD *connection) = 0;
    virtual HRESULT Unadvise(DWORD connection) = 0;
    virtual HRESULT EnumAdvise(IEnumSTATDATA **advise) = 0;
    virtual HRESULT GetMiscStatus(DWORD aspect, DWORD *status) = 0;
    virtual HRESULT SetColorScheme(void *palette) = 0;

protected:
    ~IOleObject() = default;
};

class IOleContainer;
class IOleInPlaceUIWindow;

// The container's side of one embedded object.
class IOleClientSite : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{00000118-0000-0000-C000-000000000046}");

    virtual HRESULT SaveObject() = 0;
    virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker **moniker) = 0;
    virtual HRESULT GetContainer(IOleContainer **container) = 0;
    virtual HRESULT ShowObject() = 0;
    virtual HRESULT OnShowWindow(BOOL show) = 0;
    virtual HRESULT RequestNewObjectLayout() = 0;

protected:
    ~IOleClientSite() = default;
};

// --- In-place activation ---------------------------------------------------------------------

class IOleWindow : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{00000114-0000-0000-C000-000000000046}");

    virtual HRESULT GetWindow(HWND *window) = 0;
    virtual HRESULT ContextSensitiveHelp(BOOL enterMode) = 0;

protected:
    ~IOleWindow() = default;
};

// The object while it is active in place: its window is a child of the container's.
class IOleInPlaceObject : public IOleWindow
{
public:
    static constexpr GUID IID = MakeGUID("{00000113-0000-0000-C000-000000000046}");
    using Parent = IOleWindow;

    // Gives up the in-place window (the object frees it).
    virtual HRESULT InPlaceDeactivate() = 0;
    virtual HRESULT UIDeactivate() = 0;
    // The new position of the object's window and the part of it that shows.
    virtual HRESULT SetObjectRects(LPCRECT posRect, LPCRECT clipRect) = 0;
    virtual HRESULT ReactivateAndUndo() = 0;

protected:
    ~IOleInPlaceObject() = default;
};

class IOleInPlaceActiveObject : public IOleWindow
{
public:
    static constexpr GUID IID = MakeGUID("{00000117-0000-0000-C000-000000000046}");
    using Parent = IOleWindow;

    virtual HRESULT TranslateAccelerator(MSG *msg) = 0;
    virtual HRESULT OnFrameWindowActivate(BOOL activate) = 0;
    virtual HRESULT OnDocWindowActivate(BOOL activate) = 0;
    virtual HRESULT ResizeBorder(LPCRECT border, IOleInPlaceUIWindow *window, BOOL frame) = 0;
    virtual HRESULT EnableModeless(BOOL enable) = 0;

protected:
    ~IOleInPlaceActiveObject() = default;
};

class IOleInPlaceUIWindow : public IOleWindow
{
public:
    static constexpr GUID IID = MakeGUID("{00000115-0000-0000-C000-000000000046}");
    using Parent = IOleWindow;

    virtual HRESULT GetBorder(LPRECT border) = 0;
    virtual HRESULT RequestBorderSpace(const BORDERWIDTHS *widths) = 0;
    virtual HRESULT SetBorderSpace(const BORDERWIDTHS *widths) = 0;
    virtual HRESULT SetActiveObject(IOleInPlaceActiveObject *object, const char16_t *name) = 0;

protected:
    ~IOleInPlaceUIWindow() = default;
};

// The container's frame window, as an active object sees it.
class IOleInPlaceFrame : public IOleInPlaceUIWindow
{
public:
    static constexpr GUID IID = MakeGUID("{00000116-0000-0000-C000-000000000046}");
    using Parent = IOleInPlaceUIWindow;

    virtual HRESULT InsertMenus(HMENU shared, OLEMENUGROUPWIDTHS *widths) = 0;
    virtual HRESULT SetMenu(HMENU shared, HOLEMENU descriptor, HWND activeObject) = 0;
    virtual HRESULT RemoveMenus(HMENU shared) = 0;
    virtual HRESULT SetStatusText(const char16_t *text) = 0;
    virtual HRESULT EnableModeless(BOOL enable) = 0;
    virtual HRESULT TranslateAccelerator(MSG *msg, uint16_t id) = 0;

protected:
    ~IOleInPlaceFrame() = default;
};

// The container's side of in-place activation.
class IOleInPlaceSite : public IOleWindow
{
public:
    static constexpr GUID IID = MakeGUID("{00000119-0000-0000-C000-000000000046}");
    using Parent = IOleWindow;

    virtual HRESULT CanInPlaceActivate() = 0;
    virtual HRESULT OnInPlaceActivate() = 0;
    virtual HRESULT OnUIActivate() = 0;
    // The frame and document window (AddRef'ed), the object's position and clipping rectangles
    // in the site window's coordinates, and the frame's description.
    virtual HRESULT GetWindowContext(IOleInPlaceFrame **frame,
                                     IOleInPlaceUIWindow **document,
                                     LPRECT posRect,
                                     LPRECT clipRect,
                                     OLEINPLACEFRAMEINFO *frameInfo)
            = 0;
    virtual HRESULT Scroll(SIZEL scrollExtent) = 0;
    virtual HRESULT OnUIDeactivate(BOOL undoable) = 0;
    virtual HRESULT OnInPlaceDeactivate() = 0;
    virtual HRESULT DiscardUndoState() = 0;
    virtual HRESULT DeactivateAndUndo() = 0;
    virtual HRESULT OnPosRectChange(LPCRECT posRect) = 0;

protected:
    ~IOleInPlaceSite() = default;
};

// --- Controls ---------------------------------------------------------------------------------

// What a control adds to an embedded object.
class IOleControl : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{B196B288-BAB4-101A-B69C-00AA00341D07}");

    virtual HRESULT GetControlInfo(CONTROLINFO *info) = 0;
    virtual HRESULT OnMnemonic(MSG *msg) = 0;
    // An ambient property of the container changed (DISPID_UNKNOWN: maybe all of them).
    virtual HRESULT OnAmbientPropertyChange(DISPID dispId) = 0;
    // While frozen (a count), the control holds its events back.
    virtual HRESULT FreezeEvents(BOOL freeze) = 0;

protected:
    ~IOleControl() = default;
};

// The container's side of a control.
class IOleControlSite : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{B196B289-BAB4-101A-B69C-00AA00341D07}");

    virtual HRESULT OnControlInfoChanged() = 0;
    virtual HRESULT LockInPlaceActive(BOOL lock) = 0;
    virtual HRESULT GetExtendedControl(IDispatch **control) = 0;
    virtual HRESULT TransformCoords(POINTL *himetric, POINTF *container, DWORD flags) = 0;
    virtual HRESULT TranslateAccelerator(MSG *msg, DWORD modifiers) = 0;
    // The control got (true) or lost the focus.
    virtual HRESULT OnFocus(BOOL gotFocus) = 0;
    virtual HRESULT ShowPropertyFrame() = 0;

protected:
    ~IOleControlSite() = default;
};

// Counted arrays that the callee allocates with the task allocator and the caller frees (the
// array and, for texts, each text).
struct CALPOLESTR
{
    uint32_t cElems = 0;
    char16_t **pElems = nullptr;
};
struct CADWORD
{
    uint32_t cElems = 0;
    DWORD *pElems = nullptr;
};
struct CAUUID
{
    uint32_t cElems = 0;
    GUID *pElems = nullptr;
};

// The property has no page of its own.
inline constexpr HRESULT PERPROP_E_NOPAGEAVAILABLE = static_cast<HRESULT>(0x80040200);

// How a control's properties are shown to a user: the text of a value, the page that edits a
// property, and the named values a property offers (each with a cookie that gives its value).
class IPerPropertyBrowsing : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{376BD3AA-3845-101B-84ED-08002B2EC713}");

    // S_OK with the text; S_FALSE or E_NOTIMPL when the control has none of its own.
    virtual HRESULT GetDisplayString(DISPID dispId, BSTR *text) = 0;
    // PERPROP_E_NOPAGEAVAILABLE when no page edits the property.
    virtual HRESULT MapPropertyToPage(DISPID dispId, CLSID *page) = 0;
    virtual HRESULT GetPredefinedStrings(DISPID dispId, CALPOLESTR *strings, CADWORD *cookies) = 0;
    virtual HRESULT GetPredefinedValue(DISPID dispId, DWORD cookie, Variant *value) = 0;

protected:
    ~IPerPropertyBrowsing() = default;
};

// The property pages of an object, by class identifier.
class ISpecifyPropertyPages : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{B196B28B-BAB4-101A-B69C-00AA00341D07}");

    virtual HRESULT GetPages(CAUUID *pages) = 0;

protected:
    ~ISpecifyPropertyPages() = default;
};

// What a page tells its frame about itself. The texts come from the task allocator and belong
// to the frame.
struct PROPPAGEINFO
{
    uint32_t cb = sizeof(PROPPAGEINFO);
    char16_t *pszTitle = nullptr;
    SIZEL size;
    char16_t *pszDocString = nullptr;
    char16_t *pszHelpFile = nullptr;
    DWORD dwHelpContext = 0;
};

// How a page's window is shown (IPropertyPage::Show).
inline constexpr uint32_t SW_HIDE = 0;
inline constexpr uint32_t SW_SHOW = 5;
inline constexpr uint32_t SW_SHOWNORMAL = 1;

// What a page reports to its frame (IPropertyPageSite::OnStatusChange).
inline constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;
inline constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x2;
inline constexpr DWORD PROPPAGESTATUS_CLEAN = 0x4;

// The frame's side of one page.
class IPropertyPageSite : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{B196B28C-BAB4-101A-B69C-00AA00341D07}");

    // PROPPAGESTATUS_DIRTY: the page has changes to apply.
    virtual HRESULT OnStatusChange(DWORD flags) = 0;
    virtual HRESULT GetLocaleID(LCID *locale) = 0;
    virtual HRESULT GetPageContainer(IUnknown **container) = 0;
    virtual HRESULT TranslateAccelerator(MSG *msg) = 0;

protected:
    ~IPropertyPageSite() = default;
};

// One page of a property frame: it edits properties of the objects the frame gives it, in a
// window it creates as a child of the frame's, and writes them back on Apply.
class IPropertyPage : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{B196B28D-BAB4-101A-B69C-00AA00341D07}");

    // A null site: the frame lets go of the page.
    virtual HRESULT SetPageSite(IPropertyPageSite *site) = 0;
    // Creates the page's window, a child of parent occupying rect.
    virtual HRESULT Activate(HWND parent, LPCRECT rect, BOOL modal) = 0;
    // Destroys the page's window.
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT GetPageInfo(PROPPAGEINFO *info) = 0;
    // The objects the page edits; count 0 lets go of them.
    virtual HRESULT SetObjects(uint32_t count, IUnknown **objects) = 0;
    virtual HRESULT Show(uint32_t cmdShow) = 0;
    virtual HRESULT Move(LPCRECT rect) = 0;
    // S_OK when the page has changes not applied yet, else S_FALSE.
    virtual HRESULT IsPageDirty() = 0;
    virtual HRESULT Apply() = 0;
    virtual HRESULT Help(const char16_t *helpDir) = 0;
    virtual HRESULT TranslateAccelerator(MSG *msg) = 0;

protected:
    ~IPropertyPage() = default;
};

// Services a site offers the object it holds, beyond its own interfaces. E_NOINTERFACE for a
// service it does not offer.
class IServiceProvider : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{6D5140C1-7436-11CE-8034-00AA006009FA}");

    virtual HRESULT QueryService(const GUID &service, const GUID &iid, void **object) = 0;

protected:
    ~IServiceProvider() = default;
};

// A font object: its dispatch interface carries the DISPID_FONT_* properties.
class IFontDisp : public IDispatch
{
public:
    static constexpr GUID IID = MakeGUID("{BEF6E003-A874-101A-8BBA-00AA00300CAB}");
    using Parent = IDispatch;

protected:
    ~IFontDisp() = default;
};

// HIMETRIC (0.01 mm) and pixels at the screen's 96 dots per inch.
inline constexpr LONG PixelsToHimetric(LONG pixels)
{
    return static_cast<LONG>((static_cast<int64_t>(pixels) * 2540 + 48) / 96);
}
inline constexpr LONG HimetricToPixels(LONG himetric)
{
    return static_cast<LONG>((static_cast<int64_t>(himetric) * 96 + 1270) / 2540);
}
