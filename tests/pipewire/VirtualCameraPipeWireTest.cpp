#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <pipewire/pipewire.h>
#pragma GCC diagnostic pop

#include "VelmoraShared/ExtHeartbeat.h"
#include "com_qelvarn_velmora_cameraext/VelmoraDeviceSource.h"
#include "platform/pipewire/PipeWireCameraSystem.h"
#include "platform/pipewire/PipeWireConnection.h"
#include "platform/pipewire/PipeWireVirtualCameraHost.h"
#include "tests/support/ChildProcess.h"

extern char** environ;

namespace velmora::cameraext {
namespace {

using namespace std::chrono_literals;
using test::waitFor;

constexpr auto kGraphDeadline = 20s;

bool inCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// A client program with our environment (and so our PipeWire session). Killed and reaped when
// it still runs at destruction.
class Client {
public:
    explicit Client(std::vector<std::string> argv) {
        std::vector<char*> raw;
        for (auto& arg : argv) {
            raw.push_back(arg.data());
        }
        raw.push_back(nullptr);
        if (posix_spawnp(&pid_, raw[0], nullptr, nullptr, raw.data(), environ) != 0) {
            pid_ = -1;
        }
    }
    ~Client() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0; }

    // True once it ended; *status is its exit status or 128 + signal.
    bool exited(int* status) {
        if (pid_ <= 0) {
            return true;
        }
        int raw = 0;
        if (::waitpid(pid_, &raw, WNOHANG) != pid_) {
            return false;
        }
        pid_ = -1;
        *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return true;
    }

private:
    pid_t pid_ = -1;
};

// node.name -> node.description of every node in the graph, as a plain registry client sees
// them.
std::map<std::string, std::string> graphNodes() {
    auto connection = platform::PipeWireConnection::open("velmora-tests", nullptr);
    if (!connection) {
        return {};
    }
    struct Listing {
        std::map<std::string, std::string> nodes;
        spa_hook hook{};
        pw_registry_events events{};
    } listing;
    listing.events.version = PW_VERSION_REGISTRY_EVENTS;
    listing.events.global = [](void* data, std::uint32_t, std::uint32_t, const char* type,
                               std::uint32_t, const spa_dict* props) {
        if (type == nullptr || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 || props == nullptr) {
            return;
        }
        const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
        const char* description = spa_dict_lookup(props, PW_KEY_NODE_DESCRIPTION);
        if (name != nullptr) {
            static_cast<Listing*>(data)->nodes[name] = description != nullptr ? description : "";
        }
    };
    pw_registry* registry = nullptr;
    {
        platform::PipeWireConnection::Lock lock(*connection);
        registry = pw_core_get_registry(connection->core(), PW_VERSION_REGISTRY, 0);
        pw_registry_add_listener(registry, &listing.hook, &listing.events, &listing);
    }
    connection->roundTrip(5s);
    platform::PipeWireConnection::Lock lock(*connection);
    spa_hook_remove(&listing.hook);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    return listing.nodes;
}

TEST(VirtualCameraPipeWire, ClientReadsThirtyFramesAndTheDeviceSeesStartAndStop) {
    if (!platform::PipeWireConnection::open("velmora-tests-probe", nullptr)) {
        if (inCi()) {
            FAIL() << "no PipeWire daemon to connect to";
        }
        GTEST_SKIP() << "no PipeWire daemon running";
    }
    if (!onPath("gst-launch-1.0")) {
        if (inCi()) {
            FAIL() << "gst-launch-1.0 is missing";
        }
        GTEST_SKIP() << "gst-launch-1.0 is not installed";
    }

    platform::PipeWireVirtualCameraHost host;  // outlives the published device
    VelmoraDeviceSource::Dependencies dependencies;
    dependencies.producer.cameras =
        std::make_shared<platform::PipeWireCameraSystem>("velmora-tests");
    const auto source = VelmoraDeviceSource::create("Velmora Test", std::move(dependencies));
    std::atomic<int> stopsSeen{0};
    source->setOnStoppedStreaming([&stopsSeen] { ++stopsSeen; });
    ExtHeartbeat::setStreaming(false);
    std::string error;
    ASSERT_TRUE(source->addTo(host, &error)) << error;
    ASSERT_TRUE(waitFor(
        [] {
            const auto nodes = graphNodes();
            const auto node = nodes.find(kDeviceUniqueID);
            return node != nodes.end() && node->second == "Velmora Test";
        },
        kGraphDeadline))
        << "the virtual camera never showed up in the graph under its ID and name";

    Client gst({"gst-launch-1.0", "-q", "pipewiresrc",
                std::string("target-object=") + kDeviceUniqueID, "num-buffers=30", "!",
                "video/x-raw,format=BGRA,width=1280,height=720", "!", "fakesink"});
    ASSERT_TRUE(gst.started());
    bool sawStreaming = false;
    int status = -1;
    ASSERT_TRUE(waitFor(
        [&] {
            if (ExtHeartbeat::isStreaming() && source->streamingCounter() == 1) {
                sawStreaming = true;
            }
            return gst.exited(&status);
        },
        60s))
        << "gst-launch-1.0 hangs";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(sawStreaming) << "the device source never saw the stream start";

    EXPECT_TRUE(waitFor([&] { return stopsSeen.load() == 1; }, kGraphDeadline))
        << "the device source never saw the stream stop";
    EXPECT_EQ(source->streamingCounter(), 0u);
    EXPECT_FALSE(ExtHeartbeat::isStreaming());

    source->frameProducer().stop();
    source->removeFromHost();
    EXPECT_TRUE(waitFor([] { return graphNodes().count(kDeviceUniqueID) == 0; }, kGraphDeadline));
}

}  // namespace
}  // namespace velmora::cameraext
