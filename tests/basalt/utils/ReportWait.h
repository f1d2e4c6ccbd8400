#pragma once

#include "basalt/utils/KsExcelRep.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

// Waits (at most 20 s) until the component's report run has ended, answering meanwhile the
// message box a failed run shows on the main thread.
inline void WaitForReport(const TKsExcelRep &rep)
{
    const QDeadlineTimer deadline(20000);
    while (rep.ReportIsRun() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    ASSERT_FALSE(rep.ReportIsRun());
    QCoreApplication::processEvents();
}
