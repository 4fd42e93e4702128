// CPU of the panel's moving pictures: the live camera card (400 × 225, mirrored, rounded) fed 30
// camera frames a second and one hovered clip row's thumbnail playing its clip, drawn on the
// software scene graph offscreen, against the same producers with the panel closed (the window
// hidden). Each repetition runs the event loop for one second of wall time; the CPU column is the
// whole process's CPU time in that second, so "shown" minus "closed" is what drawing costs, as a
// share of one core.
//   build/bench/PictureCpuBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "Velmora/core/clips/ClipLoopPlayer.h"
#include "Velmora/core/pictures/FrameFeed.h"
#include "Velmora/core/pictures/FrameSink.h"
#include "Velmora/ui/look/QmlHost.h"
#include "platform/media/PixelBufferPool.h"
#include "tests/support/media/TestClip.h"

namespace {

using namespace velmora;

QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "PictureCpuBench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    static QGuiApplication app(argc, argv);
    return app;
}

// A camera at 30 fps: 1280 × 720 BGRA frames from a pool, handed to its sinks on its own thread.
class CameraStandIn final : public FrameFeed {
public:
    CameraStandIn() : pool_(1280, 720, 3, 8) {
        thread_ = std::thread([this] { run(); });
    }
    ~CameraStandIn() override {
        stop_ = true;
        thread_.join();
    }
    void attachSink(std::shared_ptr<FrameSink> sink) override {
        std::lock_guard guard(lock_);
        sink_ = std::move(sink);
    }
    void detachSink(const std::shared_ptr<FrameSink>&) override {
        std::lock_guard guard(lock_);
        sink_.reset();
    }

private:
    void run() {
        auto next = std::chrono::steady_clock::now();
        std::uint32_t shade = 0;
        while (!stop_) {
            next += std::chrono::microseconds(33'333);
            std::this_thread::sleep_until(next);
            auto frame = pool_.take();
            if (!frame) {
                continue;
            }
            frame->fill(0xFF000000u | (shade++ % 200) << 8 | 0x40);
            std::shared_ptr<FrameSink> sink;
            {
                std::lock_guard guard(lock_);
                sink = sink_;
            }
            if (sink) {
                sink->present(std::move(frame));
            }
        }
    }

    platform::PixelBufferPool pool_;
    std::mutex lock_;
    std::shared_ptr<FrameSink> sink_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

const char* kPanel = R"(
import QtQuick
import Velmora
Rectangle {
    width: 440; height: 320; color: "#202020"
    Picture { x: 20; y: 20; width: 400; height: 225; radius: 12; mirrored: true; source: cameraFeed }
    Picture { x: 20; y: 265; width: 56; height: 32; radius: 7; source: movieFeed }
}
)";

void panelPictures(benchmark::State& state) {
    (void)application();
    const bool shown = state.range(0) != 0;
    const auto movie = std::filesystem::temp_directory_path() / "velmora-picture-bench.mov";
    if (!std::filesystem::exists(movie) && !test::writeIndexedClip(movie, 90, 1280, 720, false)) {
        state.SkipWithError("cannot write the clip");
        return;
    }
    CameraStandIn camera;
    ClipLoopPlayer clip(movie);
    QQmlEngine engine;
    prepareQmlEngine(engine);
    engine.rootContext()->setContextProperty(QStringLiteral("cameraFeed"), &camera);
    engine.rootContext()->setContextProperty(QStringLiteral("movieFeed"), &clip);
    QQmlComponent component(&engine);
    component.setData(kPanel, QUrl(QStringLiteral("qrc:/bench/Panel.qml")));
    std::unique_ptr<QObject> root(component.create());
    if (!root) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    QQuickWindow window;
    window.resize(440, 320);
    qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
    if (shown) {
        window.show();
    }
    auto runFor = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    runFor(500);  // settles before measuring
    for (auto _ : state) {
        runFor(1000);
    }
}

BENCHMARK(panelPictures)
    ->ArgName("shown")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
