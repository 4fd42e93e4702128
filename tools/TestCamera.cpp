// velmora-testcam: a camera for tests and demos. It publishes a PipeWire camera node through the
// same layer as Velmora's virtual camera and sends frames at 30 fps on its own timer while a
// client streams.
//
//   velmora-testcam [--name NODE_NAME] [--description TEXT] [--size WxH] [--dark SECONDS]
//                   [--format bgra|bgrx|yuy2]
//
// The picture: for the first --dark seconds after a client first starts the stream, solid black
// (an unsettled camera to a clean-frame detector); then the pattern, frame n of it being
//   - rows above two thirds of the height: eight vertical bars of equal width, bar i covering
//     columns [i * width / 8, (i + 1) * width / 8), coloured white, yellow, cyan, green, magenta,
//     red, blue and grey (0x80);
//   - the rows below: grey 0x60 with a white bar max(1, width / 16) columns wide that starts at
//     column (n * max(1, width / 90)) mod width and wraps around at the right edge.
// The mean brightness stays the same from frame to frame, so the feed settles.
//
// Runs until SIGTERM or SIGINT, then withdraws the node and exits with status 0.

#include <signal.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/PixelBuffer.h"
#include "platform/SerialQueue.h"
#include "platform/StrictTimer.h"
#include "platform/pipewire/VideoSourceNode.h"

namespace {

using velmora::platform::Nanos;
using velmora::platform::PixelBuffer;
using velmora::platform::SerialQueue;
using velmora::platform::StrictTimer;
using velmora::platform::VideoSourceNode;

struct Options {
    VideoSourceNode::Config node;
    double darkSeconds = 0;
};

void usage() {
    std::fprintf(stderr,
                 "usage: velmora-testcam [--name NODE_NAME] [--description TEXT] [--size WxH]\n"
                 "                       [--dark SECONDS] [--format bgra|bgrx|yuy2]\n");
}

std::optional<int> parseInt(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    options.node.nodeName = "velmora-test-camera";
    options.node.description = "Velmora Test Camera";
    options.node.applicationName = "velmora-testcam";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) {
            return std::nullopt;
        }
        const std::string_view value = argv[++i];
        if (arg == "--name") {
            options.node.nodeName = value;
        } else if (arg == "--description") {
            options.node.description = value;
        } else if (arg == "--size") {
            const auto x = value.find('x');
            if (x == std::string_view::npos) {
                return std::nullopt;
            }
            const auto width = parseInt(value.substr(0, x));
            const auto height = parseInt(value.substr(x + 1));
            if (!width || !height || *width <= 0 || *height <= 0) {
                return std::nullopt;
            }
            options.node.width = *width;
            options.node.height = *height;
        } else if (arg == "--dark") {
            char* end = nullptr;
            const std::string text(value);
            const double seconds = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || *end != '\0' || !(seconds >= 0) || seconds > 86400) {
                return std::nullopt;
            }
            options.darkSeconds = seconds;
        } else if (arg == "--format") {
            if (value == "bgra") {
                options.node.formats = {VideoSourceNode::PixelFormat::BGRA};
            } else if (value == "bgrx") {
                options.node.formats = {VideoSourceNode::PixelFormat::BGRx};
            } else if (value == "yuy2") {
                options.node.formats = {VideoSourceNode::PixelFormat::YUY2};
                // As most webcams send it.
                options.node.yuvMatrix = velmora::platform::OutputMatrix::BT601;
            } else {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }
    return options;
}

void fillRect(PixelBuffer& frame, int x0, int y0, int x1, int y1, std::uint32_t bgra) {
    for (int y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(frame.row(y));
        std::fill(row + x0, row + x1, bgra);
    }
}

void drawPattern(PixelBuffer& frame, std::int64_t n) {
    // Little-endian words of bytes B, G, R, A.
    static constexpr std::uint32_t kBars[8] = {
        0xFFFFFFFF,  // white
        0xFFFFFF00,  // yellow
        0xFF00FFFF,  // cyan
        0xFF00FF00,  // green
        0xFFFF00FF,  // magenta
        0xFFFF0000,  // red
        0xFF0000FF,  // blue
        0xFF808080,  // grey
    };
    const int w = frame.width();
    const int h = frame.height();
    const int split = h * 2 / 3;
    for (int i = 0; i < 8; ++i) {
        fillRect(frame, i * w / 8, 0, (i + 1) * w / 8, split, kBars[i]);
    }
    fillRect(frame, 0, split, w, h, 0xFF606060);
    const int barWidth = std::max(1, w / 16);
    const int start = int((n * std::max(1, w / 90)) % w);
    const int end = start + barWidth;
    fillRect(frame, start, split, std::min(end, w), h, 0xFFFFFFFF);
    if (end > w) {
        fillRect(frame, 0, split, end - w, h, 0xFFFFFFFF);
    }
}

// Frame state, touched only on the camera's queue.
struct Camera {
    std::shared_ptr<PixelBuffer> frame;
    Nanos darkFor{0};
    std::optional<Nanos> firstStart;
    std::int64_t patternFrames = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const auto options = parseOptions(argc, argv);
    if (!options) {
        usage();
        return 2;
    }

    // Signals are taken by sigwait() below; every thread started from here on inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    Camera camera;
    camera.frame = PixelBuffer::create(options->node.width, options->node.height, 0xFF000000);
    if (!camera.frame) {
        std::fprintf(stderr, "velmora-testcam: cannot allocate a %dx%d frame\n",
                     options->node.width, options->node.height);
        return 1;
    }
    camera.darkFor =
        std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(options->darkSeconds));

    SerialQueue queue("velmora-testcam");
    bool stopping = false;  // on the queue
    std::unique_ptr<VideoSourceNode> node;
    StrictTimer timer(queue, std::chrono::nanoseconds(1'000'000'000 / 30), [&] {
        const Nanos now = queue.clock()->now();
        if (camera.firstStart && now - *camera.firstStart < camera.darkFor) {
            camera.frame->fill(0xFF000000);
        } else {
            drawPattern(*camera.frame, camera.patternFrames++);
        }
        node->send(*camera.frame);
    });

    std::string error;
    // Published on the queue: a client may start the stream at once, and the handler that then
    // starts the timer runs on the queue too, only after node is set.
    queue.sync([&] {
        node = VideoSourceNode::publish(
            options->node, queue,
            [&](bool streaming) {
                if (streaming && !stopping) {
                    if (!camera.firstStart) {
                        camera.firstStart = queue.clock()->now();
                    }
                    timer.start();
                } else {
                    timer.stop();
                }
            },
            &error);
    });
    if (!node) {
        std::fprintf(stderr, "velmora-testcam: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "velmora-testcam: publishing \"%s\" (%dx%d, %s)\n",
                 options->node.nodeName.c_str(), options->node.width, options->node.height,
                 velmora::platform::OutputPixels::name(options->node.formats.front()));

    int signal = 0;
    while (sigwait(&signals, &signal) != 0) {
    }
    // No tick may start once the node goes: the timer stops on the queue, where the streaming
    // handler that would start it again also runs.
    queue.sync([&] {
        stopping = true;
        timer.stop();
    });
    node.reset();
    return 0;
}
