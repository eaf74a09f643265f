// The stop signals reach the program's handler on the GUI thread, from the
// event loop, instead of ending the process; afterwards they are as before.
#include "ui/process/StopRequests.h"

#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

namespace {

class StopSignal : public ::testing::TestWithParam<int>
{};

TEST_P(StopSignal, ReachesTheHandlerFromTheEventLoop)
{
    int stops = 0;
    {
        StopRequests requests([&] { ++stops; }, nullptr);
        ASSERT_TRUE(requests.Active());
        ASSERT_EQ(std::raise(GetParam()), 0);
        EXPECT_EQ(stops, 0) << "nothing runs inside the signal handler";
        ASSERT_TRUE(QTest::qWaitFor([&] { return stops == 1; }));

        // Two signals before the loop runs are one request or two, never lost.
        std::raise(GetParam());
        std::raise(GetParam());
        ASSERT_TRUE(QTest::qWaitFor([&] { return stops >= 2; }));
    }
    struct sigaction now
    {};
    ASSERT_EQ(::sigaction(GetParam(), nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "the former handler is back";
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto &info) { return std::string(sigabbrev_np(info.param)); });

} // namespace
