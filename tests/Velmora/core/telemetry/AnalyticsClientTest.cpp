/*
 * Drives AnalyticsClient against a local TelemetryCollector on a virtual clock. Events queue and
 * leave in one post once the queue fills or the flush interval ends. After a 5xx answer or an
 * unanswered post they stay queued for the next flush, and after a 400 or 200 they are removed.
 * Opting out throws everything away and is read back by later instances. Time moves only through
 * advance(), while replies arrive through the Qt event loop that settled() spins.
 */
#include "Velmora/core/telemetry/AnalyticsClient.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

#include "Velmora/runtime/MainQueue.h"
#include "platform/Defaults.h"
#include "tests/Velmora/support/TelemetryCollector.h"
#include "tests/support/VirtualClock.h"

namespace velmora {
namespace {

using Names = std::vector<std::string>;

class AnalyticsClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(collector.listening());
        // Before each test the client is pointed at the collector's /batch path, with the fixed
        // key and version string given here.
        client.setup({"key", QUrl(QString::fromStdString(collector.url("/batch"))), false, false},
                     "1.0+1");
    }

    // Moving the clock fires nothing by itself. runDue() then runs the main-queue work now due,
    // such as the flush timer.
    void advance(platform::Nanos by) {
        clock->advance(by);
        mainQueue.runDue();
    }

    // Waits until no post is in flight any more.
    bool settled() {
        // Replies are delivered on the event loop, which qWaitFor spins for up to 10 s.
        return QTest::qWaitFor([&] { return client.postsInFlight() == 0; }, 10000);
    }

    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    MainQueue mainQueue{clock};
    test::TelemetryCollector collector;
    // The opt-out is kept in the defaults for this identifier. The opt-out test reopens the same
    // defaults to stand in for a later launch.
    AnalyticsClient client{mainQueue, platform::Defaults::open("com.qelvarn.velmora")};
};

// Of kFlushAt + 1 events, the first kFlushAt leave at once in a single post. The last one waits a
// full kFlushInterval before it is sent.
TEST_F(AnalyticsClientTest, AFullBatchLeavesAtOnceTheRestWhenTheIntervalEnds) {
    for (std::size_t i = 0; i < AnalyticsClient::kFlushAt + 1; ++i) {
        client.capture(QString("event_%1").arg(i));
    }
    ASSERT_TRUE(collector.waitFor("/batch", 1));
    ASSERT_TRUE(settled());
    EXPECT_EQ(collector.to("/batch").front().json().value("batch").toArray().size(),
              static_cast<qsizetype>(AnalyticsClient::kFlushAt));
    EXPECT_EQ(client.queuedCount(), 1U);

    advance(AnalyticsClient::kFlushInterval - std::chrono::milliseconds(1));
    EXPECT_EQ(client.postsInFlight(), 0U) << "the interval counts from the first queued event";
    advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(collector.waitFor("/batch", 2));
    EXPECT_EQ(collector.eventNames("/batch").back(), "event_20");
}

// After a 503 or 500 the event stays queued, so the next flush sends it again ahead of the new
// one. A 400 or 200 removes it. The client is shared across cases while the collector's log is
// cleared, so each case must end with an empty queue.
TEST_F(AnalyticsClientTest, FailedPostsWaitForTheNextFlushRefusedOnesAreDropped) {
    struct Case {
        int status;
        bool retried;
    };
    for (const Case c : {Case{503, true}, Case{500, true}, Case{400, false}, Case{200, false}}) {
        collector.requests.clear();
        collector.status = c.status;
        client.capture("first");
        client.flush();
        ASSERT_TRUE(collector.waitFor("/batch", 1));
        ASSERT_TRUE(settled());
        EXPECT_EQ(client.queuedCount(), c.retried ? 1U : 0U) << c.status;

        collector.status = 200;
        client.capture("second");
        advance(AnalyticsClient::kFlushInterval);
        ASSERT_TRUE(collector.waitFor("/batch", 2));
        ASSERT_TRUE(settled());
        EXPECT_EQ(collector.eventNames("/batch"),
                  c.retried ? (Names{"first", "first", "second"}) : (Names{"first", "second"}))
            << c.status;
    }
}

// The collector never answers /batch, so only kRequestTimeout on the virtual clock ends the post,
// and one millisecond earlier it is still in flight. The abandoned event goes back to the queue
// and the next interval sends it again, so the collector logs it twice.
TEST_F(AnalyticsClientTest, AnUnansweredPostIsAbandonedOnTheClockAndSentAgain) {
    collector.silentPath = "/batch";
    client.capture("slow");
    client.flush();
    ASSERT_TRUE(collector.waitFor("/batch", 1));
    advance(AnalyticsClient::kRequestTimeout - std::chrono::milliseconds(1));
    EXPECT_EQ(client.postsInFlight(), 1U);
    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(client.postsInFlight(), 0U);
    EXPECT_EQ(client.queuedCount(), 1U);

    collector.silentPath.clear();
    advance(AnalyticsClient::kFlushInterval);
    ASSERT_TRUE(collector.waitFor("/batch", 2));
    EXPECT_EQ(collector.eventNames("/batch"), (Names{"slow", "slow"}));
}

// optOut drops both the queued event and the unanswered post at once and ignores later captures. A
// new client on the same defaults starts opted out until optIn, and a third client reads that
// back.
TEST_F(AnalyticsClientTest, OptingOutDropsQueuedAndInFlightEventsAndIsRemembered) {
    collector.silentPath = "/batch";
    client.capture("in_flight");
    client.flush();
    ASSERT_TRUE(collector.waitFor("/batch", 1));
    client.capture("queued");
    client.optOut();
    EXPECT_EQ(client.postsInFlight(), 0U);
    EXPECT_EQ(client.queuedCount(), 0U);
    client.capture("after_opt_out");
    EXPECT_EQ(client.queuedCount(), 0U);

    AnalyticsClient nextLaunch(mainQueue, platform::Defaults::open("com.qelvarn.velmora"));
    EXPECT_TRUE(nextLaunch.isOptedOut());
    nextLaunch.optIn();
    EXPECT_FALSE(
        AnalyticsClient(mainQueue, platform::Defaults::open("com.qelvarn.velmora")).isOptedOut());
}

}  // namespace
}  // namespace velmora
