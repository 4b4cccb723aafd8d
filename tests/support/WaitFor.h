// Waiting on the event loop in GoogleTest tests. QTest's QTRY_* macros report to QTest's own
// log, which GoogleTest never reads, so a failed QTRY_* would pass silently; these record a
// GoogleTest failure instead.
#pragma once

#include <QTest>
#include <gtest/gtest.h>

// Runs the event loop until cond holds or timeoutMs has passed; a non-fatal failure if not.
#define EXPECT_EVENTUALLY(cond, timeoutMs) \
    EXPECT_TRUE(QTest::qWaitFor([&]() -> bool { return static_cast<bool>(cond); }, (timeoutMs))) \
        << "did not become true in time: " #cond

// The same, ending the test on failure (only in functions returning void).
#define ASSERT_EVENTUALLY(cond, timeoutMs) \
    ASSERT_TRUE(QTest::qWaitFor([&]() -> bool { return static_cast<bool>(cond); }, (timeoutMs))) \
        << "did not become true in time: " #cond
