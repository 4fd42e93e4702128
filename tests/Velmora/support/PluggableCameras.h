/*
 * Wraps FakeCameraSystem so tests can connect and disconnect cameras while the code runs. plug()
 * and unplug() update one device list under a lock, hand that list to the fake, and then queue a
 * callback on each registered observer's own queue. All other camera queries and sessions go
 * straight to `fake`.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/CameraSystem.h"
#include "platform/SerialQueue.h"
#include "tests/support/FakeCameraSystem.h"

namespace velmora::test {

// The fake camera layer plus cameras that connect and disconnect: observers hear about it on
// their queue, as the real layer tells them. Any thread.
class PluggableCameras final : public platform::CameraSystem {
public:
    FakeCameraSystem fake;

    void plug(const platform::CameraDevice& device) {
        {
            std::lock_guard guard(mutex_);
            devices_.push_back(device);
            // The whole list is handed over each time, so the fake's devices match devices_ after
            // each change.
            fake.setDevices(devices_);
        }
        // Called after the lock's scope ends, because notify() takes the same non-recursive mutex.
        notify(device, true);
    }
    void unplug(const platform::CameraDevice& device) {
        {
            std::lock_guard guard(mutex_);
            // Removes every equal entry; observers are told of the unplug even when the device was
            // not listed.
            std::erase(devices_, device);
            fake.setDevices(devices_);
        }
        notify(device, false);
    }

    std::vector<platform::CameraDevice> devices() override { return fake.devices(); }
    std::optional<platform::CameraDevice> preferredDevice() override {
        return fake.preferredDevice();
    }
    platform::CameraAuthorization authorization() override { return fake.authorization(); }
    void requestAccess(std::function<void(bool)> answer) override {
        fake.requestAccess(std::move(answer));
    }
    std::unique_ptr<platform::CaptureSession> makeSession() override { return fake.makeSession(); }

    std::uint64_t addDeviceObserver(platform::SerialQueue& queue,
                                    DeviceObserver observer) override {
        std::lock_guard guard(mutex_);
        // Only the queue's address is kept, so the queue must outlive the registration. Tokens
        // start at 1 and count up.
        observers_[nextToken_] = {&queue, std::move(observer)};
        return nextToken_++;
    }
    void removeDeviceObserver(std::uint64_t token) override {
        std::lock_guard guard(mutex_);
        observers_.erase(token);
    }

private:
    void notify(const platform::CameraDevice& device, bool connected) {
        std::lock_guard guard(mutex_);
        for (auto& [token, entry] : observers_) {
            // Each callback carries its own copy of the observer, so a callback already queued
            // still runs after removeDeviceObserver().
            entry.first->async(
                [observer = entry.second, device, connected] { observer(device, connected); });
        }
    }

    std::mutex mutex_;  // guards devices_, observers_, nextToken_
    std::vector<platform::CameraDevice> devices_;
    std::map<std::uint64_t, std::pair<platform::SerialQueue*, DeviceObserver>> observers_;
    std::uint64_t nextToken_ = 1;
};

}  // namespace velmora::test
