/*
 * Connects a client to the session's PipeWire daemon and sends a core sync. The main loop then
 * runs until the core's done event for that sequence number quits it. With no daemon to reach, the
 * test is skipped, or fails when CI is "true".
 */
#include <gtest/gtest.h>
#include <pipewire/pipewire.h>

#include <cstdlib>
#include <cstring>

namespace {

bool inCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// A PipeWire client can reach the session's daemon and sees its core answer a sync.
TEST(PipeWireGraph, ClientConnectsAndSyncs) {
    pw_init(nullptr, nullptr);
    pw_main_loop* loop = pw_main_loop_new(nullptr);
    ASSERT_NE(loop, nullptr);
    pw_context* context = pw_context_new(pw_main_loop_get_loop(loop), nullptr, 0);
    ASSERT_NE(context, nullptr);
    pw_core* core = pw_context_connect(context, nullptr, 0);
    if (core == nullptr) {
        pw_context_destroy(context);
        pw_main_loop_destroy(loop);
        if (inCi()) {
            FAIL() << "no PipeWire daemon to connect to";
        }
        GTEST_SKIP() << "no PipeWire daemon running";
    }

    struct State {
        pw_main_loop* loop;
        int seq = -1;
        bool done = false;
    } state{loop};
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = [](void* data, uint32_t id, int seq) {
        auto* s = static_cast<State*>(data);
        if (id == PW_ID_CORE && seq == s->seq) {
            s->done = true;
            pw_main_loop_quit(s->loop);
        }
    };
    spa_hook listener{};
    pw_core_add_listener(core, &listener, &events, &state);
    // The sequence number is stored before the loop runs, so the done callback, which runs during
    // pw_main_loop_run, compares against the value just issued.
    state.seq = pw_core_sync(core, PW_ID_CORE, 0);
    pw_main_loop_run(loop);
    EXPECT_TRUE(state.done);

    // The listener comes off before the core disconnects, so no event can reach state while
    // teardown goes on.
    spa_hook_remove(&listener);
    pw_core_disconnect(core);
    pw_context_destroy(context);
    pw_main_loop_destroy(loop);
}

}  // namespace
