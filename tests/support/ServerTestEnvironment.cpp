#include "updater/server/NServerHandlers.h"

#include <gtest/gtest.h>

namespace {

// The server access of a test executable starts as the updater's does: with the standard error
// handlers registered.
class ServerTestEnvironment : public testing::Environment
{
public:
    void SetUp() override { InstallStandardServerErrorHandlers(); }
};

const testing::Environment *const Registered = testing::AddGlobalTestEnvironment(
        new ServerTestEnvironment);

} // namespace
