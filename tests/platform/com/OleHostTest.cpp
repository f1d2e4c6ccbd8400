#include "platform/com/OleHost.h"

#include "platform/streams/Streams.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(OleHostTest, StreamAdapterMovesBytesOfThePlatformStream)
{
    TMemoryStream memory;
    const ComPtr<IStream> stream = MakeStreamAdapter(memory);
    uint32_t done = 0;
    ASSERT_EQ(stream->Write("state", 5, &done), S_OK);
    EXPECT_EQ(done, 5u);
    uint64_t position = 99;
    ASSERT_EQ(stream->Seek(1, STREAM_SEEK_SET, &position), S_OK);
    EXPECT_EQ(position, 1u);

    // Fewer bytes than asked: S_FALSE with the count, as a reader of a saved state expects.
    char buffer[10] = {};
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &done), S_FALSE);
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(QByteArray(buffer, 4), QByteArray("tate"));

    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, 0), S_OK);
    EXPECT_EQ(stat.cbSize, 5u);
    EXPECT_EQ(stream->Seek(0, 7, nullptr), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(memory.Bytes(), QByteArray("state"));
}

// A dispatch sink that runs a callback for each call.
class TSink final : public TInterfacedObject<IDispatch>
{
public:
    explicit TSink(std::function<void(DISPID, const DISPPARAMS &)> call)
        : FCall(std::move(call))
    {}
    HRESULT GetTypeInfoCount(uint32_t *count) override { return NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo **info) override { return NoTypeInfo(info); }
    HRESULT GetIDsOfNames(
            const GUID &, const char16_t *const *, uint32_t count, LCID, DISPID *ids) override
    {
        return NoNamesKnown(count, ids);
    }
    HRESULT Invoke(DISPID member,
                   const GUID &,
                   LCID,
                   WORD,
                   DISPPARAMS *params,
                   Variant *,
                   EXCEPINFO *,
                   uint32_t *) override
    {
        FCall(member, *params);
        return S_OK;
    }

protected:
    void *GetInterface(const GUID &iid) override
    {
        return iid == EventsIID ? static_cast<IDispatch *>(this)
                                : TInterfacedObject::GetInterface(iid);
    }

public:
    static constexpr GUID EventsIID = MakeGUID("{3B0C5A41-2C7E-4D0B-9D53-7A1E0E6F2B90}");

private:
    std::function<void(DISPID, const DISPPARAMS &)> FCall;
};

// The connection points of an object as its host uses them.
class TSource final : public TInterfacedObject<IConnectionPointContainer>
{
public:
    TSource() { FPoints.Add(this, TSink::EventsIID); }
    HRESULT EnumConnectionPoints(IEnumConnectionPoints **points) override
    {
        *points = nullptr;
        return E_NOTIMPL;
    }
    HRESULT FindConnectionPoint(const GUID &iid, IConnectionPoint **point) override
    {
        return FPoints.Find(iid, point);
    }
    TConnectionPointList FPoints;
};

TEST(OleHostTest, ConnectionPointsCallTheirSinksInOrderAndLetThemGo)
{
    const ComPtr<TSource> source = MakeCom<TSource>();
    std::vector<QString> calls;
    DWORD second = 0;
    const ComPtr<TSink> first = MakeCom<TSink>([&](DISPID id, const DISPPARAMS &params) {
        // Arguments arrive last first.
        calls.push_back(QStringLiteral("first %1 %2,%3")
                                .arg(id)
                                .arg(params.rgvarg[1].AsString(), params.rgvarg[0].AsString()));
        // A sink may disconnect another one while the event is delivered.
        InterfaceDisconnect(source.get(), TSink::EventsIID, second);
    });
    const ComPtr<TSink> other = MakeCom<TSink>([&](DISPID id, const DISPPARAMS &) {
        calls.push_back(QStringLiteral("other %1").arg(id));
    });

    const DWORD firstCookie = InterfaceConnect(source.get(), TSink::EventsIID, first.get());
    second = InterfaceConnect(source.get(), TSink::EventsIID, other.get());
    EXPECT_NE(firstCookie, 0u);
    EXPECT_NE(second, 0u);
    source->FPoints.FireDispatch(TSink::EventsIID, 7, {Variant("a"), Variant("b")});
    EXPECT_EQ(calls, (std::vector<QString>{"first 7 a,b", "other 7"}));
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(source->FPoints.Point(TSink::EventsIID)->SinkCount(), 1);

    // Errors a host meets: an interface the object has no point for, a sink without the
    // interface, a cookie it does not know.
    EXPECT_EQ(InterfaceConnect(source.get(), IPropertyNotifySink::IID, first.get()), 0u);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(source->FindConnectionPoint(TSink::EventsIID, point.put()), S_OK);
    DWORD cookie = 0;
    const ComPtr<TSource> notASink = MakeCom<TSource>();
    EXPECT_EQ(point->Advise(notASink.get(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(point->Unadvise(12345), CONNECT_E_NOCONNECTION);

    // The point holds the sink until it is unadvised.
    EXPECT_EQ(first->RefCount(), 2u);
    DWORD firstConnection = firstCookie;
    InterfaceDisconnect(source.get(), TSink::EventsIID, firstConnection);
    EXPECT_EQ(first->RefCount(), 1u);
}

TEST(OleHostTest, FontObjectCarriesTheFontThroughItsDispatchProperties)
{
    std::vector<DISPID> changed;
    TOleFontDesc desc;
    desc.Name = QStringLiteral("Serif");
    desc.Size = Currency::FromRaw(105000);
    desc.Italic = true;
    const ComPtr<IFontDisp> font = CreateOleFont(desc, [&](DISPID id) { changed.push_back(id); });
    const TOleFontDesc read = GetOleFontDesc(font.get());
    EXPECT_EQ(read.Name, desc.Name);
    EXPECT_EQ(read.Size, desc.Size);
    EXPECT_TRUE(read.Italic);
    EXPECT_FALSE(read.Bold);

    DispatchInvoke(font.get(), QStringLiteral("bold"), DISPATCH_PROPERTYPUT, {Variant(true)});
    EXPECT_EQ(GetOleFontDesc(font.get()).Weight, 700);
    EXPECT_EQ(changed, std::vector<DISPID>{DISPID_FONT_BOLD});
    EXPECT_THROW(DispatchInvoke(font.get(), 42, DISPATCH_PROPERTYGET), EOleSysError);
}

} // namespace
