#pragma once

#include <QString>

#include <functional>

// What the update engines and the file transaction take from the program around them, in one
// place: the updater installs it once at start-up, a test installs its own and the test fixture
// resets it after each test. An empty member stands for the product's own behaviour. Main thread.
struct UpdaterServices
{
    // Where the engines and the transaction log, one line each (the updater's boot log); empty:
    // nothing is logged.
    std::function<void(const QString &ALine)> Log;
    // The wait after failed rename attempt n (1..3) of MoveToDeleted; empty: n * 500 ms and then
    // the pending window messages.
    std::function<void(int AAttempt)> RetryWait;
    // Whether the engines show a progress window while they apply an update; the start-up turns it
    // on for interactive and unattended runs with a desktop.
    bool ShowProgressWindows = false;

    static const UpdaterServices &Current();
    static void Install(UpdaterServices AServices);
    // Back to the product's behaviour.
    static void Reset();
};
