#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Velmora/extension/ExtensionInstaller.h"
#include "Velmora/runtime/MainQueue.h"
#include "VelmoraShared/ExtHeartbeat.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/SerialQueue.h"
#include "tests/Velmora/support/FakeSystemExtensionService.h"
#include "tests/Velmora/support/RecordingTelemetry.h"
#include "tests/support/VirtualClock.h"

namespace velmora {

inline void PrintTo(const ExtensionInstaller::Status& s, std::ostream* os) {
    *os << s.label();
}

namespace test {

// Captures the log lines of one category written to stderr from creation until lines() is asked.
class LogCapture {
public:
    explicit LogCapture(std::string category)
        : prefix_("com.qelvarn.velmora [" + std::move(category) + "] ") {
        testing::internal::CaptureStderr();
    }
    ~LogCapture() { (void)testing::internal::GetCapturedStderr(); }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines of the category since the last call, without the prefix ("info: ...").
    std::vector<std::string> lines() {
        std::istringstream in(testing::internal::GetCapturedStderr());
        testing::internal::CaptureStderr();
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with(prefix_)) {
                out.push_back(line.substr(prefix_.size()));
            }
        }
        return out;
    }

private:
    std::string prefix_;
};

inline SystemExtensionProperties copyOf(std::string build, bool enabled, bool awaiting = false,
                                        bool uninstalling = false) {
    SystemExtensionProperties p;
    p.bundleIdentifier = ExtensionInstaller::kExtensionIdentifier;
    p.bundleVersion = std::move(build);
    p.isEnabled = enabled;
    p.isAwaitingUserApproval = awaiting;
    p.isUninstalling = uninstalling;
    return p;
}

// The installer's world on virtual time: a main queue and a background queue on one clock, a
// scripted service, a recording telemetry gate, a program bundle installed below
// $HOME/Applications with a daemon of build "42", a heartbeat suite and a camera that shows up
// when `published` is set.
class ExtensionTestBed {
public:
    using Step = FakeSystemExtensionService::Step;
    using Kind = SystemExtensionRequestKind;

    ExtensionTestBed() {
        suite->removeAll();  // tests of one process share the sandbox
        // A bundle of the program's own: the uninstaller trashes nothing else.
        std::filesystem::create_directories(installedRoot / "share/velmora");
        std::ofstream(installedRoot / "share/velmora/Info.json") << "{}";
        setBundledBuild("42");
    }

    static std::filesystem::path home() { return std::getenv("HOME"); }

    // Writes the daemon's Info.json inside the bundle at `root`; an empty build removes it.
    void setBundledBuild(const std::string& build) {
        const auto dir = installedRoot / "libexec/velmora/SystemExtensions" /
                         "com.qelvarn.velmora.cameraext.systemextension";
        std::filesystem::create_directories(dir);
        if (build.empty()) {
            std::filesystem::remove(dir / "Info.json");
            return;
        }
        std::ofstream(dir / "Info.json")
            << R"({"CFBundleIdentifier":"com.qelvarn.velmora.cameraext",)"
            << R"("CFBundleVersion":")" << build << "\"}";
    }

    ExtensionInstaller::Config installerConfig(std::filesystem::path root = {}) {
        ExtensionInstaller::Config config;
        config.bundle = platform::Bundle::fromInfo(root.empty() ? installedRoot : root, {});
        config.isTranslocated = [this] { return translocated.load(); };
        config.isVirtualCameraPublished = [this] { return published.load(); };
        config.secondsSinceBoot = [this] { return std::optional(uptime.load()); };
        config.operatingSystemVersion = "Debian GNU/Linux 12 (bookworm)";
        config.appGroupDefaults = suite;
        return config;
    }

    void makeInstaller(std::filesystem::path root = {}) {
        installer = std::make_unique<ExtensionInstaller>(service, telemetry, main, background,
                                                         installerConfig(std::move(root)));
    }

    // The installer, for an owner that takes it (a hub); `settle` keeps waiting on its queue.
    std::unique_ptr<ExtensionInstaller> handOverInstaller() {
        handedOver_ = installer.get();
        return std::move(installer);
    }

    // Runs everything due by now on the three queues, until nothing more is due.
    void settle() {
        do {
            if (ExtensionInstaller* current = installer ? installer.get() : handedOver_) {
                current->requestQueue().sync([] {});
            }
            background.sync([] {});
        } while (main.runDue() > 0);
    }

    // Lets `total` of virtual time pass in steps of `step`, settling after each.
    void run(std::chrono::nanoseconds total,
             std::chrono::nanoseconds step = std::chrono::milliseconds(100)) {
        settle();
        for (std::chrono::nanoseconds t{0}; t < total; t += step) {
            clock->advance(std::min(step, total - t));
            settle();
        }
    }

    std::optional<SystemExtensionRequest> last(Kind kind) const { return service->last(kind); }

    // Plays steps for the last request of `kind` and settles.
    void answer(Kind kind, std::vector<Step> steps) {
        const auto request = last(kind);
        ASSERT_TRUE(request.has_value());
        service->play(request->id, std::move(steps));
        settle();
    }

    std::vector<std::string> eventNames() const {
        std::vector<std::string> names;
        for (const auto& e : telemetry.events) {
            names.push_back(e.name.toStdString());
        }
        return names;
    }

    const std::filesystem::path installedRoot = home() / "Applications" / "Velmora";

    std::atomic<bool> published{false};
    std::atomic<bool> translocated{false};
    std::atomic<double> uptime{4321.9};
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    MainQueue main{clock};
    platform::SerialQueue background{"test.background", clock};
    std::shared_ptr<platform::Defaults> suite = platform::Defaults::open("K8D2MX5RQW.test.group");
    std::shared_ptr<FakeSystemExtensionService> service =
        std::make_shared<FakeSystemExtensionService>();
    RecordingTelemetry telemetry;
    std::unique_ptr<ExtensionInstaller> installer;

private:
    ExtensionInstaller* handedOver_ = nullptr;
};

}  // namespace test
}  // namespace velmora
