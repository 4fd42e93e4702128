#pragma once

#include <QDBusConnection>
#include <QObject>

#include <cstdint>
#include <map>
#include <mutex>

#include "Velmora/runtime/SystemWakeObserver.h"

namespace velmora {

// System wake from logind: org.freedesktop.login1.Manager's PrepareForSleep signal with false
// (the system is back), accepted only from the owner of "org.freedesktop.login1". Without a
// system bus the observer simply never fires.
//
// Create on the main thread; handlers run there.
class LoginWakeObserver final : public QObject, public SystemWakeObserver {
    Q_OBJECT

public:
    // The system bus unless a test hands in another connection.
    explicit LoginWakeObserver(QDBusConnection bus = QDBusConnection::systemBus());
    ~LoginWakeObserver() override;

    std::uint64_t addObserver(Handler onWake) override;
    void removeObserver(std::uint64_t token) override;

    static constexpr const char* kService = "org.freedesktop.login1";
    static constexpr const char* kPath = "/org/freedesktop/login1";
    static constexpr const char* kInterface = "org.freedesktop.login1.Manager";

private slots:
    void prepareForSleep(bool sleeping);

private:
    QDBusConnection bus_;
    // Held while handlers run, so that a removed handler is never running.
    std::mutex mutex_;
    std::map<std::uint64_t, Handler> handlers_;
    std::uint64_t nextToken_ = 1;
};

}  // namespace velmora
