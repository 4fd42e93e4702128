#include "Velmora/app/SingleProgram.h"

#include "platform/Log.h"

namespace velmora {

namespace {

using Claim = platform::ProgramInstance::Claim;

// How long a later start waits for the running program's answer, and the running program for a
// later start's request.
constexpr auto kAnswerTimeout = std::chrono::milliseconds(1000);

const platform::Log& log() {
    static const platform::Log log("com.qelvarn.velmora", "SingleProgram");
    return log;
}

}  // namespace

SingleProgram::SingleProgram(platform::ProgramInstance instance) : instance_(std::move(instance)) {}

SingleProgram::~SingleProgram() = default;

SingleProgram::Start SingleProgram::start(const std::function<void()>& pause) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt > 0) {
            pause();
        }
        std::string error;
        switch (instance_.claim(&error)) {
            case Claim::First:
                claimed_ = true;
                return Start::Run;
            case Claim::Unavailable:
                log().error("Runs without the check for a running Velmora: " + error);
                return Start::Run;
            case Claim::Running:
                if (instance_.ask(kOpenPanel, kAnswerTimeout)) {
                    log().notice("Velmora is running already: its panel opens there");
                    return Start::HandedOver;
                }
                break;
        }
    }
    log().error("Velmora is running already but does not answer");
    return Start::NoAnswer;
}

std::unique_ptr<QSocketNotifier> SingleProgram::serve(std::function<void()> openPanel) {
    if (!claimed_ || instance_.listeningFd() >= 0) {
        return nullptr;
    }
    std::string error;
    if (!instance_.listen(&error)) {
        log().error("A second start cannot reach this Velmora: " + error);
        return nullptr;
    }
    openPanel_ = std::move(openPanel);
    auto notifier =
        std::make_unique<QSocketNotifier>(instance_.listeningFd(), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] {
        if (instance_.takeRequest(kAnswerTimeout) == std::optional<std::string>(kOpenPanel)) {
            openPanel_();
        }
    });
    return notifier;
}

}  // namespace velmora
