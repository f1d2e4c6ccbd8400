#include "updater/server/NServerHandlers.h"
#include "updater/server/ServerServices.h"

#include <gtest/gtest.h>

namespace {

// The server access of a test executable starts as the updater's does, with the standard error
// handlers registered; the services a test installs are reset when it ends.
class ServerTestEnvironment : public testing::EmptyTestEventListener
{
public:
    void OnTestProgramStart(const testing::UnitTest &) override
    {
        InstallStandardServerErrorHandlers();
    }
    void OnTestEnd(const testing::TestInfo &) override { ServerServices::Reset(); }
};

// The listener list owns and frees it.
const bool Registered = (testing::UnitTest::GetInstance()->listeners().Append(
                                 new ServerTestEnvironment),
                         true);

} // namespace
