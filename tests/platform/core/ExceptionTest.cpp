/*
 * Checks the exception classes: ClassName reports the dynamic type even when caught through the
 * base, EAbort and Assert carry fixed texts, and SetMessage changes what() as well as Message().
 */
#include "platform/core/Exception.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

TEST(Exception, ClassNamesFollowTheDynamicType)
{
    try {
        throw EFOpenError(QStringLiteral("Cannot open file"));
    } catch (const Exception &e) {
        EXPECT_STREQ(e.ClassName(), "EFOpenError");
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot open file"));
        // EFOpenError derives from EStreamError, so handlers for stream errors also catch
        // file-open failures.
        EXPECT_NE(dynamic_cast<const EStreamError *>(&e), nullptr);
    }
}

TEST(Exception, SilentAbortAndAssertionTexts)
{
    EXPECT_EQ(EAbort().Message(), QStringLiteral("Operation aborted"));
    EXPECT_NO_THROW(Assert(true));
    try {
        Assert(false);
        FAIL() << "Assert(false) returned";
    } catch (const EAssertionFailed &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Assertion failure"));
    }
}

TEST(Exception, ReplacedMessageReachesWhat)
{
    Exception e(QStringLiteral("old"));
    e.SetMessage(QStringLiteral("новый"));
    // what() must return the replaced message as bytes equal to this UTF-8 literal, non-ASCII
    // letters included.
    EXPECT_STREQ(e.what(), "новый");
}
