#pragma once

#include "platform/com/OleControlIntf.h"
#include "platform/core/Currency.h"

#include <QString>

#include <functional>
#include <vector>

class TStream;

// The pieces both sides of control hosting build on: a COM stream over the platform's streams,
// connection points for an object's outgoing interfaces and the calls that connect a sink to
// them, and the font object that carries fonts across dispatch interfaces.
// Main (GUI) thread, like the controls that use them.

// An IStream reading and writing the platform stream at its position. The stream must outlive
// the adapter (the adapter does not own it). Errors of the stream become STG_E_READFAULT /
// STG_E_WRITEFAULT; Clone, regions and transactions are not supported.
ComPtr<IStream> MakeStreamAdapter(TStream &stream);

// Connects sink to the outgoing interface iid of source (IConnectionPointContainer, then
// FindConnectionPoint and Advise) and returns the connection's cookie, or 0 when source has no
// such connection point or refuses the sink. InterfaceDisconnect undoes it (nothing for cookie 0)
// and sets the cookie to 0.
DWORD InterfaceConnect(IUnknown *source, const GUID &iid, IUnknown *sink);
void InterfaceDisconnect(IUnknown *source, const GUID &iid, DWORD &cookie);

// One outgoing interface of an object: the sinks advised to it. The object (its container) keeps
// the point alive; the point holds no reference to the container beyond its own lifetime.
class TConnectionPoint final : public TInterfacedObject<IConnectionPoint>
{
public:
    TConnectionPoint(IConnectionPointContainer *container, const GUID &iid);

    HRESULT GetConnectionInterface(GUID *iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer **container) override;
    HRESULT Advise(IUnknown *sink, DWORD *cookie) override;
    HRESULT Unadvise(DWORD cookie) override;
    // The connections as they are now; a later Advise or Unadvise does not change the list.
    HRESULT EnumConnections(IEnumConnections **connections) override;

    const GUID &Iid() const { return FIid; }
    // The container is going away: the point no longer hands it out.
    void Detach() { FContainer = nullptr; }
    // The advised sinks as their outgoing interface, in the order they were advised; the list is
    // a copy, so a sink may unadvise while it is being called.
    std::vector<ComPtr<IUnknown>> Sinks() const;
    int SinkCount() const { return static_cast<int>(FSinks.size()); }

private:
    struct Sink
    {
        DWORD Cookie;
        ComPtr<IUnknown> Object;
    };
    IConnectionPointContainer *FContainer;
    GUID FIid;
    std::vector<Sink> FSinks;
    DWORD FNextCookie = 1;
};

// The connection points of one object: it answers IConnectionPointContainer by forwarding to
// Find, and calls its sinks through Fire... The object owns the list; Clear detaches the points
// (call it from the object's destructor).
class TConnectionPointList
{
public:
    TConnectionPointList() = default;
    TConnectionPointList(const TConnectionPointList &) = delete;
    TConnectionPointList &operator=(const TConnectionPointList &) = delete;
    ~TConnectionPointList() { Clear(); }

    TConnectionPoint *Add(IConnectionPointContainer *container, const GUID &iid);
    HRESULT Find(const GUID &iid, IConnectionPoint **point) const;
    TConnectionPoint *Point(const GUID &iid) const;
    void Clear();
    // A list of the points, in the order they were added (for EnumConnectionPoints).
    HRESULT Enum(IEnumConnectionPoints **points) const;

    // Calls Invoke(dispId) with the arguments (in their declaration order) on every dispatch sink
    // of iid.
    void FireDispatch(const GUID &iid, DISPID dispId, const std::vector<Variant> &args) const;
    // OnChanged / OnRequestEdit of every property-notify sink; OnRequestEdit is true unless a sink
    // refuses.
    void FirePropertyChanged(DISPID dispId) const;
    bool FireRequestEdit(DISPID dispId) const;

private:
    std::vector<ComPtr<TConnectionPoint>> FPoints;
};

// A font as the font object describes it (the properties of IFontDisp).
struct TOleFontDesc
{
    QString Name;
    Currency Size;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strikethrough = false;
    int16_t Weight = 400;
    int16_t Charset = 1;
};

// A new font object with the description; its properties may be read and written through
// IDispatch by the DISPID_FONT_* identifiers. onChange, when given, is called after a property
// was written (with the property's identifier).
ComPtr<IFontDisp> CreateOleFont(const TOleFontDesc &desc,
                                std::function<void(DISPID)> onChange = {});
// The description of any font object, read through its dispatch properties. Raises
// EOleSysError when a property cannot be read.
TOleFontDesc GetOleFontDesc(IDispatch *font);
