/*
 * Tests the core COM model with a small object that implements two interface branches: reference
 * counting and one-time destruction, QueryInterface through an inherited interface, a single
 * IUnknown identity, failure results, and ComPtr and Variant ownership. It also pins a few HRESULT
 * values and the GUID text format, both round trips and rejected input.
 */
#include "platform/core/Exception.h"
#include "platform/core/Unknown.h"
#include "platform/core/Variant.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

class IGreeter : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{6A1C3B57-2F0D-4E0A-9C44-1B2D3E4F5A60}");
    virtual int Greet() = 0;
};

// TGreeter lists ILoudGreeter, not IGreeter, so its answer to an IGreeter request comes through
// the Parent alias declared here.
class ILoudGreeter : public IGreeter
{
public:
    static constexpr GUID IID = MakeGUID("{6A1C3B57-2F0D-4E0A-9C44-1B2D3E4F5A61}");
    using Parent = IGreeter;
    virtual int Shout() = 0;
};

class ICounter : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{6A1C3B57-2F0D-4E0A-9C44-1B2D3E4F5A62}");
    virtual int Count() = 0;
};

// Implemented by nothing, it gives a request that must fail with E_NOINTERFACE.
class INeverImplemented : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{6A1C3B57-2F0D-4E0A-9C44-1B2D3E4F5A63}");
};

// Counts live instances, so that a leak or a double delete shows.
class TGreeter : public TInterfacedObject<ILoudGreeter, ICounter>
{
public:
    // The caller's counter is incremented here and decremented in the destructor, so it must
    // outlive the object; Count reports it.
    explicit TGreeter(int &alive)
        : FAlive(alive)
    {
        ++FAlive;
    }
    ~TGreeter() override { --FAlive; }
    int Greet() override { return 1; }
    int Shout() override { return 2; }
    int Count() override { return FAlive; }

private:
    int &FAlive;
};

} // namespace

TEST(Com, ReferenceCountingFreesTheObjectOnce)
{
    int alive = 0;
    {
        ComPtr<ILoudGreeter> loud = MakeCom<TGreeter>(alive);
        ASSERT_EQ(alive, 1);
        ComPtr<ICounter> counter = loud.As<ICounter>();
        ASSERT_TRUE(counter);
        EXPECT_EQ(counter->Count(), 1);
        ComPtr<IGreeter> base = loud.As<IGreeter>(); // through ILoudGreeter's parent
        ASSERT_TRUE(base);
        EXPECT_EQ(base->Greet(), 1);

        ComPtr<IUnknown> unknownA = loud.As<IUnknown>();
        ComPtr<IUnknown> unknownB = counter.As<IUnknown>();
        EXPECT_EQ(unknownA, unknownB); // one identity whichever interface asks

        ComPtr<INeverImplemented> none;
        EXPECT_EQ(loud.As(none), E_NOINTERFACE);
        EXPECT_FALSE(none);
        // Preset to a non-null value so the check proves a failed QueryInterface clears its
        // output.
        void *raw = reinterpret_cast<void *>(1);
        EXPECT_EQ(loud->QueryInterface(INeverImplemented::IID, &raw), E_NOINTERFACE);
        EXPECT_EQ(raw, nullptr);
        EXPECT_EQ(loud->QueryInterface(ICounter::IID, nullptr), E_POINTER);

        // Move empties the source, copy then reset leaves the count as it was, and detach followed
        // by attach hands over one reference without touching the count; the final alive of 0
        // shows every step stayed balanced.
        ComPtr<IGreeter> moved = std::move(base);
        EXPECT_FALSE(base);
        ComPtr<IGreeter> copied = moved;
        copied.reset();
        IGreeter *detached = moved.detach();
        ComPtr<IGreeter> adopted;
        adopted.attach(detached);
        {
            Variant v(counter); // a variant holds its own reference
            Variant copy = v;
            EXPECT_EQ(copy.AsUnknown(), static_cast<IUnknown *>(counter.get()));
            // Dropping the last ComPtr to ICounter leaves the object alive because both variants
            // still hold it.
            counter.reset();
            EXPECT_EQ(alive, 1);
        }
        EXPECT_EQ(alive, 1);
    }
    // Every ComPtr and Variant has gone out of scope, so the object was destroyed exactly once.
    EXPECT_EQ(alive, 0);
}

TEST(Com, ResultCodes)
{
    EXPECT_TRUE(SUCCEEDED(S_OK));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(E_NOINTERFACE));
    EXPECT_EQ(static_cast<uint32_t>(E_ABORT), 0x80004004u);
    EXPECT_EQ(static_cast<uint32_t>(E_INVALIDARG), 0x80070057u);
    EXPECT_EQ(static_cast<uint32_t>(REGDB_E_CLASSNOTREG), 0x80040154u);
}

// Parsing accepts lowercase hex digits, while GUIDToString writes uppercase with braces.
TEST(Guid, TextRoundTrip)
{
    const QString text = QStringLiteral("{00000000-0000-0000-C000-000000000046}");
    EXPECT_EQ(StringToGUID(text), IID_IUnknown);
    EXPECT_EQ(GUIDToString(IID_IUnknown), text);
    const GUID g = StringToGUID(QStringLiteral("{6a1c3b57-2f0d-4e0a-9c44-1b2d3e4f5a60}"));
    EXPECT_EQ(g, IGreeter::IID);
    EXPECT_EQ(GUIDToString(g), QStringLiteral("{6A1C3B57-2F0D-4E0A-9C44-1B2D3E4F5A60}"));
    EXPECT_EQ(g.Data1, 0x6A1C3B57u);
    // Data4[7] is the last byte of the text form.
    EXPECT_EQ(g.Data4[7], 0x60);
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, GUID{}));
    const GUID fresh = CreateGUID();
    EXPECT_NE(fresh, GUID_NULL);
    EXPECT_EQ(StringToGUID(GUIDToString(fresh)), fresh);
}

TEST(Guid, BadTextRaises)
{
    const char *bad[] = {
            "",
            "00000000-0000-0000-C000-000000000046",
            "{00000000-0000-0000-C000-00000000004}",
            "{00000000-0000-0000-C000-0000000000467}",
            "{00000000-0000-0000-C000+000000000046}",
            "{0000000G-0000-0000-C000-000000000046}",
            "(00000000-0000-0000-C000-000000000046)",
    };
    // Apart from the empty string, each text breaks one rule: no braces, a last group one digit
    // short or long, a wrong separator, a non-hex digit, or other brackets.
    for (const char *text : bad) {
        SCOPED_TRACE(text);
        GUID g = IID_IUnknown;
        EXPECT_FALSE(TryStringToGUID(QString::fromUtf8(text), g));
        // A failed TryStringToGUID leaves its output unchanged.
        EXPECT_EQ(g, IID_IUnknown);
        try {
            StringToGUID(QString::fromUtf8(text));
            ADD_FAILURE();
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message(),
                      QStringLiteral("'%1' is not a valid GUID value")
                              .arg(QString::fromUtf8(text)));
        }
    }
    // Non-ASCII characters in digit places.
    GUID g;
    EXPECT_FALSE(TryStringToGUID(QStringLiteral("{0000000\u0660-0000-0000-C000-000000000046}"), g));
}
