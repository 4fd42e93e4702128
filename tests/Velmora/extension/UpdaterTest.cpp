/*
 * Drives Updater against a local FeedServer and a MainQueue on a VirtualClock, so scheduled checks
 * and timeouts move only when a test advances the clock and runs due tasks. Each test builds an
 * Updater through makeUpdater, lets it work with settle, and reads its state, message, available
 * version and download page. EndlessFeed is a raw-socket HTTP server on its own thread that
 * streams a body without end, to measure how much the updater takes in while the main thread is
 * blocked. The tests cover build comparison, rejected feeds, failure reasons, the off and insecure
 * cases, the check schedule and the timeout.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// Shorthand for FeedServer::feed with the default https download page, which the tests that expect
// an offer compare against.
QByteArray feed(const std::string& build, const std::string& url = "https://velmora.example/get") {
    return FeedServer::feed(build, url);
}

class UpdaterTest : public testing::Test {
protected:
    // Every test talks to this server; if it is not listening, each check would fail for a reason
    // unrelated to the case.
    void SetUp() override { ASSERT_TRUE(server_.listening()); }

    // Builds an Updater on the test's main queue; currentBuild defaults to "30", the build the
    // served feeds are compared with.
    std::unique_ptr<Updater> makeUpdater(const QString& feedUrl,
                                         const QString& currentBuild = "30") {
        Updater::Options options;
        options.feedUrl = feedUrl;
        options.currentBuild = currentBuild;
        return std::make_unique<Updater>(mainQueue_, options);
    }

    // Runs the checks due now and waits for the one under way to end.
    static void settle(MainQueue& queue, Updater& updater) {
        // runDue starts whatever is due on the virtual clock, such as the first check; qWaitFor
        // then processes Qt events for up to 10 s, which lets the network reply be delivered.
        queue.runDue();
        EXPECT_TRUE(QTest::qWaitFor([&] { return updater.state() != State::Checking; }, 10000))
            << "the check never ended";
    }

    // Shared with mainQueue_, so advancing it is the only way time passes for the updater's
    // timers; it is declared first so it exists when mainQueue_ is built from it.
    std::shared_ptr<platform::VirtualClock> clock_ = std::make_shared<platform::VirtualClock>();
    MainQueue mainQueue_{clock_};
    FeedServer server_;
};

// Each case serves a feed with the given build and checks whether the updater offers its download
// page over the current build.
TEST_F(UpdaterTest, ANewerBuildOffersItsDownloadPage) {
    struct Case {
        const char* feedBuild;
        const char* currentBuild;
        bool newer;
    };
    // The cases expect builds to compare part by part as numbers, not as text: "10" beats "9",
    // "1.10" beats "1.9", and an equal build is not newer.
    for (const Case& c :
         {Case{"31", "30", true}, Case{"10", "9", true}, Case{"1.10", "1.9", true},
          Case{"30", "30", false}, Case{"29", "30", false}, Case{"9", "10", false}}) {
        SCOPED_TRACE(std::string(c.feedBuild) + " over " + c.currentBuild);
        server_.body = feed(c.feedBuild);
        auto updater = makeUpdater(server_.url(), c.currentBuild);
        // Counts downloadPageChanged emissions: exactly one when an offer is made, none when the
        // feed is not newer.
        QSignalSpy pageChanged(updater.get(), &Updater::downloadPageChanged);
        settle(mainQueue_, *updater);
        if (c.newer) {
            EXPECT_EQ(updater->state(), State::UpdateAvailable) << updater->message().toStdString();
            // The tests expect version 1.2.0 from feed() whatever build it carries, so the offered
            // version and its message are fixed.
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
    // Every case must end in the same generic message: text that is not JSON, a wrong shape or
    // type, a build with characters other than digits and dots, an empty version, a download page
    // that is not https, and a valid feed preceded by 70 KiB of spaces.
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
        EXPECT_EQ(updater->message(), "the update feed could not be read.");
        EXPECT_TRUE(updater->availableVersion().isEmpty());
        EXPECT_TRUE(updater->downloadPage().isEmpty());
    }
}

// The failure's line says what went wrong, and says it once.
TEST_F(UpdaterTest, AFailedCheckTellsWhyInOneLine) {
    // Takes a free loopback port and then closes it, so nothing listens there any more when the
    // redirect points at it.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QByteArray unreachable =
        QByteArrayLiteral("http://127.0.0.1:") + QByteArray::number(closed.serverPort()) + "/f";
    closed.close();
    struct Case {
        int status;
        QByteArray location;  // "self": the feed's own address
        const char* reason;
    };
    for (const Case& c :
         {Case{503, "", "the server answered 503."}, Case{404, "", "the server answered 404."},
          Case{302, "self", "the server redirects too often."},
          Case{302, unreachable, "the server could not be reached."}}) {
        SCOPED_TRACE(c.reason);
        server_.status = c.status;
        // "self" points the redirect back at the feed itself, a chain that never ends; any other
        // location is used as given, empty for the plain status codes.
        server_.location = c.location == "self" ? server_.url().toUtf8() : c.location;
        server_.body = feed("31");
        auto updater = makeUpdater(server_.url());
        settle(mainQueue_, *updater);
        EXPECT_EQ(updater->state(), State::Failed);
        EXPECT_EQ(updater->message(), c.reason);
        // outcome() is the fixed prefix joined with message(), the same line outcomeText gives for
        // a failure with a reason.
        EXPECT_EQ(updater->outcome(), QStringLiteral("Couldn't check for updates: ") + c.reason);
        EXPECT_TRUE(updater->availableVersion().isEmpty());
    }
}

// A feed that never ends, served from a thread of its own so that it goes on writing while the
// test's main thread is busy, as a slow main thread is in the program. It writes at most kCap
// bytes and ends when the client closes, stops reading (nothing can be written for a while), or
// it has written them all.
class EndlessFeed {
public:
    // 64 MiB: the feed stops there, so a client that reads without limit ends the test as Capped
    // instead of running on.
    static constexpr std::size_t kCap = std::size_t{64} << 20;
    // Running until serve returns; Capped means all kCap bytes went out, Stalled that the socket
    // stayed full for 500 ms, Closed that send failed, and Failed that no request came in time or
    // the feed was stopped.
    enum class End { Running, Capped, Stalled, Closed, Failed };

    // Binds port 0 on loopback so the system picks a free port, read back with getsockname; on any
    // socket error port_ stays 0 and no thread starts, so waitForEnd later returns Running after
    // its 60 s.
    explicit EndlessFeed(bool declaresLength) : declaresLength_(declaresLength) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        // The thread records serve's result through finish, under the mutex, which wakes
        // waitForEnd.
        thread_ = std::thread([this] { finish(serve()); });
    }

    // stop_ makes every waitFor loop give up within about 50 ms, so the join never waits out the
    // 20 s or 500 ms limits.
    ~EndlessFeed() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(listener_);
    }

    [[nodiscard]] QString url() const {
        return QStringLiteral("http://127.0.0.1:%1/feed.json").arg(port_);
    }
    // Both are atomics written by the serving thread, so the test thread may read them while it
    // runs.
    [[nodiscard]] bool requested() const { return requested_; }
    [[nodiscard]] std::size_t written() const { return written_; }

    // Blocks the calling thread until the feed ends.
    End waitForEnd() {
        std::unique_lock lock(mutex_);
        // Gives up after 60 s and returns Running if the feed never ended, which the test then
        // reports.
        ended_.wait_for(lock, std::chrono::seconds(60), [this] { return end_ != End::Running; });
        return end_;
    }

private:
    // Waits for events on fd, in short steps so that the destructor is never held up.
    bool waitFor(int fd, short events, std::chrono::milliseconds limit) {
        // Polls 50 ms at a time and counts the limit down by that step, so a 20 s wait is about
        // 400 polls; a poll timeout or error just goes on to the next step.
        for (auto left = limit; left > 0ms && !stop_; left -= 50ms) {
            pollfd wait{.fd = fd, .events = events, .revents = 0};
            if (::poll(&wait, 1, 50) > 0) {
                return true;
            }
        }
        return false;
    }

    End serve() {
        if (!waitFor(listener_, POLLIN, 20s)) {
            return End::Failed;
        }
        // The peer is non-blocking, so a send after a ready poll can still return EAGAIN, which
        // talk retries.
        const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        const End end = talk(peer);
        ::close(peer);
        return end;
    }

    End talk(int peer) {
        std::string request;
        // Reads until the blank line that ends the request headers; a closed connection, a read
        // error or 20 s without data ends the feed as Failed.
        while (request.find("\r\n\r\n") == std::string::npos) {
            char chunk[512];
            const ssize_t got =
                waitFor(peer, POLLIN, 20s) ? ::recv(peer, chunk, sizeof chunk, 0) : -1;
            if (got <= 0) {
                return End::Failed;
            }
            request.append(chunk, std::size_t(got));
        }
        requested_ = true;
        std::string data = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        // With a declared 1 GiB the client expects far more than kCap; without a length the body
        // ends only when the connection closes. Either way nothing but the client's own limit can
        // stop it.
        data += declaresLength_ ? "Content-Length: 1073741824\r\n" : "Connection: close\r\n";
        data += "\r\n";
        const std::string body(64 * 1024, ' ');
        std::size_t offset = 0;
        // The headers go out first; each time the current buffer is fully sent it is replaced by
        // another 64 KiB of spaces, until kCap bytes in all are written.
        while (written_ < kCap) {
            if (offset == data.size()) {
                data = body;
                offset = 0;
            }
            // A client that stops reading lets the socket buffers fill; 500 ms without room counts
            // as Stalled, unless the destructor is stopping the feed.
            if (!waitFor(peer, POLLOUT, 500ms)) {
                return stop_ ? End::Failed : End::Stalled;
            }
            const ssize_t sent =
                ::send(peer, data.data() + offset, data.size() - offset, MSG_NOSIGNAL);
            if (sent < 0 && errno == EAGAIN) {
                continue;
            }
            // Any other send error, such as the client having closed (MSG_NOSIGNAL turns a broken
            // pipe into an error instead of a signal), or a zero-byte send ends the feed as
            // Closed.
            if (sent <= 0) {
                return End::Closed;
            }
            offset += std::size_t(sent);
            written_ += std::size_t(sent);
        }
        return End::Capped;
    }

    void finish(End end) {
        const std::lock_guard lock(mutex_);
        end_ = end;
        ended_.notify_all();
    }

    const bool declaresLength_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_ = false;
    std::atomic<bool> requested_ = false;
    std::atomic<std::size_t> written_ = 0;
    std::mutex mutex_;
    std::condition_variable ended_;
    End end_ = End::Running;
    std::thread thread_;
};

// Qt reads the reply in a thread of its own: a feed that never ends must not fill the memory
// while the main thread is busy, whether it declares a length or not.
TEST_F(UpdaterTest, AnEndlessFeedIsReadNoFurtherThanTheLimit) {
    // Both ways of serving must be cut short: a declared length of 1 GiB and a body that ends only
    // at close.
    for (const bool declaresLength : {false, true}) {
        SCOPED_TRACE(declaresLength ? "declares 1 GiB" : "declares no length");
        EndlessFeed endless(declaresLength);
        auto updater = makeUpdater(endless.url());
        // Starts the first check; after the request arrives, the main thread blocks in waitForEnd
        // and processes no events, so any limit must act where the reply is read off the network.
        mainQueue_.runDue();
        ASSERT_TRUE(QTest::qWaitFor([&] { return endless.requested(); }, 10000));
        // The main thread is busy now: it takes nothing from the reply until the feed ends.
        const EndlessFeed::End end = endless.waitForEnd();
        // Capped would mean all 64 MiB were taken in while the main thread was blocked; the next
        // checks also require that the feed ended and that under 32 MiB were written.
        EXPECT_NE(end, EndlessFeed::End::Capped) << endless.written() << " bytes taken";
        EXPECT_NE(end, EndlessFeed::End::Running);
        EXPECT_LT(endless.written(), EndlessFeed::kCap / 2);
        // Only after the feed has ended does the main thread process events again, letting the
        // updater see the cut-off reply.
        settle(mainQueue_, *updater);
        EXPECT_EQ(updater->state(), State::Failed);
        EXPECT_EQ(updater->message(), "the update feed could not be read.");
    }
}

// An empty feed URL gives Off from construction; neither a user's check nor two days on the clock
// changes the state or its message.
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
    // Unlike an empty address, an http one gives Failed with a reason rather than Off.
    EXPECT_EQ(insecure->state(), State::Failed);
    EXPECT_EQ(insecure->message(), "the update feed is not a secure (https) address.");
    EXPECT_EQ(server_.requests, 0);
}

// Traces the schedule on the virtual clock: Idle until the first runDue, a check at start, none at
// 23 h, another at 24 h, and one on the user's request.
TEST_F(UpdaterTest, ChecksAtStartDailyAndOnRequestOnTheClock) {
    server_.body = feed("29");
    auto updater = makeUpdater(server_.url());
    EXPECT_EQ(updater->state(), State::Idle);
    settle(mainQueue_, *updater);
    EXPECT_EQ(server_.requests, 1);
    EXPECT_EQ(updater->state(), State::UpToDate);

    // At 23 h no check is due yet, so the request count stays at 1.
    clock_->advance(23h);
    mainQueue_.runDue();
    EXPECT_EQ(server_.requests, 1);
    server_.body = feed("31");
    // The 24th hour makes the daily check due, and the new feed's build 31 beats the current 30.
    clock_->advance(1h);
    settle(mainQueue_, *updater);
    EXPECT_EQ(server_.requests, 2);
    EXPECT_EQ(updater->state(), State::UpdateAvailable);

    // A user's check; a second one while it runs is not sent twice.
    server_.body = feed("32");
    updater->checkForUpdates();
    // The second call comes while the first check is still Checking, so only one more request
    // reaches the server.
    updater->checkForUpdates();
    settle(mainQueue_, *updater);
    EXPECT_EQ(server_.requests, 3);
}

TEST_F(UpdaterTest, AServerThatDoesNotAnswerTimesOutOnTheClock) {
    // hang keeps the server from replying, so only the updater's own timer on the virtual clock
    // can end the check.
    server_.hang = true;
    auto updater = makeUpdater(server_.url());
    mainQueue_.runDue();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.requests == 1; }, 10000));
    EXPECT_EQ(updater->state(), State::Checking);
    // 29 s on the virtual clock leaves the check running; one more second reaches 30 s and it
    // fails with the no-answer message.
    clock_->advance(29s);
    mainQueue_.runDue();
    // Lets any event queued by the due tasks be handled before the state is read, so a premature
    // timeout would show here.
    QCoreApplication::processEvents();
    EXPECT_EQ(updater->state(), State::Checking);
    clock_->advance(1s);
    settle(mainQueue_, *updater);
    EXPECT_EQ(updater->state(), State::Failed);
    EXPECT_EQ(updater->message(), "the server did not answer.");
}

}  // namespace
}  // namespace velmora
