/*
 * Supplies the StatePublisher used with the shared container. read and write pass to SharedState's
 * own read and write, and post goes to DarwinNotifier.
 */
#include "Velmora/core/model/StatePublisher.h"

#include "VelmoraShared/DarwinNotifier.h"

namespace velmora {

namespace {

class ContainerStatePublisher final : public StatePublisher {
public:
    [[nodiscard]] SharedState read() const override { return SharedState::read(); }
    void write(const SharedState& state) override { state.write(); }
    void post(std::string_view name) override { DarwinNotifier::post(name); }
};

}  // namespace

// Each call makes a new publisher.
std::shared_ptr<StatePublisher> StatePublisher::container() {
    return std::make_shared<ContainerStatePublisher>();
}

}  // namespace velmora
