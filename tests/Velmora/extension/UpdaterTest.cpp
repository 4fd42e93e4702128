#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Velmora/extension/Updater.h"
#include "Velmora/runtime/MainQueue.h"
#include "tests/Velmora/support/FeedServer.h"
#include "tests/support/VirtualClock.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using State = Updater::State;

using test::FeedServer;

QByteArray feed(const std::string& build, const std::string& url = "https://velmora.example/get") {
    return FeedServer::feed(build, url);
}

class UpdaterTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.listening()); }

    std::unique_ptr<Updater> makeUpdater(const QString& feedUrl,
                                         const QString& currentBuild = "30") {
        Updater::Options options;
        options.feedUrl = feedUrl;
        options.currentBuild = currentBuild;
        return std::make_unique<Updater>(mainQueue_, options);
    }

    // Runs the checks due now and waits for the one under way to end.
    static void settle(MainQueue& queue, Updater& updater) {
        queue.runDue();
        EXPECT_TRUE(QTest::qWaitFor([&] { return updater.state() != State::Checking; }, 10000))
            << "the check never ended";
    }

    std::shared_ptr<platform::VirtualClock> clock_ = std::make_shared<platform::VirtualClock>();
    MainQueue mainQueue_{clock_};
    FeedServer server_;
};

TEST_F(UpdaterTest, ANewerBuildOffersItsDownloadPage) {
    struct Case {
        const char* feedBuild;
        const char* currentBuild;
        bool newer;
    };
    for (const Case& c :
         {Case{"31", "30", true}, Case{"10", "9", true}, Case{"1.10", "1.9", true},
          Case{"30", "30", false}, Case{"29", "30", false}, Case{"9", "10", false}}) {
        SCOPED_TRACE(std::string(c.feedBuild) + " over " + c.currentBuild);
        server_.body = feed(c.feedBuild);
        auto updater = makeUpdater(server_.url(), c.currentBuild);
        QSignalSpy pageChanged(updater.get(), &Updater::downloadPageChanged);
        settle(mainQueue_, *updater);
        if (c.newer) {
            EXPECT_EQ(updater->state(), State::UpdateAvailable) << updater->message().toStdString();
            EXPECT_EQ(updater->availableVersion(), "1.2.0");
            EXPECT_EQ(updater->downloadPage(), QUrl("https://velmora.example/get"));
            EXPECT_EQ(updater->message(), "Velmora 1.2.0 is available.");
            EXPECT_EQ(pageChanged.count(), 1);
        } else {
            EXPECT_EQ(updater->state(), State::UpToDate);
            EXPECT_TRUE(updater->availableVersion().isEmpty());
            EXPECT_TRUE(updater->downloadPage().isEmpty());
            EXPECT_EQ(pageChanged.count(), 0);
        }
    }
}

TEST_F(UpdaterTest, MalformedOrUnsafeFeedsOfferNothing) {
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"not JSON", "version 1.2.0"},
        {"not an object", R"(["1.2.0", "31"])"},
        {"no url", R"({"version": "1.2.0", "build": "31"})"},
        {"a number for the build",
         R"({"version": "1.2.0", "build": 31, "url": "https://a.example/"})"},
        {"a build that is not digits and dots", feed("31; rm -rf ~")},
        {"an empty version", R"({"version": "", "build": "31", "url": "https://a.example/"})"},
        {"a plain http page", feed("31", "http://velmora.example/get")},
        {"a script address", feed("31", "javascript:alert(1)")},
        {"a file address", feed("31", "file:///etc/passwd")},
        {"too large", QByteArray(70 * 1024, ' ') + feed("31")},
    };
    for (const auto& [what, body] : cases) {
        SCOPED_TRACE(what);
        server_.body = body;
        auto updater = makeUpdater(server_.url());
        settle(mainQueue_, *updater);
        EXPECT_EQ(updater->state(), State::Failed);
        EXPECT_EQ(updater->message(), "The update feed could not be read.");
        EXPECT_TRUE(updater->availableVersion().isEmpty());
        EXPECT_TRUE(updater->downloadPage().isEmpty());
    }

    server_.status = 404;
    server_.body = feed("31");
    auto updater = makeUpdater(server_.url());
    settle(mainQueue_, *updater);
    EXPECT_EQ(updater->state(), State::Failed);
    EXPECT_EQ(updater->message(), "Could not check for updates: the server answered 404.");
    EXPECT_TRUE(updater->availableVersion().isEmpty());
}

TEST_F(UpdaterTest, WithoutAFeedUpdatesAreOffAndACheckSaysSo) {
    auto updater = makeUpdater("");
    EXPECT_EQ(updater->state(), State::Off);
    EXPECT_EQ(updater->message(), "Updates are off: this build has no update feed.");
    updater->checkForUpdates();
    clock_->advance(48h);
    mainQueue_.runDue();
    EXPECT_EQ(updater->state(), State::Off);
    EXPECT_EQ(updater->message(), "Updates are off: this build has no update feed.");

    // An insecure feed address is never asked.
    auto insecure = makeUpdater("http://velmora.example/feed.json");
    mainQueue_.runDue();
    EXPECT_EQ(insecure->state(), State::Failed);
    EXPECT_EQ(insecure->message(), "The update feed is not a secure (https) address.");
    EXPECT_EQ(server_.requests, 0);
}

TEST_F(UpdaterTest, ChecksAtStartDailyAndOnRequestOnTheClock) {
    server_.body = feed("29");
    auto updater = makeUpdater(server_.url());
    EXPECT_EQ(updater->state(), State::Idle);
    settle(mainQueue_, *updater);
    EXPECT_EQ(server_.requests, 1);
    EXPECT_EQ(updater->state(), State::UpToDate);

    clock_->advance(23h);
    mainQueue_.runDue();
    EXPECT_EQ(server_.requests, 1);
    server_.body = feed("31");
    clock_->advance(1h);
    settle(mainQueue_, *updater);
    EXPECT_EQ(server_.requests, 2);
    EXPECT_EQ(updater->state(), State::UpdateAvailable);

    // A user's check; a second one while it runs is not sent twice.
    server_.body = feed("32");
    updater->checkForUpdates();
    updater->checkForUpdates();
    settle(mainQueue_, *updater);
    EXPECT_EQ(server_.requests, 3);
}

TEST_F(UpdaterTest, AServerThatDoesNotAnswerTimesOutOnTheClock) {
    server_.hang = true;
    auto updater = makeUpdater(server_.url());
    mainQueue_.runDue();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.requests == 1; }, 10000));
    EXPECT_EQ(updater->state(), State::Checking);
    clock_->advance(29s);
    mainQueue_.runDue();
    QCoreApplication::processEvents();
    EXPECT_EQ(updater->state(), State::Checking);
    clock_->advance(1s);
    settle(mainQueue_, *updater);
    EXPECT_EQ(updater->state(), State::Failed);
    EXPECT_EQ(updater->message(), "Could not check for updates: the server did not answer.");
}

}  // namespace
}  // namespace velmora
