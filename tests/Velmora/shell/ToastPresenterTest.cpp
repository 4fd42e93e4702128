#include "Velmora/shell/ToastPresenter.h"

#include <gtest/gtest.h>

#include "tests/Velmora/core/model/AppStateFixture.h"
#include "tests/Velmora/support/FakeShell.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::FakeToastSurface;

constexpr QRectF kIcon{1257, 1, 22, 22};

class ToastPresenterTest : public apptest::AppStateTest {
protected:
    void SetUp() override {
        make();
        auto fake = std::make_unique<FakeToastSurface>();
        surface = fake.get();
        presenter = std::make_unique<ToastPresenter>(
            *state, mainQueue, std::move(fake), [this] { return anchor; },
            [this] { return screens; });
    }
    void advance(platform::Nanos by) {
        clock->advance(by);
        mainQueue.runDue();
    }
    // The model sends a toast; the presenter shows it once the model's operation is over.
    void send(ToastEvent event) {
        emit state->transitions(event);
        mainQueue.runDue();
    }
    [[nodiscard]] double lastFade() const { return surface->fades.back().opacity; }

    std::optional<QRectF> anchor = kIcon;
    ScreenLayout screens = test::oneScreen();
    FakeToastSurface* surface = nullptr;
    std::unique_ptr<ToastPresenter> presenter;
};

TEST_F(ToastPresenterTest, AToastFadesInUnderTheIconAndGoesAfterItsTime) {
    send(ToastEvent::Looping);
    EXPECT_EQ(surface->content, ToastEvent::Looping);
    EXPECT_TRUE(surface->onScreen);
    EXPECT_EQ(surface->origin, QPointF(972, 29)) << "kept 8 px inside, 6 px under the icon";
    EXPECT_EQ(surface->size, QSizeF(300, 40));
    EXPECT_EQ(lastFade(), 1.0);
    EXPECT_DOUBLE_EQ(surface->fades.back().seconds, 0.18);

    advance(1799ms);
    EXPECT_EQ(surface->fades.size(), 1U);
    advance(1ms);
    EXPECT_EQ(lastFade(), 0.0) << "fades out 1.8 s after it came";
    EXPECT_TRUE(surface->onScreen);
    advance(180ms);
    EXPECT_FALSE(surface->onScreen) << "ordered out once faded";
    EXPECT_EQ(presenter->current(), std::nullopt);
}

TEST_F(ToastPresenterTest, TheNextToastReplacesTheShownOneAndRestartsItsTime) {
    send(ToastEvent::Looping);
    advance(1s);
    surface->contentSize = {200, 40};
    send(ToastEvent::FxOn);
    EXPECT_EQ(surface->content, ToastEvent::FxOn);
    EXPECT_EQ(surface->origin, QPointF(1072, 29)) << "resized and centred again";
    advance(1s);
    EXPECT_EQ(lastFade(), 1.0) << "the first toast's dismissal was cancelled";
    advance(800ms);
    EXPECT_EQ(lastFade(), 0.0);
}

TEST_F(ToastPresenterTest, WarmingStaysUntilTheNextToast) {
    send(ToastEvent::Warming);
    advance(60s);
    EXPECT_TRUE(surface->onScreen);
    EXPECT_EQ(lastFade(), 1.0);
    send(ToastEvent::Live);
    EXPECT_EQ(surface->content, ToastEvent::Live);
    advance(1800ms);
    advance(180ms);
    EXPECT_FALSE(surface->onScreen);
}

TEST_F(ToastPresenterTest, AToastArrivingDuringTheFadeOutIsShownNotLost) {
    send(ToastEvent::Looping);
    advance(1800ms);
    advance(100ms);  // fading out
    send(ToastEvent::Live);
    EXPECT_EQ(lastFade(), 1.0);
    advance(80ms);  // the old fade-out would have ended here
    EXPECT_TRUE(surface->onScreen) << "the new toast is not taken away";
    EXPECT_EQ(surface->ordersOut, 0);
    EXPECT_EQ(presenter->current(), ToastEvent::Live) << "the newest event is shown";
    advance(1800ms - 80ms);
    EXPECT_EQ(lastFade(), 0.0);
    advance(180ms);
    EXPECT_FALSE(surface->onScreen);
    EXPECT_EQ(surface->ordersOut, 1);
}

TEST_F(ToastPresenterTest, Placement) {
    struct Row {
        const char* what;
        std::optional<QRectF> anchor;
        ScreenLayout screens;
        std::optional<QPointF> origin;
    };
    const ScreenLayout two{{{QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 800)},
                            {QRectF(1280, 0, 1920, 1080), QRectF(1280, 0, 1920, 1080)}},
                           0};
    const Row rows[] = {
        {"under the icon", kIcon, test::oneScreen(), QPointF(972, 29)},
        {"bottom tray: 6 px above its bar", QRectF(1257, 777, 22, 22),
         test::oneScreen({0, 0, 1280, 776}), QPointF(972, 730)},
        {"a click in a top bar (no icon geometry): 6 px below the bar", QRectF(1000, 10, 4, 4),
         test::oneScreen({0, 28, 1280, 772}), QPointF(852, 34)},
        {"no anchor: the panel's corner, top right", std::nullopt,
         test::oneScreen({0, 24, 1280, 776}), QPointF(972, 30)},
        {"no anchor, a bar at the bottom: bottom right", std::nullopt,
         test::oneScreen({0, 0, 1280, 776}), QPointF(972, 730)},
        {"on the screen the icon is on", QRectF(3000, 0, 22, 22), two, QPointF(2861, 28)},
        {"an anchor off every screen uses the main screen", QRectF(-500, -500, 22, 22),
         test::oneScreen(), QPointF(8, 6)},
        {"no screen at all: not moved", std::nullopt, ScreenLayout{}, std::nullopt},
    };
    for (const Row& row : rows) {
        anchor = row.anchor;
        screens = row.screens;
        surface->origin = QPointF(-1, -1);
        send(ToastEvent::Live);
        EXPECT_EQ(surface->origin, row.origin.value_or(QPointF(-1, -1))) << row.what;
    }
}

// The open panel lies 6 px under the icon, where the toast would go: the toast moves beside it,
// with or without an anchor, and returns under the icon once the panel is closed.
TEST_F(ToastPresenterTest, AToastKeepsClearOfTheOpenPanel) {
    std::optional<QRectF> panel = QRectF(872, 29, 400, 620);
    presenter->setOpenPanel([&] { return panel; });
    send(ToastEvent::Looping);
    EXPECT_EQ(surface->origin, QPointF(566, 29)) << "left of the panel, at the toast's height";
    EXPECT_FALSE(QRectF(surface->origin, surface->size).intersects(*panel));

    anchor.reset();
    panel = QRectF(872, 6, 400, 620);  // the corner, without an anchor
    send(ToastEvent::Live);
    EXPECT_EQ(surface->origin, QPointF(566, 6));

    anchor = kIcon;
    panel.reset();
    send(ToastEvent::Looping);
    EXPECT_EQ(surface->origin, QPointF(972, 29)) << "under the icon with the panel closed";
}

// A switch sends its toast and then closes the panel, in one operation of the model: the toast is
// placed for the panel as the operation left it.
TEST_F(ToastPresenterTest, AToastIsPlacedOnceTheOperationThatSentItIsOver) {
    std::optional<QRectF> panel = QRectF(872, 29, 400, 620);
    presenter->setOpenPanel([&] { return panel; });
    emit state->transitions(ToastEvent::Looping);
    panel.reset();
    mainQueue.runDue();
    EXPECT_EQ(surface->origin, QPointF(972, 29)) << "under the icon, the panel being closed";
    EXPECT_TRUE(surface->onScreen);
}

TEST_F(ToastPresenterTest, AGonePresenterLeavesNoWorkAndHearsNoMoreToasts) {
    int asks = 0;
    presenter = std::make_unique<ToastPresenter>(
        *state, mainQueue, std::make_unique<FakeToastSurface>(),
        [&] {
            ++asks;
            return anchor;
        },
        [this] { return screens; });
    send(ToastEvent::Looping);
    ASSERT_EQ(asks, 1);
    presenter.reset();
    // Past the toast's time on screen: its dismissal must not run on the gone presenter (the
    // sanitizer runs catch a use after free). The model's own timers run here too, so the number
    // of jobs run says nothing about the presenter.
    advance(5s);
    send(ToastEvent::Live);
    EXPECT_EQ(asks, 1) << "a toast after it is gone is nobody's";
}

}  // namespace
}  // namespace velmora
