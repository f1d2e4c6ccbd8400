#include "updater/UpdaterServices.h"

#include <gtest/gtest.h>

namespace {

// The services a test of the update engines installs are reset when it ends.
class UpdaterTestEnvironment : public testing::EmptyTestEventListener
{
public:
    void OnTestEnd(const testing::TestInfo &) override { UpdaterServices::Reset(); }
};

// The listener list owns and frees it.
const bool Registered = (testing::UnitTest::GetInstance()->listeners().Append(
                                 new UpdaterTestEnvironment),
                         true);

} // namespace
