/*
 * Tests the library list: qorLoadLibrary records each load, and qorUnloadLibraries releases every
 * recorded reference. Loaded asks the dynamic loader whether the fixture library is still mapped
 * without adding a reference of its own, so the test can see that unloading dropped both loads.
 */
#include "basalt/utils/LibList.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

const QString Fixture = QStringLiteral(LIBLIST_FIXTURE);

// Whether the system still has the library loaded, asked without loading it.
bool Loaded()
{
    // RTLD_NOLOAD returns a handle only for a library already loaded; that handle counts as a
    // reference, so it is closed at once.
    void *handle = dlopen(LIBLIST_FIXTURE, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

} // namespace

TEST(LibList, LoadsRecordsAndUnloadsEveryReference)
{
    ASSERT_FALSE(Loaded());
    HMODULE first = qorLoadLibrary(Fixture);
    ASSERT_NE(first, nullptr);
    auto *value = reinterpret_cast<int (*)()>(GetProcAddress(first, "qor_liblist_fixture_value"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value(), 42);
    EXPECT_EQ(qorLoadLibrary(Fixture), first) << "a second load is a second reference";

    EXPECT_EQ(qorLoadLibrary(Fixture + ".missing"), nullptr);
    // An empty path fails an assertion instead of returning null.
    EXPECT_EQ(MessageOf([] { qorLoadLibrary(QString()); }), "EAssertionFailed: Assertion failure");

    qorUnloadLibraries();
    EXPECT_FALSE(Loaded()) << "both references released";
    qorUnloadLibraries(); // nothing left: nothing happens

    ASSERT_NE(qorLoadLibrary(Fixture), nullptr);
    qorUnloadLibraries();
    EXPECT_FALSE(Loaded());
}
