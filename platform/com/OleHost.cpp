/*
 * Adapts the program's TStream to IStream so that controls can load and save their state through
 * it, and supplies the COM plumbing a host and its controls share. TConnectionPoint records sinks
 * by cookie and TConnectionPointList holds one point per outgoing interface; the list finds
 * points, enumerates them and fires events at each sink. The enumerators hand out items from
 * reference-holding snapshots, so they stay valid while sinks come and go. TOleFont holds a
 * TOleFontDesc behind the DISPID_FONT_* dispatch properties and reports each successful change
 * through its callback; GetOleFontDesc reads those eight properties back from any font dispatch
 * object.
 */
#include "platform/com/OleHost.h"

#include "platform/streams/Streams.h"

#include <algorithm>
#include <memory>

namespace {

// Keeps only a reference to the TStream, so the stream must outlive every COM reference to the
// adapter; exceptions from the stream become stream error codes.
class TStreamAdapter final : public TInterfacedObject<IStream>
{
public:
    explicit TStreamAdapter(TStream &stream)
        : FStream(stream)
    {}

    // A short read is not an error: S_FALSE with *done set tells the caller it reached the end,
    // and CopyTo relies on this to stop.
    HRESULT Read(void *buffer, uint32_t count, uint32_t *done) override
    {
        if (done)
            *done = 0;
        if (!buffer)
            return E_POINTER;
        try {
            const int64_t read = FStream.Read(buffer, count);
            if (done)
                *done = static_cast<uint32_t>(read);
            return read < count ? S_FALSE : S_OK;
        } catch (const Exception &) {
            return STG_E_READFAULT;
        }
    }
    // Unlike Read, a short write is a failure (STG_E_WRITEFAULT). A null buffer passes only when
    // nothing is written.
    HRESULT Write(const void *buffer, uint32_t count, uint32_t *done) override
    {
        if (done)
            *done = 0;
        if (!buffer && count > 0)
            return E_POINTER;
        try {
            const int64_t written = FStream.Write(buffer, count);
            if (done)
                *done = static_cast<uint32_t>(written);
            return written < count ? STG_E_WRITEFAULT : S_OK;
        } catch (const Exception &) {
            return STG_E_WRITEFAULT;
        }
    }
    HRESULT Seek(int64_t move, DWORD origin, uint64_t *newPosition) override
    {
        // Only SET, CUR and END (0 to 2) are accepted, and each is passed through by number as a
        // TSeekOrigin; a negative position from the stream counts as a failed seek.
        if (origin > STREAM_SEEK_END)
            return STG_E_INVALIDFUNCTION;
        const int64_t position = FStream.Seek(move, static_cast<TSeekOrigin>(origin));
        if (position < 0)
            return STG_E_INVALIDFUNCTION;
        if (newPosition)
            *newPosition = static_cast<uint64_t>(position);
        return S_OK;
    }
    HRESULT SetSize(uint64_t newSize) override
    {
        try {
            FStream.SetSize(static_cast<int64_t>(newSize));
            return S_OK;
        } catch (const Exception &) {
            return E_FAIL;
        }
    }
    // Copies in chunks of at most 8192 bytes through this adapter's own Read; for count 20000 the
    // chunks are 8192, 8192 and 3616, and a chunk that comes back short ends the loop at the end
    // of the source.
    HRESULT CopyTo(IStream *target, uint64_t count, uint64_t *read, uint64_t *written) override
    {
        if (!target)
            return E_POINTER;
        uint64_t totalRead = 0;
        uint64_t totalWritten = 0;
        char buffer[8192];
        while (totalRead < count) {
            uint32_t got = 0;
            const auto chunk = static_cast<uint32_t>(
                    std::min<uint64_t>(sizeof buffer, count - totalRead));
            const HRESULT hr = Read(buffer, chunk, &got);
            // On a failed read or write the totals are not reported and the caller gets the error
            // alone.
            if (FAILED(hr))
                return hr;
            totalRead += got;
            uint32_t put = 0;
            const HRESULT wr = target->Write(buffer, got, &put);
            totalWritten += put;
            if (FAILED(wr))
                return wr;
            if (got < chunk)
                break;
        }
        if (read)
            *read = totalRead;
        if (written)
            *written = totalWritten;
        return S_OK;
    }
    // Writes go straight to the TStream, so there is nothing to commit; transactions, region locks
    // and clones are not offered.
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return STG_E_INVALIDFUNCTION; }
    HRESULT LockRegion(uint64_t, uint64_t, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(uint64_t, uint64_t, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG *stat, DWORD) override
    {
        if (!stat)
            return E_POINTER;
        *stat = STATSTG{};
        // The name stays null, so the caller has nothing to free; only the type and the current
        // size are filled in.
        stat->type = 2; // a stream
        stat->cbSize = static_cast<uint64_t>(FStream.Size());
        return S_OK;
    }
    HRESULT Clone(IStream **copy) override
    {
        if (copy)
            *copy = nullptr;
        return E_NOTIMPL;
    }

private:
    TStream &FStream;
};

// An enumerator over a snapshot of items: Next hands out copies (Copy adds the reference the
// receiver owns), Clone starts at the same place.
template<class Intf, class Item, Item (*Copy)(const Item &)>
class TSnapshotEnum final : public TInterfacedObject<Intf>
{
public:
    // Clones share FItems and each keeps its own FIndex, so the snapshot's references are given
    // back only when the last of them goes.
    explicit TSnapshotEnum(std::shared_ptr<const std::vector<Item>> items, std::size_t index = 0)
        : FItems(std::move(items))
        , FIndex(index)
    {}

    // Following the enumerator rule, fetched may be null only when one item is asked for. With 3
    // items and FIndex 2, Next(2) copies one item, sets *fetched to 1 and returns S_FALSE.
    HRESULT Next(uint32_t count, Item *items, uint32_t *fetched) override
    {
        if (fetched)
            *fetched = 0;
        if (!items || (count > 1 && !fetched))
            return E_POINTER;
        uint32_t done = 0;
        for (; done < count && FIndex < FItems->size(); ++done, ++FIndex)
            items[done] = Copy((*FItems)[FIndex]);
        if (fetched)
            *fetched = done;
        return done == count ? S_OK : S_FALSE;
    }
    // Skipping past the end stops at the end: with 5 items, FIndex 3 and Skip(4), FIndex becomes 5
    // and the result is S_FALSE.
    HRESULT Skip(uint32_t count) override
    {
        const std::size_t left = FItems->size() - FIndex;
        FIndex += std::min<std::size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        FIndex = 0;
        return S_OK;
    }
    HRESULT Clone(Intf **copy) override
    {
        // The new enumerator starts at this one's position, and its reference goes to the caller
        // through detach.
        if (!copy)
            return E_POINTER;
        *copy = MakeCom<TSnapshotEnum>(FItems, FIndex).detach();
        return S_OK;
    }

private:
    std::shared_ptr<const std::vector<Item>> FItems;
    std::size_t FIndex;
};

// The null check lets an empty CONNECTDATA pass through without a reference being taken.
CONNECTDATA CopyConnection(const CONNECTDATA &data)
{
    if (data.pUnk)
        data.pUnk->AddRef();
    return data;
}

// The point is not checked for null; the lists it is used on hold live points only.
IConnectionPoint *CopyPoint(IConnectionPoint *const &point)
{
    point->AddRef();
    return point;
}

// The snapshots own one reference to each object, given back when the last enumerator goes.
template<class Item, class Release>
std::shared_ptr<const std::vector<Item>> Snapshot(std::vector<Item> items, Release release)
{
    // Items come in already holding one reference each (CopyConnection or CopyPoint); the deleter
    // gives those back before freeing the vector, so the objects stay alive as long as any
    // enumerator over them.
    return std::shared_ptr<const std::vector<Item>>(new std::vector<Item>(std::move(items)),
                                                    [release](const std::vector<Item> *list) {
                                                        for (const Item &item : *list)
                                                            release(item);
                                                        delete list;
                                                    });
}

using TConnectionsEnum = TSnapshotEnum<IEnumConnections, CONNECTDATA, CopyConnection>;
using TPointsEnum = TSnapshotEnum<IEnumConnectionPoints, IConnectionPoint *, CopyPoint>;

// The font object: its properties by the font identifiers, through IDispatch.
class TOleFont final : public TInterfacedObject<IFontDisp>
{
public:
    TOleFont(const TOleFontDesc &desc, std::function<void(DISPID)> onChange)
        : FDesc(desc)
        , FOnChange(std::move(onChange))
    {}

    HRESULT GetTypeInfoCount(uint32_t *count) override { return NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo **info) override { return NoTypeInfo(info); }
    // The match is case-insensitive, so "bold" gives DISPID_FONT_BOLD (3) and S_OK. Names after
    // the first would be argument names, which these properties do not take, so they make the
    // result DISP_E_UNKNOWNNAME.
    HRESULT GetIDsOfNames(
            const GUID &, const char16_t *const *names, uint32_t count, LCID, DISPID *ids) override
    {
        static const struct
        {
            const char16_t *Name;
            DISPID Id;
        } Known[] = {{u"Name", DISPID_FONT_NAME},
                     {u"Size", DISPID_FONT_SIZE},
                     {u"Bold", DISPID_FONT_BOLD},
                     {u"Italic", DISPID_FONT_ITALIC},
                     {u"Underline", DISPID_FONT_UNDER},
                     {u"Strikethrough", DISPID_FONT_STRIKE},
                     {u"Weight", DISPID_FONT_WEIGHT},
                     {u"Charset", DISPID_FONT_CHARSET}};
        if (!names || !ids)
            return E_POINTER;
        HRESULT hr = S_OK;
        for (uint32_t i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            const QString name = QString::fromUtf16(names[i]);
            for (const auto &known : Known)
                if (name.compare(QString::fromUtf16(known.Name), Qt::CaseInsensitive) == 0)
                    ids[i] = known.Id;
            if (ids[i] == DISPID_UNKNOWN || i > 0)
                hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    // A put needs exactly one argument, and the change callback runs only after Put succeeds.
    // Every other call, method calls included, is read as a get with no arguments, and the result
    // may be null. Variant conversions that throw EVariantError become DISP_E_TYPEMISMATCH.
    HRESULT Invoke(DISPID member,
                   const GUID &,
                   LCID,
                   WORD flags,
                   DISPPARAMS *params,
                   Variant *result,
                   EXCEPINFO *,
                   uint32_t *) override
    {
        try {
            if (flags & DISPATCH_PROPERTYPUT) {
                if (!params || params->cArgs != 1)
                    return DISP_E_BADPARAMCOUNT;
                const HRESULT hr = Put(member, params->rgvarg[0]);
                if (SUCCEEDED(hr) && FOnChange)
                    FOnChange(member);
                return hr;
            }
            if (params && params->cArgs != 0)
                return DISP_E_BADPARAMCOUNT;
            Variant value;
            const HRESULT hr = Get(member, value);
            if (SUCCEEDED(hr) && result)
                *result = value;
            return hr;
        } catch (const EVariantError &) {
            return DISP_E_TYPEMISMATCH;
        }
    }

private:
    HRESULT Get(DISPID member, Variant &value) const
    {
        switch (member) {
        case DISPID_FONT_NAME:
            value = FDesc.Name;
            break;
        case DISPID_FONT_SIZE:
            value = FDesc.Size;
            break;
        case DISPID_FONT_BOLD:
            value = FDesc.Bold;
            break;
        case DISPID_FONT_ITALIC:
            value = FDesc.Italic;
            break;
        case DISPID_FONT_UNDER:
            value = FDesc.Underline;
            break;
        case DISPID_FONT_STRIKE:
            value = FDesc.Strikethrough;
            break;
        case DISPID_FONT_WEIGHT:
            // Weight and charset are handed out as 16-bit integers, matching what Put and
            // GetOleFontDesc store.
            value = static_cast<short>(FDesc.Weight);
            break;
        case DISPID_FONT_CHARSET:
            value = static_cast<short>(FDesc.Charset);
            break;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
        return S_OK;
    }
    HRESULT Put(DISPID member, const Variant &value)
    {
        switch (member) {
        case DISPID_FONT_NAME:
            FDesc.Name = value.AsString();
            break;
        case DISPID_FONT_SIZE:
            FDesc.Size = value.AsCurrency();
            break;
        case DISPID_FONT_BOLD:
            FDesc.Bold = value.AsBoolean();
            // Bold and Weight are kept in step in both directions: Bold false sets Weight 400, and
            // Weight 600 or more sets Bold true, so 550 clears it.
            FDesc.Weight = FDesc.Bold ? 700 : 400;
            break;
        case DISPID_FONT_ITALIC:
            FDesc.Italic = value.AsBoolean();
            break;
        case DISPID_FONT_UNDER:
            FDesc.Underline = value.AsBoolean();
            break;
        case DISPID_FONT_STRIKE:
            FDesc.Strikethrough = value.AsBoolean();
            break;
        case DISPID_FONT_WEIGHT:
            // The integer is narrowed to 16 bits, so values outside that range wrap.
            FDesc.Weight = static_cast<int16_t>(value.AsInteger());
            FDesc.Bold = FDesc.Weight >= 600;
            break;
        case DISPID_FONT_CHARSET:
            FDesc.Charset = static_cast<int16_t>(value.AsInteger());
            break;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
        return S_OK;
    }

    TOleFontDesc FDesc;
    std::function<void(DISPID)> FOnChange;
};

} // namespace

ComPtr<IStream> MakeStreamAdapter(TStream &stream)
{
    return MakeCom<TStreamAdapter>(stream);
}

// A cookie of 0 means no connection: every failure, such as a null pointer, no container, no such
// point or a refused Advise, returns 0.
DWORD InterfaceConnect(IUnknown *source, const GUID &iid, IUnknown *sink)
{
    if (!source || !sink)
        return 0;
    ComPtr<IConnectionPointContainer> container;
    if (FAILED(source->QueryInterface(IConnectionPointContainer::IID, container.put_void())))
        return 0;
    ComPtr<IConnectionPoint> point;
    if (FAILED(container->FindConnectionPoint(iid, point.put())))
        return 0;
    DWORD cookie = 0;
    if (FAILED(point->Advise(sink, &cookie)))
        return 0;
    return cookie;
}

// The cookie is zeroed even when the point can no longer be found, so a second call does nothing;
// a zero cookie or a null source is ignored.
void InterfaceDisconnect(IUnknown *source, const GUID &iid, DWORD &cookie)
{
    if (cookie == 0 || !source)
        return;
    ComPtr<IConnectionPointContainer> container;
    if (SUCCEEDED(source->QueryInterface(IConnectionPointContainer::IID, container.put_void()))) {
        ComPtr<IConnectionPoint> point;
        if (SUCCEEDED(container->FindConnectionPoint(iid, point.put())))
            point->Unadvise(cookie);
    }
    cookie = 0;
}

TConnectionPoint::TConnectionPoint(IConnectionPointContainer *container, const GUID &iid)
    : FContainer(container)
    , FIid(iid)
{}

HRESULT TConnectionPoint::GetConnectionInterface(GUID *iid)
{
    if (!iid)
        return E_POINTER;
    *iid = FIid;
    return S_OK;
}

// *container is written before the check, so a point without a container hands out null along with
// E_UNEXPECTED.
HRESULT TConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer **container)
{
    if (!container)
        return E_POINTER;
    *container = FContainer;
    if (!FContainer)
        return E_UNEXPECTED;
    FContainer->AddRef();
    return S_OK;
}

// The stored pointer is the sink's answer for the outgoing interface, not the IUnknown passed in;
// the Fire methods rely on this when they cast it. Each Advise takes a fresh cookie, so the same
// sink can be advised twice.
HRESULT TConnectionPoint::Advise(IUnknown *sink, DWORD *cookie)
{
    if (cookie)
        *cookie = 0;
    if (!sink || !cookie)
        return E_POINTER;
    ComPtr<IUnknown> object;
    if (FAILED(sink->QueryInterface(FIid, object.put_void())))
        return CONNECT_E_CANNOTCONNECT;
    *cookie = FNextCookie++;
    FSinks.push_back({*cookie, std::move(object)});
    return S_OK;
}

HRESULT TConnectionPoint::Unadvise(DWORD cookie)
{
    const auto it = std::find_if(FSinks.begin(), FSinks.end(), [cookie](const Sink &s) {
        return s.Cookie == cookie;
    });
    if (it == FSinks.end())
        return CONNECT_E_NOCONNECTION;
    // The sink may be released by this very call; take it out of the list first.
    ComPtr<IUnknown> object = std::move(it->Object);
    FSinks.erase(it);
    return S_OK;
}

// Each entry takes its own reference here, held by the snapshot; Next adds another that the
// receiver owns.
HRESULT TConnectionPoint::EnumConnections(IEnumConnections **connections)
{
    if (!connections)
        return E_POINTER;
    std::vector<CONNECTDATA> items;
    for (const Sink &sink : FSinks)
        items.push_back(CopyConnection({sink.Object.get(), sink.Cookie}));
    *connections
            = MakeCom<TConnectionsEnum>(Snapshot(std::move(items), [](const CONNECTDATA &data) {
                  data.pUnk->Release();
              })).detach();
    return S_OK;
}

// Firing works on this copy, which holds a reference to each sink, so a sink that unadvises during
// the call does not break the loop or vanish under it.
std::vector<ComPtr<IUnknown>> TConnectionPoint::Sinks() const
{
    std::vector<ComPtr<IUnknown>> sinks;
    for (const Sink &sink : FSinks)
        sinks.push_back(sink.Object);
    return sinks;
}

// The list owns the point; the raw pointer returned stays valid while the list holds it, that is
// until Clear.
TConnectionPoint *TConnectionPointList::Add(IConnectionPointContainer *container, const GUID &iid)
{
    FPoints.push_back(MakeCom<TConnectionPoint>(container, iid));
    return FPoints.back().get();
}

HRESULT TConnectionPointList::Find(const GUID &iid, IConnectionPoint **point) const
{
    if (!point)
        return E_POINTER;
    *point = Point(iid);
    if (!*point)
        return CONNECT_E_NOCONNECTION;
    (*point)->AddRef();
    return S_OK;
}

// A linear search that returns the first point with the interface, so a second Add for the same
// interface is never found.
TConnectionPoint *TConnectionPointList::Point(const GUID &iid) const
{
    for (const ComPtr<TConnectionPoint> &point : FPoints)
        if (point->Iid() == iid)
            return point.get();
    return nullptr;
}

// Each point is detached before the list drops its reference; points that clients still hold live
// on through their own references.
void TConnectionPointList::Clear()
{
    for (const ComPtr<TConnectionPoint> &point : FPoints)
        point->Detach();
    FPoints.clear();
}

HRESULT TConnectionPointList::Enum(IEnumConnectionPoints **points) const
{
    if (!points)
        return E_POINTER;
    std::vector<IConnectionPoint *> items;
    for (const ComPtr<TConnectionPoint> &point : FPoints)
        items.push_back(CopyPoint(point.get()));
    *points = MakeCom<TPointsEnum>(Snapshot(std::move(items), [](IConnectionPoint *point) {
                  point->Release();
              })).detach();
    return S_OK;
}

void TConnectionPointList::FireDispatch(const GUID &iid,
                                        DISPID dispId,
                                        const std::vector<Variant> &args) const
{
    TConnectionPoint *point = Point(iid);
    if (!point)
        return;
    for (const ComPtr<IUnknown> &sink : point->Sinks()) {
        // Advise took the sink as the outgoing interface, which is a dispatch interface here.
        auto *dispatch = static_cast<IDispatch *>(sink.get());
        // DISPPARAMS lists arguments last first, so {a, b, c} goes out as rgvarg {c, b, a}. The
        // copy is made per sink because Invoke takes a non-const array. The result of each Invoke
        // is ignored.
        std::vector<Variant> argv(args.rbegin(), args.rend());
        DISPPARAMS params;
        params.rgvarg = argv.data();
        params.cArgs = static_cast<uint32_t>(argv.size());
        dispatch->Invoke(dispId, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    }
}

void TConnectionPointList::FirePropertyChanged(DISPID dispId) const
{
    if (TConnectionPoint *point = Point(IPropertyNotifySink::IID))
        for (const ComPtr<IUnknown> &sink : point->Sinks())
            static_cast<IPropertyNotifySink *>(sink.get())->OnChanged(dispId);
}

// The first sink that answers S_FALSE vetoes the edit and the sinks after it are not asked; any
// other answer, failures included, lets the edit go ahead, as does a list with no sinks.
bool TConnectionPointList::FireRequestEdit(DISPID dispId) const
{
    if (TConnectionPoint *point = Point(IPropertyNotifySink::IID))
        for (const ComPtr<IUnknown> &sink : point->Sinks())
            if (static_cast<IPropertyNotifySink *>(sink.get())->OnRequestEdit(dispId) == S_FALSE)
                return false;
    return true;
}

ComPtr<IFontDisp> CreateOleFont(const TOleFontDesc &desc, std::function<void(DISPID)> onChange)
{
    return MakeCom<TOleFont>(desc, std::move(onChange));
}

// Reads the eight font properties one by one through DispatchInvoke and narrows weight and charset
// to 16 bits, as TOleFont stores them.
TOleFontDesc GetOleFontDesc(IDispatch *font)
{
    TOleFontDesc desc;
    desc.Name = DispatchInvoke(font, DISPID_FONT_NAME, DISPATCH_PROPERTYGET).AsString();
    desc.Size = DispatchInvoke(font, DISPID_FONT_SIZE, DISPATCH_PROPERTYGET).AsCurrency();
    desc.Bold = DispatchInvoke(font, DISPID_FONT_BOLD, DISPATCH_PROPERTYGET).AsBoolean();
    desc.Italic = DispatchInvoke(font, DISPID_FONT_ITALIC, DISPATCH_PROPERTYGET).AsBoolean();
    desc.Underline = DispatchInvoke(font, DISPID_FONT_UNDER, DISPATCH_PROPERTYGET).AsBoolean();
    desc.Strikethrough = DispatchInvoke(font, DISPID_FONT_STRIKE, DISPATCH_PROPERTYGET).AsBoolean();
    desc.Weight = static_cast<int16_t>(
            DispatchInvoke(font, DISPID_FONT_WEIGHT, DISPATCH_PROPERTYGET).AsInteger());
    desc.Charset = static_cast<int16_t>(
            DispatchInvoke(font, DISPID_FONT_CHARSET, DISPATCH_PROPERTYGET).AsInteger());
    return desc;
}
