// gauge.ocx: a small control library in the form hosts expect of a control: an embedded object
// that activates in place inside the host's window, keeps its state in a stream, reports its
// events through a connection point and tells its host which members it has by dispatch.
#include "outside/gauge/GaugeIntf.h"

#include "platform/com/ComServer.h"
#include "platform/com/OleHost.h"
#include "platform/com/OlePicture.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <cstring>
#include <iterator>

namespace {

// The position of each entry is what Members and HelpContexts refer to, so reordering the entries
// needs StyleType, GaugeType and HelpContexts changed with them.
const TypeInfoDesc Types[] = {
        {TKIND_ENUM, u"TGaugeStyle", MakeGUID("{2F143FEF-7DCB-471F-B9EC-8D7112EF64A6}"), nullptr},
        {TKIND_DISPATCH, u"IGauge", DIID_IGauge, u"Gauge properties and methods"},
        {TKIND_DISPATCH, u"IGaugeEvents", DIID_IGaugeEvents, u"Gauge events"},
        {TKIND_COCLASS, u"Gauge", CLSID_Gauge, u"A gauge"},
        {TKIND_COCLASS, u"GaugeSiteFirst", CLSID_GaugeSiteFirst, u"A gauge sited first"},
        {TKIND_COCLASS, u"GaugeNoPersist", CLSID_GaugeNoPersist, u"A gauge without persistence"},
        {TKIND_COCLASS, u"GaugeNoOleObject", CLSID_GaugeNoOleObject, u"Not an embedded object"},
        {TKIND_COCLASS, u"GaugePropPage", CLSID_GaugePropPage, u"The gauge's property page"},
};

// Positions of Types that members refer to.
constexpr uint32_t StyleType = 0;
constexpr uint32_t GaugeType = 1;
// Automation type codes for the members' results; VT_EMPTY marks a method that returns nothing, as
// Reset does.
constexpr uint16_t VT_I4 = 3;
constexpr uint16_t VT_R4 = 4;
constexpr uint16_t VT_R8 = 5;
constexpr uint16_t VT_CY = 6;
constexpr uint16_t VT_DATE = 7;
constexpr uint16_t VT_BSTR = 8;
constexpr uint16_t VT_DISPATCH = 9;
constexpr uint16_t VT_BOOL = 11;
constexpr uint16_t VT_VARIANT = 12;
constexpr uint16_t VT_EMPTY = 0;

// Members of the description, by kind.
constexpr TypeMemberDesc Constant(const char16_t *name, int32_t value)
{
    // Each constant belongs to the TGaugeStyle entry, has type VT_I4 and keeps its value. Its
    // member identifier is derived from that value, so constants with different values get
    // different identifiers.
    return {StyleType, MEMBER_CONST, 0x40000000 + value, name, VT_I4, -1, value, 0, nullptr, 0};
}
constexpr TypeMemberDesc Member(int32_t kind,
                                DISPID id,
                                const char16_t *name,
                                uint16_t type,
                                const char16_t *doc = nullptr,
                                uint32_t help = 0)
{
    // Only a VT_USERDEFINED result points at the TGaugeStyle entry; every other member gets -1
    // there. Property puts and StepBy are described with one parameter and everything else with
    // none, so a new method that takes arguments needs this rule extended.
    const bool style = type == VT_USERDEFINED;
    const uint32_t params = kind == INVOKE_PROPERTYPUT || id == DISPID_GAUGE_STEPBY ? 1 : 0;
    return {GaugeType, kind, id, name, type, style ? int32_t(StyleType) : -1, 0, params, doc, help};
}
constexpr TypeMemberDesc Get(DISPID id, const char16_t *name, uint16_t type)
{
    return Member(INVOKE_PROPERTYGET, id, name, type);
}

const char16_t StyleDoc[] = u"How the bar grows";

// Only Style is described with both a get and a put. The other properties are described by their
// get alone, even where AddMembers gives them a setter.
const TypeMemberDesc Members[] = {
        Constant(u"gsHorizontal", gsHorizontal),
        Constant(u"gsVertical", gsVertical),
        Member(INVOKE_PROPERTYGET,
               DISPID_GAUGE_VALUE,
               u"Value",
               VT_R8,
               u"The value the bar shows",
               GaugeHelpContextValue),
        Get(DISPID_GAUGE_MIN, u"Min", VT_I4),
        Get(DISPID_GAUGE_MAX, u"Max", VT_I4),
        Get(DISPID_GAUGE_CAPTION, u"Caption", VT_BSTR),
        Get(DISPID_GAUGE_SHOWTEXT, u"ShowText", VT_BOOL),
        Get(DISPID_GAUGE_BARCOLOR, u"BarColor", VT_I4),
        Get(DISPID_GAUGE_PRICE, u"Price", VT_CY),
        Get(DISPID_GAUGE_DUE, u"Due", VT_DATE),
        Member(INVOKE_PROPERTYGET,
               DISPID_GAUGE_STYLE,
               u"Style",
               VT_USERDEFINED,
               StyleDoc,
               GaugeHelpContextStyle),
        Member(INVOKE_PROPERTYPUT,
               DISPID_GAUGE_STYLE,
               u"Style",
               VT_USERDEFINED,
               StyleDoc,
               GaugeHelpContextStyle),
        Get(DISPID_GAUGE_RATIO, u"Ratio", VT_R4),
        Get(DISPID_GAUGE_TAG, u"Tag", VT_VARIANT),
        Get(DISPID_GAUGE_CALLLOG, u"CallLog", VT_BSTR),
        Member(INVOKE_FUNC, DISPID_GAUGE_STEPBY, u"StepBy", VT_R8),
        Member(INVOKE_FUNC, DISPID_GAUGE_RESET, u"Reset", VT_EMPTY),
        Get(DISPID_GAUGE_PICTURE, u"Picture", VT_DISPATCH),
};

// One help context per entry of Types; only IGauge, at position 1, has one.
const uint32_t HelpContexts[std::size(Types)] = {0, GaugeHelpContextGauge, 0, 0, 0, 0, 0, 0};

const TypeLibDesc Library = {sizeof(TypeLibDesc),
                             u"GaugeLib",
                             LIBID_GaugeLib,
                             1,
                             0,
                             u"Gauge control library",
                             static_cast<uint32_t>(std::size(Types)),
                             Types,
                             static_cast<uint32_t>(std::size(Members)),
                             Members,
                             GaugeHelpFile,
                             HelpContexts};

// Created on first use and shared by the whole library; each object of every class takes a
// TComModuleReference on it.
TComServerModule &Module()
{
    static TComServerModule module(Library);
    return module;
}

// Status flags shared by the gauge classes; ServingModule adds OLEMISC_SETCLIENTSITEFIRST for
// GaugeSiteFirst.
constexpr DWORD GaugeMiscStatus = OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_RECOMPOSEONRESIZE
                                  | OLEMISC_INSIDEOUT | OLEMISC_CANTLINKINSIDE;
// The state stream starts with this tag and a layout number. Layout 2 adds the picture (its
// image file, after its byte count); states of layout 1 are still read.
constexpr char StateTag[4] = {'G', 'A', 'U', 'G'};
// Save always writes this layout; ReadState accepts layouts 1 and 2.
constexpr int32_t StateVersion = 2;

// The names a user sees for the values of Style, in the order of the values.
const char16_t *const StyleNames[] = {u"Горизонтальная", u"Вертикальная"};

// A copy of a text in the task allocator, for the caller to free.
char16_t *TaskText(const char16_t *text)
{
    // The length in UTF-16 units plus the terminator, at two bytes each: "Сбросить" has 8 units
    // and takes 18 bytes.
    const std::size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * 2;
    auto *copy = static_cast<char16_t *>(CoTaskMemAlloc(bytes));
    std::memcpy(copy, text, bytes);
    return copy;
}

// What a picture made by the gauge holds, so that the library stays while the host keeps it.
std::shared_ptr<void> PictureKeepAlive()
{
    // Each call takes a new module reference, released when the last holder of the returned
    // pointer lets go of it.
    return std::make_shared<TComModuleReference>(Module());
}

// A rectangle of the host, as Qt places a window.
QRect ToQRect(const RECT &rect)
{
    // RECT holds edges and QRect an origin and a size: left 10 and right 110 give width 100.
    return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

QColor FromOleColor(uint32_t color)
{
    // Red sits in the low byte: 0x000000FF gives pure red and 0x00FF0000 pure blue, and the top
    // byte is ignored.
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// The dispatch interface of an interface value, or none.
ComPtr<IDispatch> AsDispatch(const Variant &value)
{
    ComPtr<IDispatch> dispatch;
    // A value that holds no interface, or an interface without IDispatch, leaves the pointer
    // empty.
    if (IUnknown *object = value.AsUnknown())
        object->QueryInterface(IDispatch::IID, dispatch.put_void());
    return dispatch;
}

class TGauge;

// The window the gauge draws into, a child of the host's window.
class TGaugeWindow final : public QWidget
{
public:
    TGaugeWindow(TGauge *gauge, QWidget *parent)
        : QWidget(parent)
        , FGauge(gauge)
    {
        // Takes focus both from tabbing and from clicking, so that focusInEvent can tell the host.
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    // Not owned. The gauge deletes this window in InPlaceDeactivate and in its destructor.
    TGauge *FGauge;
};

// Lists the gauge's verbs.
class TVerbEnum final : public TInterfacedObject<IEnumOLEVERB>
{
public:
    // Hands out up to count verbs from the current position, each name as a fresh task-allocator
    // copy that the caller frees. A fresh enumerator asked for 5 fills 3 and returns S_FALSE. Once
    // past the end it fills none, and fetched reports 0.
    HRESULT Next(uint32_t count, OLEVERB *items, uint32_t *fetched) override
    {
        static const struct
        {
            LONG Verb;
            const char16_t *Name;
            DWORD Attribs;
        } Verbs[] = {{OLEIVERB_PRIMARY, u"Активировать", OLEVERBATTRIB_ONCONTAINERMENU},
                     {GAUGE_VERB_RESET, u"Сбросить", OLEVERBATTRIB_ONCONTAINERMENU},
                     {OLEIVERB_INPLACEACTIVATE, u"", 0}};
        if (!items)
            return E_POINTER;
        uint32_t done = 0;
        for (; done < count && FIndex < std::size(Verbs); ++done, ++FIndex) {
            const auto &verb = Verbs[FIndex];
            items[done].lVerb = verb.Verb;
            items[done].lpszVerbName = TaskText(verb.Name);
            items[done].fuFlags = 0;
            items[done].grfAttribs = verb.Attribs;
        }
        if (fetched)
            *fetched = done;
        return done == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(uint32_t count) override
    {
        // Skipping past the end is allowed: Next checks the position against the table and then
        // fills nothing.
        FIndex += count;
        return S_OK;
    }
    HRESULT Reset() override
    {
        FIndex = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumOLEVERB **copy) override
    {
        if (copy)
            *copy = nullptr;
        return E_NOTIMPL;
    }

private:
    // Position of the next verb in the table inside Next; Reset puts it back to the start.
    std::size_t FIndex = 0;
};

// The gauge. Every call a host makes is recorded in CallLog, so that tests see the order in
// which a host drives a control.
class TGauge : public TAutoObject<IOleObject,
                                  IOleInPlaceObject,
                                  IOleControl,
                                  IPersistStreamInit,
                                  IConnectionPointContainer,
                                  IPerPropertyBrowsing,
                                  ISpecifyPropertyPages,
                                  IDispatch>
{
public:
    // The two connection points exist before any member does. AddMembers runs once per object, so
    // the dispatch identifiers come out in their fixed order. The class identifier and the status
    // flags vary between the classes ServingModule registers.
    TGauge(const CLSID &classId, DWORD miscStatus)
        : TAutoObject(QStringLiteral("GaugeLib.Gauge"))
        , FModuleReference(Module())
        , FClassId(classId)
        , FMiscStatus(miscStatus)
    {
        FPoints.Add(this, DIID_IGaugeEvents);
        FPoints.Add(this, IPropertyNotifySink::IID);
        ResetState();
        AddMembers();
        Log(QStringLiteral("Create"));
    }
    // FWindow is a QPointer, so a window the host has already destroyed with its parent is not
    // deleted a second time.
    ~TGauge() override
    {
        delete FWindow.data();
        FPoints.Clear();
    }

    // --- IOleObject
    HRESULT SetClientSite(IOleClientSite *site) override
    {
        Log(site ? QStringLiteral("SetClientSite") : QStringLiteral("SetClientSite(nil)"));
        // Keeps a reference to the site; a null site drops the one held before.
        FSite = site;
        return S_OK;
    }
    HRESULT GetClientSite(IOleClientSite **site) override
    {
        if (!site)
            return E_POINTER;
        *site = FSite.get();
        if (*site)
            (*site)->AddRef();
        return S_OK;
    }
    HRESULT SetHostNames(const char16_t *, const char16_t *) override { return S_OK; }
    HRESULT Close(DWORD) override
    {
        Log(QStringLiteral("Close"));
        // Closing only leaves in-place activation; the stored client site stays.
        return InPlaceDeactivate();
    }
    HRESULT SetMoniker(DWORD, IMoniker *) override { return E_NOTIMPL; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker **moniker) override
    {
        if (moniker)
            *moniker = nullptr;
        return E_NOTIMPL;
    }
    HRESULT InitFromData(IDataObject *, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT GetClipboardData(DWORD, IDataObject **data) override
    {
        if (data)
            *data = nullptr;
        return E_NOTIMPL;
    }
    HRESULT DoVerb(
            LONG verb, MSG *, IOleClientSite *activeSite, LONG, HWND parent, LPCRECT) override
    {
        Log(QStringLiteral("DoVerb(%1)").arg(verb));
        // The four activation verbs all go the same way, and one that arrives while the window
        // exists returns S_OK at once. Hide keeps the window for a later show. The reset verb goes
        // through SetValue, so it notifies and raises Change only when the value actually moves.
        switch (verb) {
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_UIACTIVATE:
        case OLEIVERB_INPLACEACTIVATE:
            return ActivateInPlace(activeSite, parent);
        case OLEIVERB_HIDE:
            if (FWindow)
                FWindow->hide();
            return S_OK;
        case GAUGE_VERB_RESET:
            SetValue(FMin);
            return S_OK;
        case OLEIVERB_PROPERTIES: {
            // The gauge has no page frame of its own: the container shows its pages, or the
            // verb fails.
            const ComPtr<IOleControlSite> site = FSite.As<IOleControlSite>();
            return site ? site->ShowPropertyFrame() : E_NOTIMPL;
        }
        default:
            return OLEOBJ_S_INVALIDVERB;
        }
    }
    HRESULT EnumVerbs(IEnumOLEVERB **verbs) override
    {
        if (!verbs)
            return E_POINTER;
        *verbs = MakeCom<TVerbEnum>().detach();
        return S_OK;
    }
    HRESULT Update() override { return S_OK; }
    HRESULT IsUpToDate() override { return S_OK; }
    HRESULT GetUserClassID(CLSID *classId) override { return GetClassID(classId); }
    HRESULT GetUserType(DWORD, char16_t **userType) override
    {
        if (userType)
            *userType = nullptr;
        return E_NOTIMPL;
    }
    HRESULT SetExtent(DWORD aspect, SIZEL *size) override
    {
        if (!size)
            return E_POINTER;
        if (aspect != DVASPECT_CONTENT)
            return E_FAIL;
        // Only the content aspect is kept; any other aspect fails without changing the extent.
        FExtent = *size;
        return S_OK;
    }
    HRESULT GetExtent(DWORD aspect, SIZEL *size) override
    {
        // Logged before the argument checks, so CallLog shows even a call that fails.
        Log(QStringLiteral("GetExtent"));
        if (!size)
            return E_POINTER;
        if (aspect != DVASPECT_CONTENT)
            return E_FAIL;
        *size = FExtent;
        return S_OK;
    }
    HRESULT Advise(IAdviseSink *, DWORD *) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT Unadvise(DWORD) override { return OLE_E_NOCONNECTION; }
    HRESULT EnumAdvise(IEnumSTATDATA **advise) override
    {
        if (advise)
            *advise = nullptr;
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT GetMiscStatus(DWORD, DWORD *status) override
    {
        Log(QStringLiteral("GetMiscStatus"));
        if (!status)
            return E_POINTER;
        *status = FMiscStatus;
        return S_OK;
    }
    HRESULT SetColorScheme(void *) override { return E_NOTIMPL; }

    // --- IOleWindow / IOleInPlaceObject
    HRESULT GetWindow(HWND *window) override
    {
        if (!window)
            return E_POINTER;
        *window = FWindow.data();
        return FWindow ? S_OK : E_FAIL;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT InPlaceDeactivate() override
    {
        // With no stored in-place site there is nothing to undo, so a Close on an inactive gauge
        // returns S_OK without logging.
        if (!FInPlaceSite)
            return S_OK;
        Log(QStringLiteral("InPlaceDeactivate"));
        delete FWindow.data();
        // The site is moved out of the member before OnInPlaceDeactivate. A call from the site
        // back into InPlaceDeactivate then finds none and returns at once.
        const ComPtr<IOleInPlaceSite> site = std::move(FInPlaceSite);
        site->OnInPlaceDeactivate();
        return S_OK;
    }
    HRESULT UIDeactivate() override { return S_OK; }
    HRESULT SetObjectRects(LPCRECT posRect, LPCRECT) override
    {
        if (!posRect)
            return E_POINTER;
        // Before activation there is no window and the rectangle is not remembered;
        // ActivateInPlace takes its own position from the site.
        if (FWindow)
            FWindow->setGeometry(ToQRect(*posRect));
        return S_OK;
    }
    HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }

    // --- IOleControl
    HRESULT GetControlInfo(CONTROLINFO *info) override
    {
        if (!info)
            return E_POINTER;
        // No accelerator table and no flags, because the gauge handles no mnemonics.
        info->hAccel = nullptr;
        info->cAccel = 0;
        info->dwFlags = 0;
        return S_OK;
    }
    HRESULT OnMnemonic(MSG *) override { return E_NOTIMPL; }
    HRESULT OnAmbientPropertyChange(DISPID dispId) override
    {
        Log(QStringLiteral("OnAmbientPropertyChange(%1)").arg(dispId));
        // Ambient properties are read through the client site's dispatch interface. A site without
        // one leaves the gauge as it is, without a repaint.
        const ComPtr<IDispatch> ambient = FSite.As<IDispatch>();
        if (!ambient)
            return S_OK;
        // The text follows the form's font and the form's enabled state unless the gauge has a
        // font of its own.
        try {
            // DISPID_UNKNOWN stands for all ambient properties at once. A font put through
            // DISPID_FONT wins over the ambient one until ResetState clears FOwnFont.
            if (!FOwnFont && (dispId == DISPID_UNKNOWN || dispId == DISPID_AMBIENT_FONT)) {
                const Variant font = DispatchInvoke(ambient.get(),
                                                    DISPID_AMBIENT_FONT,
                                                    DISPATCH_PROPERTYGET);
                if (const ComPtr<IDispatch> fontDisp = AsDispatch(font))
                    FFont = GetOleFontDesc(fontDisp.get());
            }
            if (dispId == DISPID_UNKNOWN || dispId == DISPID_AMBIENT_UIDEAD)
                FUIDead = DispatchInvoke(ambient.get(), DISPID_AMBIENT_UIDEAD, DISPATCH_PROPERTYGET)
                                  .AsBoolean();
        } catch (const Exception &) {
            // A host without these ambient properties: the gauge keeps its own.
        }
        // Repaints even when a read failed partway, so whatever was read before the failure shows.
        Repaint();
        return S_OK;
    }
    HRESULT FreezeEvents(BOOL freeze) override
    {
        // Freezes nest, so two freezes need two thaws before Fire raises events again. Events
        // raised while frozen are dropped, not queued.
        FFrozen += freeze ? 1 : -1;
        return S_OK;
    }

    // --- IPersistStreamInit
    HRESULT GetClassID(CLSID *classId) override
    {
        if (!classId)
            return E_POINTER;
        *classId = FClassId;
        return S_OK;
    }
    HRESULT IsDirty() override { return FDirty ? S_OK : S_FALSE; }
    HRESULT Load(IStream *stream) override
    {
        Log(QStringLiteral("Load"));
        if (!stream)
            return E_POINTER;
        QByteArray bytes;
        char buffer[256];
        uint32_t got = 0;
        // Reads in 256-byte blocks until a read returns fewer bytes, so the whole rest of the
        // stream goes to ReadState. A stream of exactly 512 bytes takes a third, empty read.
        do {
            const HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
            if (FAILED(hr))
                return hr;
            bytes.append(buffer, got);
        } while (got == sizeof buffer);
        // A stream that holds no saved state fails, and the dirty flag keeps its value.
        if (!ReadState(bytes))
            return E_FAIL;
        FDirty = false;
        Repaint();
        return S_OK;
    }
    HRESULT Save(IStream *stream, BOOL clearDirty) override
    {
        Log(QStringLiteral("Save"));
        if (!stream)
            return E_POINTER;
        QByteArray bytes;
        // A picture that cannot be written fails the save before any byte reaches the stream.
        if (!WriteState(bytes))
            return E_FAIL;
        uint32_t written = 0;
        const HRESULT hr = stream->Write(bytes.constData(), bytes.size(), &written);
        if (FAILED(hr))
            return hr;
        // Without clearDirty the gauge stays dirty after a successful write.
        if (clearDirty)
            FDirty = false;
        return S_OK;
    }
    HRESULT GetSizeMax(uint64_t *size) override
    {
        if (!size)
            return E_POINTER;
        // Builds the whole state, picture included, to give its exact size, so GetSizeMax fails
        // wherever Save would.
        QByteArray bytes;
        if (!WriteState(bytes))
            return E_FAIL;
        *size = bytes.size();
        return S_OK;
    }
    HRESULT InitNew() override
    {
        Log(QStringLiteral("InitNew"));
        // Back to the defaults of a new gauge; the dirty flag is not touched here.
        ResetState();
        return S_OK;
    }

    // --- IConnectionPointContainer
    HRESULT EnumConnectionPoints(IEnumConnectionPoints **points) override
    {
        return FPoints.Enum(points);
    }
    HRESULT FindConnectionPoint(const GUID &iid, IConnectionPoint **point) override
    {
        // Only a point that was found is logged, named by the kind of connection the host asked
        // for.
        const HRESULT hr = FPoints.Find(iid, point);
        if (SUCCEEDED(hr))
            Log(iid == DIID_IGaugeEvents ? QStringLiteral("Connect(events)")
                                         : QStringLiteral("Connect(property notify)"));
        return hr;
    }

    // --- IPerPropertyBrowsing: Style by its names; Value, Min and Max on the gauge's page.
    HRESULT GetDisplayString(DISPID dispId, BSTR *text) override
    {
        if (!text)
            return E_POINTER;
        *text = nullptr;
        if (dispId != DISPID_GAUGE_STYLE)
            return S_FALSE;
        *text = SysAllocQString(QString::fromUtf16(StyleNames[FStyle]));
        return S_OK;
    }
    HRESULT MapPropertyToPage(DISPID dispId, CLSID *page) override
    {
        if (!page)
            return E_POINTER;
        const bool onPage = dispId == DISPID_GAUGE_VALUE || dispId == DISPID_GAUGE_MIN
                            || dispId == DISPID_GAUGE_MAX;
        *page = onPage ? CLSID_GaugePropPage : GUID_NULL;
        return onPage ? S_OK : PERPROP_E_NOPAGEAVAILABLE;
    }
    HRESULT GetPredefinedStrings(DISPID dispId, CALPOLESTR *strings, CADWORD *cookies) override
    {
        if (!strings || !cookies)
            return E_POINTER;
        *strings = CALPOLESTR{};
        *cookies = CADWORD{};
        if (dispId != DISPID_GAUGE_STYLE)
            return E_NOTIMPL;
        const auto count = static_cast<uint32_t>(std::size(StyleNames));
        strings->pElems = static_cast<char16_t **>(CoTaskMemAlloc(count * sizeof(char16_t *)));
        cookies->pElems = static_cast<DWORD *>(CoTaskMemAlloc(count * sizeof(DWORD)));
        for (uint32_t i = 0; i < count; ++i) {
            strings->pElems[i] = TaskText(StyleNames[i]);
            // The cookie is the position in StyleNames, and GetPredefinedValue hands it back as
            // the Style value itself. Position and value must therefore stay equal: cookie 1 sets
            // Style to 1. The caller frees both arrays and every string.
            cookies->pElems[i] = i;
        }
        strings->cElems = cookies->cElems = count;
        return S_OK;
    }
    HRESULT GetPredefinedValue(DISPID dispId, DWORD cookie, Variant *value) override
    {
        if (!value)
            return E_POINTER;
        if (dispId != DISPID_GAUGE_STYLE)
            return E_NOTIMPL;
        if (cookie >= std::size(StyleNames))
            return E_INVALIDARG;
        *value = static_cast<int32_t>(cookie);
        return S_OK;
    }

    // --- ISpecifyPropertyPages
    HRESULT GetPages(CAUUID *pages) override
    {
        if (!pages)
            return E_POINTER;
        // A single page, in an array that the caller frees with the task allocator.
        pages->pElems = static_cast<GUID *>(CoTaskMemAlloc(sizeof(GUID)));
        pages->pElems[0] = CLSID_GaugePropPage;
        pages->cElems = 1;
        return S_OK;
    }

    // --- IDispatch: the type information of IGauge, the table's members, and the standard
    // properties by their identifiers.
    HRESULT GetTypeInfoCount(uint32_t *count) override
    {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t index, LCID, ITypeInfo **info) override
    {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        ComPtr<ITypeLib> library;
        // The library is built afresh from Library on every call, and GaugeType picks its IGauge
        // entry.
        const HRESULT hr = CreateTypeLib(&Library, library.put());
        return FAILED(hr) ? hr : library->GetTypeInfo(GaugeType, info);
    }
    HRESULT Invoke(DISPID member,
                   const GUID &iid,
                   LCID lcid,
                   WORD flags,
                   DISPPARAMS *params,
                   Variant *result,
                   EXCEPINFO *excepInfo,
                   uint32_t *argErr) override
    {
        // Positive identifiers belong to the members that AddMembers put in the dispatch table.
        // Any other identifier is taken as one of the standard properties below, and an unknown
        // one gives DISP_E_MEMBERNOTFOUND.
        if (member > 0)
            return TAutoObject::Invoke(member, iid, lcid, flags, params, result, excepInfo, argErr);
        const bool put = flags & DISPATCH_PROPERTYPUT;
        // A put needs exactly one argument; a get ignores any it is given.
        if (put && (!params || params->cArgs != 1))
            return DISP_E_BADPARAMCOUNT;
        try {
            Variant value;
            switch (member) {
            case DISPID_BACKCOLOR:
                if (put)
                    FBackColor = static_cast<uint32_t>(params->rgvarg[0].AsInt64());
                value = static_cast<int32_t>(FBackColor);
                break;
            case DISPID_FORECOLOR:
                if (put)
                    FForeColor = static_cast<uint32_t>(params->rgvarg[0].AsInt64());
                value = static_cast<int32_t>(FForeColor);
                break;
            case DISPID_ENABLED:
                if (put)
                    FEnabled = params->rgvarg[0].AsBoolean();
                value = FEnabled;
                break;
            case DISPID_CAPTION:
                if (put)
                    FCaption = params->rgvarg[0].AsString();
                value = FCaption;
                break;
            case DISPID_FONT:
                if (put) {
                    // A font put takes the font's description and marks it as the gauge's own.
                    // Ambient font changes then stop replacing it.
                    const ComPtr<IDispatch> font = AsDispatch(params->rgvarg[0]);
                    if (!font)
                        return DISP_E_TYPEMISMATCH;
                    FFont = GetOleFontDesc(font.get());
                    FOwnFont = true;
                }
                // A get returns a font object made from the stored description, not the object
                // that was put.
                value = Variant::FromInterface(CreateOleFont(FFont).get(), varDispatch);
                break;
            default:
                return DISP_E_MEMBERNOTFOUND;
            }
            // Every successful put goes through Changed: dirty flag, property notification and
            // repaint. A get writes the value only when the caller gave a place for it.
            if (put) {
                Changed(member);
            } else if (result) {
                *result = value;
            }
            return S_OK;
        } catch (const Exception &) {
            // A conversion that raises, such as a text that is no number given for a color, ends
            // as DISP_E_TYPEMISMATCH.
            return DISP_E_TYPEMISMATCH;
        }
    }

    // --- For the window
    void Paint(QPainter &painter, const QRect &area) const
    {
        painter.fillRect(area, FromOleColor(FBackColor));
        if (FPicture) {
            // The picture fills the face, under the bar and the text.
            const QImage picture = OlePictureImage(FPicture.get());
            // The picture is scaled into the rectangle inside the one-pixel frame.
            painter.drawImage(QRect(area.adjusted(1, 1, -1, -1)), picture);
        }
        painter.setPen(QColor(0x80, 0x80, 0x80));
        painter.drawRect(area.adjusted(0, 0, -1, -1));
        // An empty or reversed range counts as a span of 1, so there is no division by zero, and
        // share is clamped into 0..1. For example Min 0, Max 100 and Value 25 give share 0.25, and
        // an inner area 196 pixels wide gets a 49-pixel bar.
        const double span = FMax > FMin ? FMax - FMin : 1;
        const double share = std::clamp((FValue - FMin) / span, 0.0, 1.0);
        const QRect inner = area.adjusted(2, 2, -2, -2);
        QRect bar = inner;
        if (FStyle == gsVertical) {
            // Vertical bars grow upward from the bottom, and the +1 is needed because QRect's
            // bottom is inclusive: share 0.5 of a 36-pixel inner height gives a bar exactly 18
            // pixels tall.
            bar.setTop(inner.bottom() - static_cast<int>(inner.height() * share) + 1);
        } else {
            bar.setWidth(static_cast<int>(inner.width() * share));
        }
        // A dead user interface or a disabled gauge draws the bar gray.
        painter.fillRect(bar, FUIDead || !FEnabled ? QColor(Qt::gray) : FromOleColor(FBarColor));
        if (FShowText) {
            QFont font(FFont.Name);
            // The font description keeps its size as a currency value, hence the division by
            // Currency::Scale to get points.
            font.setPointSizeF(static_cast<double>(FFont.Size.Value) / Currency::Scale);
            font.setBold(FFont.Bold);
            font.setItalic(FFont.Italic);
            painter.setFont(font);
            painter.setPen(FromOleColor(FForeColor));
            painter.drawText(inner,
                             Qt::AlignCenter,
                             QStringLiteral("%1: %2%").arg(FCaption).arg(qRound(share * 100)));
        }
    }
    // A click at x of width: the value there, then the events.
    void ClickAt(int x, int width)
    {
        if (!FEnabled || FUIDead)
            return;
        // A zero width counts as the left end. For example x 50 of width 200, with Min 0 and Max
        // 100, gives 0.25 and value 25. Change is raised only if the value moved, Click every
        // time.
        const double share = width > 0 ? std::clamp(double(x) / width, 0.0, 1.0) : 0;
        SetValue(FMin + qRound(share * (FMax - FMin)));
        Fire(DISPID_CLICK, {});
    }
    void GotFocus()
    {
        // Tells the control site that the gauge got focus; a site without IOleControlSite is not
        // told.
        if (const ComPtr<IOleControlSite> site = FSite.As<IOleControlSite>())
            site->OnFocus(1);
    }

protected:
    void *GetInterface(const GUID &iid) override
    {
        // The gauge's own dispatch interface answers for IGauge, so a host asking for it gets the
        // same object.
        if (iid == DIID_IGauge)
            return static_cast<IDispatch *>(this);
        return TAutoObject::GetInterface(iid);
    }

private:
    // Entries stay for the object's whole life, and CallLog joins them with semicolons.
    void Log(const QString &entry) { FLog.append(entry); }

    // FEnabled, FUIDead, FFrozen, the log and the dirty flag are not reset here.
    void ResetState()
    {
        FValue = 0;
        FMin = 0;
        FMax = 100;
        FCaption = QStringLiteral("Gauge");
        FShowText = true;
        FBarColor = 0x00B07830; // a blue bar (0x00BBGGRR)
        FBackColor = 0x00FFFFFF;
        FForeColor = 0x00000000;
        FPrice = Currency{};
        FDue = 0;
        FStyle = gsHorizontal;
        FRatio = 1.0f;
        FTag = Variant();
        FFont = TOleFontDesc{QStringLiteral("Sans Serif"), Currency::FromRaw(90000)};
        FOwnFont = false;
        FPicture.reset();
        // The default extent is 200 by 40 pixels, kept in HIMETRIC units, the units SetExtent and
        // GetExtent pass.
        FExtent = SIZEL{PixelsToHimetric(200), PixelsToHimetric(40)};
    }

    void AddMembers()
    {
        TDispatchTable &t = DispatchTable();
        // Identifiers follow the order of addition; GaugeIntf.h names them.
        t.AddProperty(
                QStringLiteral("Value"),
                [this] { return Variant(FValue); },
                [this](const Variant &v) { SetValue(v.AsDouble()); });
        // Min and Max are stored without any check against each other or against Value; Paint
        // copes with any range.
        t.AddProperty(
                QStringLiteral("Min"),
                [this] { return Variant(FMin); },
                [this](const Variant &v) { FMin = v.AsInteger(), Changed(DISPID_GAUGE_MIN); });
        t.AddProperty(
                QStringLiteral("Max"),
                [this] { return Variant(FMax); },
                [this](const Variant &v) { FMax = v.AsInteger(), Changed(DISPID_GAUGE_MAX); });
        t.AddProperty(
                QStringLiteral("Caption"),
                [this] { return Variant(FCaption); },
                [this](const Variant &v) {
                    FCaption = v.AsString();
                    Changed(DISPID_GAUGE_CAPTION);
                });
        t.AddProperty(
                QStringLiteral("ShowText"),
                [this] { return Variant(FShowText); },
                [this](const Variant &v) {
                    FShowText = v.AsBoolean();
                    Changed(DISPID_GAUGE_SHOWTEXT);
                });
        t.AddProperty(
                QStringLiteral("BarColor"),
                [this] { return Variant(static_cast<int32_t>(FBarColor)); },
                [this](const Variant &v) {
                    FBarColor = static_cast<uint32_t>(v.AsInt64());
                    Changed(DISPID_GAUGE_BARCOLOR);
                });
        t.AddProperty(
                QStringLiteral("Price"),
                [this] { return Variant(FPrice); },
                [this](const Variant &v) {
                    FPrice = v.AsCurrency();
                    Changed(DISPID_GAUGE_PRICE);
                });
        t.AddProperty(
                QStringLiteral("Due"),
                [this] { return Variant::FromDate(FDue); },
                [this](const Variant &v) {
                    FDue = v.AsDate();
                    Changed(DISPID_GAUGE_DUE);
                });
        t.AddProperty(
                QStringLiteral("Style"),
                [this] { return Variant(FStyle); },
                [this](const Variant &v) {
                    // Only the two style values pass. Any other raises and leaves FStyle as it
                    // was.
                    const int style = v.AsInteger();
                    if (style != gsHorizontal && style != gsVertical)
                        throw Exception(QStringLiteral("Недопустимый стиль: %1").arg(style));
                    FStyle = style;
                    Changed(DISPID_GAUGE_STYLE);
                });
        t.AddProperty(
                QStringLiteral("Ratio"),
                [this] { return Variant(FRatio); },
                [this](const Variant &v) {
                    FRatio = static_cast<float>(v.AsDouble());
                    Changed(DISPID_GAUGE_RATIO);
                });
        t.AddProperty(
                QStringLiteral("Tag"),
                [this] { return FTag; },
                [this](const Variant &v) {
                    FTag = v;
                    Changed(DISPID_GAUGE_TAG);
                });
        // Read-only: CallLog has no setter.
        t.AddProperty(QStringLiteral("CallLog"), [this] { return Variant(FLog.join(u';')); });
        // Adds Delta to the value and returns the new one: StepBy(5) at 20 gives 25 and raises
        // Change.
        t.AddMethod(QStringLiteral("StepBy"),
                    [this](const std::vector<Variant> &args) {
                        SetValue(FValue + args[0].AsDouble());
                        return Variant(FValue);
                    },
                    {QStringLiteral("Delta")});
        // Moves to Min, as the reset verb does, and returns an empty value.
        t.AddMethod(QStringLiteral("Reset"), [this](const std::vector<Variant> &) {
            SetValue(FMin);
            return Variant();
        });
        t.AddProperty(
                QStringLiteral("Picture"),
                [this] {
                    return FPicture ? Variant::FromInterface(FPicture.get(), varDispatch)
                                    : Variant();
                },
                [this](const Variant &v) {
                    // Empty or Null takes the picture away; anything else must be a picture.
                    ComPtr<IPictureDisp> picture;
                    const TVarType type = v.VarType();
                    if (type != varEmpty && type != varNull) {
                        // Only interface values are asked for IPictureDisp; a number or a text
                        // raises at once.
                        IUnknown *object = type == varDispatch || type == varUnknown ? v.AsUnknown()
                                                                                     : nullptr;
                        if (!object
                            || FAILED(
                                    object->QueryInterface(IPictureDisp::IID, picture.put_void())))
                            throw Exception(QStringLiteral("Значение не является рисунком"));
                    }
                    // FPicture is assigned only after the checks, so a value that raises leaves
                    // the old picture in place.
                    FPicture = std::move(picture);
                    Changed(DISPID_GAUGE_PICTURE);
                });
    }

    void SetValue(double value)
    {
        // An equal value changes nothing and raises nothing, so setting the same value twice fires
        // once. The property notification comes before the Change event, which carries the new
        // value.
        if (value == FValue)
            return;
        FValue = value;
        Changed(DISPID_GAUGE_VALUE);
        Fire(DISPID_GAUGE_CHANGE, {Variant(FValue)});
    }
    // Every property change goes through here: dirty flag, notification of the IPropertyNotifySink
    // connections, and repaint.
    void Changed(DISPID dispId)
    {
        FDirty = true;
        FPoints.FirePropertyChanged(dispId);
        Repaint();
    }
    void Fire(DISPID dispId, const std::vector<Variant> &args)
    {
        // Only events are held back; the property notifications in Changed go out even while
        // frozen.
        if (FFrozen <= 0)
            FPoints.FireDispatch(DIID_IGaugeEvents, dispId, args);
    }
    void Repaint()
    {
        if (FWindow)
            FWindow->update();
    }

    HRESULT ActivateInPlace(IOleClientSite *activeSite, HWND parent)
    {
        if (FWindow)
            return S_OK;
        // The site given with the call wins over the stored one; without either, activation fails.
        IOleClientSite *site = activeSite ? activeSite : FSite.get();
        if (!site)
            return E_UNEXPECTED;
        ComPtr<IOleInPlaceSite> inPlace;
        if (FAILED(site->QueryInterface(IOleInPlaceSite::IID, inPlace.put_void())))
            return E_NOINTERFACE;
        // S_FALSE, a refusal, is treated like a failure.
        if (inPlace->CanInPlaceActivate() != S_OK)
            return E_FAIL;
        // A parent window from the caller wins; otherwise the site's own window is used.
        HWND window = parent;
        if (!window && FAILED(inPlace->GetWindow(&window)))
            return E_FAIL;
        if (!window)
            return E_INVALIDARG;
        // The site is stored before OnInPlaceActivate, so that InPlaceDeactivate later has a site
        // to call back.
        FInPlaceSite = inPlace;
        inPlace->OnInPlaceActivate();
        ComPtr<IOleInPlaceFrame> frame;
        ComPtr<IOleInPlaceUIWindow> document;
        RECT pos;
        RECT clip;
        OLEINPLACEFRAMEINFO frameInfo;
        if (FAILED(inPlace->GetWindowContext(frame.put(), document.put(), &pos, &clip, &frameInfo)))
            return E_FAIL;
        // The new window takes the position rectangle from GetWindowContext; the frame, document,
        // clip and frame info are not used further.
        FWindow = new TGaugeWindow(this, window);
        FWindow->setGeometry(ToQRect(pos));
        FWindow->show();
        return S_OK;
    }

    // The state as Save writes it; false when the picture cannot be saved.
    bool WriteState(QByteArray &bytes) const
    {
        // The picture's bytes are made first, so a failing picture returns false with bytes
        // untouched.
        QByteArray picture;
        try {
            picture = OlePictureBytes(FPicture.get());
        } catch (const Exception &) {
            return false;
        }
        bytes = QByteArray(StateTag, sizeof StateTag);
        // Values go in as their raw bytes in machine order, and ReadState reads them back with the
        // same sizes.
        const auto put = [&bytes](const auto &value) {
            bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
        };
        put(StateVersion);
        put(FValue);
        put(FMin);
        put(FMax);
        // The caption's length counts UTF-16 units, followed by two bytes per unit: "Gauge" gives
        // length 5 and then 10 bytes.
        put(static_cast<int32_t>(FCaption.size()));
        bytes.append(reinterpret_cast<const char *>(FCaption.utf16()), FCaption.size() * 2);
        // Stored as a 4-byte integer rather than as a bool.
        put(static_cast<int32_t>(FShowText));
        put(FBarColor);
        put(FBackColor);
        put(FForeColor);
        put(FPrice.Value);
        put(FDue);
        put(FStyle);
        put(FRatio);
        put(static_cast<int32_t>(picture.size()));
        bytes.append(picture);
        return true;
    }
    // Takes a saved state; false (the gauge unchanged) for bytes that are not one.
    bool ReadState(const QByteArray &bytes)
    {
        int pos = 0;
        bool ok = bytes.startsWith(QByteArray(StateTag, sizeof StateTag));
        pos = sizeof StateTag;
        // Once a read runs past the end, ok stays false and every later get leaves its variable as
        // it was. One check after a group of reads is therefore enough.
        const auto get = [&](auto &value) {
            if (!ok || pos + static_cast<int>(sizeof value) > bytes.size()) {
                ok = false;
                return;
            }
            std::memcpy(&value, bytes.constData() + pos, sizeof value);
            pos += sizeof value;
        };
        int32_t version = 0;
        double value = 0;
        int32_t min = 0;
        int32_t max = 0;
        int32_t captionLength = 0;
        get(version);
        get(value);
        get(min);
        get(max);
        get(captionLength);
        // Layouts other than 1 and 2 are refused, and so is a caption length below zero or one
        // that runs past the end of the bytes.
        ok = ok && (version == 1 || version == StateVersion) && captionLength >= 0
             && pos + captionLength * 2 <= bytes.size();
        if (!ok)
            return false;
        const QString caption = QString::fromUtf16(reinterpret_cast<const char16_t *>(
                                                           bytes.constData() + pos),
                                                   captionLength);
        pos += captionLength * 2;
        int32_t showText = 0;
        uint32_t barColor = 0;
        uint32_t backColor = 0;
        uint32_t foreColor = 0;
        int64_t price = 0;
        double due = 0;
        int32_t style = 0;
        float ratio = 0;
        get(showText);
        get(barColor);
        get(backColor);
        get(foreColor);
        get(price);
        get(due);
        get(style);
        get(ratio);
        ComPtr<IPictureDisp> picture;
        // Layout 1 ends before the picture, so its states load without one.
        if (version >= 2) {
            int32_t pictureSize = 0;
            get(pictureSize);
            // The size must fit into the bytes that are left before the picture is loaded from
            // them.
            ok = ok && pictureSize >= 0 && pictureSize <= bytes.size() - pos
                 && SUCCEEDED(
                         LoadOlePicture(bytes.mid(pos, pictureSize), picture, PictureKeepAlive()));
            pos += pictureSize;
            // A saved empty picture is no picture.
            if (ok && OlePictureImage(picture.get()).isNull())
                picture.reset();
        }
        if (!ok)
            return false;
        // Tag, font, Enabled and the extent are not part of the state and keep their values.
        FValue = value;
        FMin = min;
        FMax = max;
        FCaption = caption;
        FShowText = showText != 0;
        FBarColor = barColor;
        FBackColor = backColor;
        FForeColor = foreColor;
        FPrice = Currency::FromRaw(price);
        FDue = due;
        FStyle = style;
        FRatio = ratio;
        FPicture = std::move(picture);
        return true;
    }

    TComModuleReference FModuleReference;
    CLSID FClassId;
    DWORD FMiscStatus;
    // Holds two connection points: IGaugeEvents for events and IPropertyNotifySink for property
    // changes.
    TConnectionPointList FPoints;
    ComPtr<IOleClientSite> FSite;
    ComPtr<IOleInPlaceSite> FInPlaceSite;
    // A QPointer, so it becomes null when the host destroys the parent window along with the
    // gauge's window.
    QPointer<TGaugeWindow> FWindow;
    QStringList FLog;
    SIZEL FExtent;
    bool FDirty = false;
    // Nesting count of FreezeEvents; events go out only at zero or below.
    int FFrozen = 0;
    // Taken from the ambient UIDead property. While it is set, clicks are ignored and the bar
    // draws gray.
    bool FUIDead = false;

    double FValue;
    int32_t FMin;
    int32_t FMax;
    QString FCaption;
    bool FShowText;
    uint32_t FBarColor;
    uint32_t FBackColor;
    uint32_t FForeColor;
    Currency FPrice;
    double FDue;
    int32_t FStyle;
    float FRatio;
    Variant FTag;
    TOleFontDesc FFont;
    bool FOwnFont;
    ComPtr<IPictureDisp> FPicture;
    // Part neither of the saved state nor of ResetState.
    bool FEnabled = true;
};

void TGaugeWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    FGauge->Paint(painter, rect());
}

void TGaugeWindow::mousePressEvent(QMouseEvent *event)
{
    // Only the left button sets the value, and x is relative to the gauge's own window.
    if (event->button() == Qt::LeftButton)
        FGauge->ClickAt(event->position().toPoint().x(), width());
}

void TGaugeWindow::focusInEvent(QFocusEvent *event)
{
    // The base handler runs first, then the site is told.
    QWidget::focusInEvent(event);
    FGauge->GotFocus();
}

// A gauge that cannot keep its state: it lacks IPersistStreamInit.
class TGaugeNoPersist final : public TGauge
{
public:
    TGaugeNoPersist()
        : TGauge(CLSID_GaugeNoPersist, GaugeMiscStatus)
    {}

protected:
    void *GetInterface(const GUID &iid) override
    {
        // Refuses both interfaces before the base is asked; every other interface answers as in
        // TGauge.
        if (iid == IPersistStreamInit::IID || iid == IPersist::IID)
            return nullptr;
        return TGauge::GetInterface(iid);
    }
};

// An automation object offered as a control: no IOleObject.
class TGaugeNoOleObject final : public TAutoObject<IDispatch>
{
public:
    // Holds a module reference, as every class of the library does.
    TGaugeNoOleObject()
        : TAutoObject(QStringLiteral("GaugeLib.GaugeNoOleObject"))
        , FModuleReference(Module())
    {}

private:
    TComModuleReference FModuleReference;
};

// The gauge's property page: Value, Min and Max of the gauges it is given, read when it gets
// them and written back through their dispatch interfaces on Apply.
class TGaugePropPage final : public TInterfacedObject<IPropertyPage>
{
public:
    TGaugePropPage()
        : FModuleReference(Module())
    {}
    ~TGaugePropPage() override { delete FWindow.data(); }

    HRESULT SetPageSite(IPropertyPageSite *site) override
    {
        FSite = site;
        return S_OK;
    }
    // Each activation builds a new window, deleting any earlier one, with one row per field filled
    // from FValues.
    HRESULT Activate(HWND parent, LPCRECT rect, BOOL) override
    {
        if (!rect)
            return E_POINTER;
        delete FWindow.data();
        FWindow = new QWidget(parent);
        FWindow->setGeometry(ToQRect(*rect));
        auto *form = new QFormLayout(FWindow);
        for (const Field &field : Fields) {
            auto *edit = new QLineEdit(FValues[field.Index], FWindow);
            edit->setObjectName(QString::fromUtf16(field.Name));
            form->addRow(QString::fromUtf16(field.Label), edit);
            // textEdited fires only for the user's typing and not for setText, so filling the
            // edits does not mark the page dirty.
            QObject::connect(edit,
                             &QLineEdit::textEdited,
                             FWindow,
                             [this, index = field.Index](const QString &text) {
                                 FValues[index] = text;
                                 MarkDirty();
                             });
        }
        return S_OK;
    }
    HRESULT Deactivate() override
    {
        // The texts already live in FValues, so the values survive deactivation.
        delete FWindow.data();
        return S_OK;
    }
    HRESULT GetPageInfo(PROPPAGEINFO *info) override
    {
        if (!info)
            return E_POINTER;
        // The title is task-allocated for the caller to free.
        info->pszTitle = TaskText(u"Шкала");
        info->size = {260, 100};
        info->pszDocString = nullptr;
        info->pszHelpFile = nullptr;
        info->dwHelpContext = 0;
        return S_OK;
    }
    HRESULT SetObjects(uint32_t count, IUnknown **objects) override
    {
        // The list is cleared first, so a failure leaves the page with no objects. Every object
        // must have a dispatch interface, and one without it fails the whole call.
        FObjects.clear();
        if (count > 0 && !objects)
            return E_POINTER;
        for (uint32_t i = 0; i < count; ++i) {
            ComPtr<IDispatch> dispatch;
            if (!objects[i]
                || FAILED(objects[i]->QueryInterface(IDispatch::IID, dispatch.put_void())))
                return E_NOINTERFACE;
            FObjects.push_back(std::move(dispatch));
        }
        // The page shows the first object's values; Apply gives them to all of them.
        if (!FObjects.empty()) {
            // A get that raises fails the call, and FValues may then hold some of the first
            // object's fields.
            try {
                for (const Field &field : Fields)
                    FValues[field.Index] = DispatchInvoke(FObjects.front().get(),
                                                          field.Id,
                                                          DISPATCH_PROPERTYGET)
                                                   .AsString();
            } catch (const Exception &) {
                return E_FAIL;
            }
        }
        // Fresh values count as clean; the page becomes dirty only when the user edits.
        FDirty = false;
        return S_OK;
    }
    HRESULT Show(uint32_t cmdShow) override
    {
        if (FWindow)
            FWindow->setVisible(cmdShow != SW_HIDE);
        return S_OK;
    }
    HRESULT Move(LPCRECT rect) override
    {
        if (!rect)
            return E_POINTER;
        if (FWindow)
            FWindow->setGeometry(ToQRect(*rect));
        return S_OK;
    }
    HRESULT IsPageDirty() override { return FDirty ? S_OK : S_FALSE; }
    // A text that is not a number (a whole one for Min and Max) is refused before anything is
    // written, so that no gauge takes half of the page.
    HRESULT Apply() override
    {
        bool ok = true;
        const auto number = [&ok](const QString &text) {
            bool parsed = false;
            // Both a comma and a point mark decimals: " 1,5 " gives 1.5. Min and Max take whole
            // numbers only, so "10.0" fails.
            const double result = QString(text).replace(u',', u'.').trimmed().toDouble(&parsed);
            ok = ok && parsed;
            return result;
        };
        const auto whole = [&ok](const QString &text) {
            bool parsed = false;
            const int32_t result = text.trimmed().toInt(&parsed);
            ok = ok && parsed;
            return result;
        };
        const double value = number(FValues[0]);
        const int32_t min = whole(FValues[1]);
        const int32_t max = whole(FValues[2]);
        if (!ok)
            return E_INVALIDARG;
        try {
            // Min and Max go before Value on each object, so the value arrives after its range. An
            // object that raises stops the loop: earlier objects keep the new values, and the page
            // stays dirty.
            for (const ComPtr<IDispatch> &object : FObjects) {
                DispatchInvoke(object.get(),
                               DISPID_GAUGE_MIN,
                               DISPATCH_PROPERTYPUT,
                               {Variant(min)});
                DispatchInvoke(object.get(),
                               DISPID_GAUGE_MAX,
                               DISPATCH_PROPERTYPUT,
                               {Variant(max)});
                DispatchInvoke(object.get(),
                               DISPID_GAUGE_VALUE,
                               DISPATCH_PROPERTYPUT,
                               {Variant(value)});
            }
        } catch (const Exception &) {
            return E_FAIL;
        }
        FDirty = false;
        return S_OK;
    }
    HRESULT Help(const char16_t *) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG *) override { return S_FALSE; }

private:
    struct Field
    {
        // Position in FValues. Each field's Index must equal its position in Fields, because Apply
        // reads FValues at the fixed positions 0, 1 and 2.
        int Index;
        DISPID Id;
        const char16_t *Name;
        const char16_t *Label;
    };
    static constexpr Field Fields[] = {{0, DISPID_GAUGE_VALUE, u"Value", u"Значение:"},
                                       {1, DISPID_GAUGE_MIN, u"Min", u"Минимум:"},
                                       {2, DISPID_GAUGE_MAX, u"Max", u"Максимум:"}};

    void MarkDirty()
    {
        FDirty = true;
        if (FSite)
            FSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
    }

    TComModuleReference FModuleReference;
    ComPtr<IPropertyPageSite> FSite;
    std::vector<ComPtr<IDispatch>> FObjects;
    // One text per field, kept between activations and written back by Apply.
    QString FValues[std::size(Fields)];
    QPointer<QWidget> FWindow;
    bool FDirty = false;
};

TComServerModule &ServingModule()
{
    // The classes are added once, by the static's initializer on the first call; later calls
    // return the same module.
    static const bool classesAdded = [] {
        Module().AddClass(CLSID_Gauge, [] {
            return MakeCom<TGauge>(CLSID_Gauge, GaugeMiscStatus).As<IUnknown>();
        });
        // The same gauge, with OLEMISC_SETCLIENTSITEFIRST added, which asks the host to set the
        // client site before loading the state.
        Module().AddClass(CLSID_GaugeSiteFirst, [] {
            return MakeCom<TGauge>(CLSID_GaugeSiteFirst,
                                   GaugeMiscStatus | OLEMISC_SETCLIENTSITEFIRST)
                    .As<IUnknown>();
        });
        Module().AddClass(CLSID_GaugeNoPersist,
                          [] { return MakeCom<TGaugeNoPersist>().As<IUnknown>(); });
        Module().AddClass(CLSID_GaugeNoOleObject,
                          [] { return MakeCom<TGaugeNoOleObject>().As<IUnknown>(); });
        Module().AddClass(CLSID_GaugePropPage,
                          [] { return MakeCom<TGaugePropPage>().As<IUnknown>(); });
        return true;
    }();
    (void)classesAdded;
    return Module();
}

} // namespace

QOR_COM_SERVER_EXPORTS(ServingModule())

// The number of live objects of the library, for hosts that check they let go of everything.
QOR_COM_EXPORT long GaugeObjectCount()
{
    // Counts through Module, the same object that ServingModule returns.
    return Module().ObjectCount();
}
