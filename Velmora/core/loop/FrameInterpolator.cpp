#include "Velmora/core/loop/FrameInterpolator.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <optional>
#include <system_error>

#include "platform/Bundle.h"
#include "platform/PixelBuffer.h"

namespace velmora {

namespace {

using Frame = FrameInterpolator::Frame;

constexpr int kChannels = 4;

cv::Mat matOf(const platform::PixelBuffer& frame) {
    return cv::Mat(frame.height(), frame.width(), CV_8UC4, const_cast<std::uint8_t*>(frame.data()),
                   frame.bytesPerRow());
}

bool samePictureSize(const platform::PixelBuffer& a, const platform::PixelBuffer& b) {
    return a.data() != nullptr && b.data() != nullptr && a.width() == b.width() &&
           a.height() == b.height();
}

// v clamped to 0 … max; a value that is not a number goes to 0, so it never indexes memory.
float clampedCoordinate(float v, float max) {
    return v > 0.0F ? (v < max ? v : max) : 0.0F;
}

// A byte from a blended value: clamped to 0 … 255 (a value that is not a number to 0) and
// truncated. Branch-free, so that loops over a row vectorise.
std::uint8_t toByte(float value) {
    return static_cast<std::uint8_t>(std::min(std::max(0.0F, value), 255.0F));
}

// The model's image layout: 1 × 4 × height × width floats, one plane per byte of the pixel.
cv::Mat imageTensor(const platform::PixelBuffer& frame) {
    const int shape[] = {1, kChannels, frame.height(), frame.width()};
    cv::Mat tensor(4, shape, CV_32F);
    std::vector<cv::Mat> bytes;
    cv::split(matOf(frame), bytes);
    for (int c = 0; c < kChannels; ++c) {
        cv::Mat plane(frame.height(), frame.width(), CV_32F, tensor.ptr<float>(0, c));
        bytes[static_cast<std::size_t>(c)].convertTo(plane, CV_32F);
    }
    return tensor;
}

// The model's output as a frame, or null when it is not an image of the expected size.
Frame frameOfTensor(const cv::Mat& tensor, int width, int height) {
    if (tensor.type() != CV_32F || tensor.dims != 4 || tensor.size[0] != 1 ||
        tensor.size[1] != kChannels || tensor.size[2] != height || tensor.size[3] != width ||
        !tensor.isContinuous() || !cv::checkRange(tensor)) {
        return nullptr;
    }
    Frame frame = platform::PixelBuffer::create(width, height);
    if (!frame) {
        return nullptr;
    }
    for (int c = 0; c < kChannels; ++c) {
        const float* plane = tensor.ptr<float>(0, c);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = frame->row(y);
            const float* values = plane + static_cast<std::ptrdiff_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                row[x * kChannels + c] = toByte(values[x]);
            }
        }
    }
    return frame;
}

// Rows warped at a time: the maps and warped pictures of a strip stay small and in cache.
constexpr int kStripRows = 32;

// The working pictures of a warp, one strip high, kept from one in-between frame to the next.
struct WarpScratch {
    cv::Mat mapA;     // where each pixel samples a (x, y)
    cv::Mat mapB;     // likewise in b
    cv::Mat shareA;   // a's share in the pixel's blend; b has the rest
    cv::Mat warpedA;  // a sampled at mapA
    cv::Mat warpedB;
    std::vector<int> cellColumn;  // the flow column under each pixel column
};

// One in-between at time t, as FrameInterpolator::warpBlendFrame describes it.
struct Warp {
    const platform::PixelBuffer& a;
    const platform::PixelBuffer& b;
    const FlowField& forward;
    const FlowField& backward;
    const std::vector<float>& forwardWeights;
    const std::vector<float>& backwardWeights;
    float t;

    [[nodiscard]] bool fits() const {
        const std::size_t cells =
            static_cast<std::size_t>(forward.width()) * static_cast<std::size_t>(forward.height());
        return samePictureSize(a, b) && backward.width() == forward.width() &&
               backward.height() == forward.height() && forwardWeights.size() == cells &&
               backwardWeights.size() == cells;
    }

    // The sample points and shares of rows [top, top + rows).
    void mapStrip(WarpScratch& scratch, int top, int rows) const {
        const int width = a.width();
        const int height = a.height();
        const int fw = forward.width();
        const int fh = forward.height();
        const float toPixelsX = static_cast<float>(width) / static_cast<float>(fw);
        const float toPixelsY = static_cast<float>(height) / static_cast<float>(fh);
        const float maxX = static_cast<float>(width - 1);
        const float maxY = static_cast<float>(height - 1);
        for (int r = 0; r < rows; ++r) {
            const int y = top + r;
            const int cy = std::min(fh - 1, y * fh / height);
            auto* toA = scratch.mapA.ptr<cv::Vec2f>(r);
            auto* toB = scratch.mapB.ptr<cv::Vec2f>(r);
            auto* share = scratch.shareA.ptr<float>(r);
            const float py = static_cast<float>(y);
            for (int x = 0; x < width; ++x) {
                const int cx = scratch.cellColumn[static_cast<std::size_t>(x)];
                const float px = static_cast<float>(x);
                toA[x] = {clampedCoordinate(px - t * forward.dx(cx, cy) * toPixelsX, maxX),
                          clampedCoordinate(py - t * forward.dy(cx, cy) * toPixelsY, maxY)};
                toB[x] = {clampedCoordinate(px - (1 - t) * backward.dx(cx, cy) * toPixelsX, maxX),
                          clampedCoordinate(py - (1 - t) * backward.dy(cx, cy) * toPixelsY, maxY)};
                const std::size_t cell =
                    static_cast<std::size_t>(cy) * static_cast<std::size_t>(fw) +
                    static_cast<std::size_t>(cx);
                const float ka = (1 - t) * forwardWeights[cell];
                const float kb = t * backwardWeights[cell];
                const float sum = ka + kb;
                share[x] = sum < FrameInterpolator::kMinimumWeightSum ? 1 - t : ka / sum;
            }
        }
    }

    // Blends the warped strip into rows [top, top + rows) of output.
    static void blendStrip(const WarpScratch& scratch, platform::PixelBuffer& output, int top,
                           int rows) {
        for (int r = 0; r < rows; ++r) {
            const std::uint8_t* fromA = scratch.warpedA.ptr<std::uint8_t>(r);
            const std::uint8_t* fromB = scratch.warpedB.ptr<std::uint8_t>(r);
            const float* share = scratch.shareA.ptr<float>(r);
            std::uint8_t* row = output.row(top + r);
            const int bytes = output.width() * kChannels;
            for (int i = 0; i < bytes; ++i) {
                const float ka = share[i / kChannels];
                row[i] = toByte(ka * static_cast<float>(fromA[i]) +
                                (1 - ka) * static_cast<float>(fromB[i]));
            }
        }
    }

    [[nodiscard]] Frame run(WarpScratch& scratch) const {
        if (!fits()) {
            return nullptr;
        }
        const int width = a.width();
        const int height = a.height();
        Frame output = platform::PixelBuffer::create(width, height);
        if (!output) {
            return nullptr;
        }
        scratch.cellColumn.resize(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x) {
            scratch.cellColumn[static_cast<std::size_t>(x)] =
                std::min(forward.width() - 1, x * forward.width() / width);
        }
        try {
            const cv::Mat fromA = matOf(a);
            const cv::Mat fromB = matOf(b);
            for (int top = 0; top < height; top += kStripRows) {
                const int rows = std::min(kStripRows, height - top);
                scratch.mapA.create(rows, width, CV_32FC2);
                scratch.mapB.create(rows, width, CV_32FC2);
                scratch.shareA.create(rows, width, CV_32F);
                mapStrip(scratch, top, rows);
                // Sample points are clamped into the frame, so the border rule only supplies the
                // right and bottom neighbours of edge pixels, as the edge pixels themselves.
                cv::remap(fromA, scratch.warpedA, scratch.mapA, cv::noArray(), cv::INTER_LINEAR,
                          cv::BORDER_REPLICATE);
                cv::remap(fromB, scratch.warpedB, scratch.mapB, cv::noArray(), cv::INTER_LINEAR,
                          cv::BORDER_REPLICATE);
                blendStrip(scratch, *output, top, rows);
            }
        } catch (const cv::Exception&) {
            return nullptr;
        }
        return output;
    }
};

}  // namespace

struct FrameInterpolator::Model {
    std::mutex mutex;  // guards net: a network runs one prediction at a time
    cv::dnn::Net net;  // empty when there is no usable model
};

FrameInterpolator& FrameInterpolator::shared() {
    static FrameInterpolator interpolator(platform::Bundle::main());
    return interpolator;
}

FrameInterpolator::FrameInterpolator(const platform::Bundle& bundle)
    : modelPath_(bundle.resource(kModelResource)) {}

FrameInterpolator::~FrameInterpolator() = default;

FrameInterpolator::Model& FrameInterpolator::model() {
    std::call_once(loadOnce_, [this] {
        auto loaded = std::make_unique<Model>();
        std::error_code ec;
        if (std::filesystem::is_regular_file(modelPath_, ec)) {
            try {
                loaded->net = cv::dnn::readNetFromONNX(modelPath_.string());
            } catch (const cv::Exception&) {
                loaded->net = cv::dnn::Net();
            }
        }
        model_ = std::move(loaded);
    });
    return *model_;
}

bool FrameInterpolator::hasModel() {
    return !model().net.empty();
}

std::vector<Frame> FrameInterpolator::interpolateFrames(const platform::PixelBuffer& from,
                                                        const platform::PixelBuffer& to,
                                                        int count) {
    if (count < 1 || !samePictureSize(from, to)) {
        return {};
    }
    Model& loaded = model();
    if (loaded.net.empty()) {
        return {};
    }
    std::vector<Frame> frames;
    try {
        const cv::Mat image0 = imageTensor(from);
        const cv::Mat image1 = imageTensor(to);
        const int timeShape[] = {1, 1, 1, 1};
        cv::Mat time(4, timeShape, CV_32F);
        const std::lock_guard lock(loaded.mutex);
        for (int i = 1; i <= count; ++i) {
            time.at<float>(0) = static_cast<float>(static_cast<double>(i) / (count + 1));
            loaded.net.setInput(image0, "image0");
            loaded.net.setInput(image1, "image1");
            loaded.net.setInput(time, "time");
            Frame frame =
                frameOfTensor(loaded.net.forward("interpolated"), from.width(), from.height());
            if (!frame) {
                return {};
            }
            frames.push_back(std::move(frame));
        }
    } catch (const cv::Exception&) {
        // A missing input or output name, a shape the model cannot take, or memory.
        return {};
    }
    return frames;
}

std::vector<Frame> FrameInterpolator::flowMorphFrames(const platform::PixelBuffer& from,
                                                      const platform::PixelBuffer& to, int count) {
    if (count <= 0) {
        return {};
    }
    std::optional<FlowField> forward = FlowField::between(from, to);
    if (!forward) {
        return {};
    }
    std::optional<FlowField> backward = FlowField::between(to, from);
    if (!backward) {
        return {};
    }
    forward->smooth(kFlowSmoothingRadius);
    backward->smooth(kFlowSmoothingRadius);
    const std::vector<float> forwardWeights = forward->consistencyWeights(*backward);
    const std::vector<float> backwardWeights = backward->consistencyWeights(*forward);

    std::vector<Frame> frames;
    WarpScratch scratch;
    for (int i = 1; i <= count; ++i) {
        const float s = static_cast<float>(i) / static_cast<float>(count + 1);
        const float t = s * s * (3.0F - 2.0F * s);
        const Warp warp{from, to, *forward, *backward, forwardWeights, backwardWeights, t};
        if (Frame frame = warp.run(scratch)) {
            frames.push_back(std::move(frame));
        }
    }
    return frames;
}

Frame FrameInterpolator::warpBlendFrame(const platform::PixelBuffer& a,
                                        const platform::PixelBuffer& b, const FlowField& forward,
                                        const FlowField& backward,
                                        const std::vector<float>& forwardWeights,
                                        const std::vector<float>& backwardWeights, float t) {
    WarpScratch scratch;
    return Warp{a, b, forward, backward, forwardWeights, backwardWeights, t}.run(scratch);
}

}  // namespace velmora
