/*
 * Computes dense optical flow between two equally sized BGRA frames with OpenCV's DIS method on
 * scaled-down grey images. The field keeps the result as interleaved dx, dy floats per cell on
 * that smaller grid. smooth blurs the field in place. consistencyWeights scores each cell by how
 * well another field, taken as the reverse flow, cancels it.
 */
#include "Velmora/core/loop/FlowField.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>

#include "platform/PixelBuffer.h"

namespace velmora {

namespace {

// The frame's grey levels, scaled down to at most FlowField::kMaxWidth wide.
cv::Mat greyForFlow(const platform::PixelBuffer& frame) {
    // Wraps the frame's memory with its own row stride instead of copying it; cvtColor only reads
    // it, despite the const_cast.
    const cv::Mat bgra(frame.height(), frame.width(), CV_8UC4,
                       const_cast<std::uint8_t*>(frame.data()), frame.bytesPerRow());
    cv::Mat grey;
    cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
    // The factor is the width divided by kMaxWidth, rounded up: any width up to kMaxWidth keeps
    // full size, and a width just past it halves both sides.
    const int factor = (frame.width() + FlowField::kMaxWidth - 1) / FlowField::kMaxWidth;
    if (factor <= 1) {
        return grey;
    }
    cv::Mat small;
    // Both sides are rounded up, so each stays at least 1; INTER_AREA averages the source pixels
    // that fall into each output pixel.
    const cv::Size size((frame.width() + factor - 1) / factor,
                        (frame.height() + factor - 1) / factor);
    cv::resize(grey, small, size, 0, 0, cv::INTER_AREA);
    return small;
}

// v clamped to 0 … max; a value that is not a number goes to 0, so it never indexes memory.
float clampedCoordinate(float v, float max) {
    // Comparisons with NaN are false, so a NaN fails the first test and goes to 0.
    return v > 0.0F ? (v < max ? v : max) : 0.0F;
}

}  // namespace

// Sizes below 1 become 1; each cell holds two floats, dx then dy, all starting at zero.
FlowField::FlowField(int width, int height)
    : width_(std::max(1, width)),
      height_(std::max(1, height)),
      cells_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 2, 0.0F) {}

std::optional<FlowField> FlowField::between(const platform::PixelBuffer& x,
                                            const platform::PixelBuffer& y) {
    if (x.data() == nullptr || y.data() == nullptr || x.width() != y.width() ||
        x.height() != y.height()) {
        return std::nullopt;
    }
    try {
        const cv::Mat from = greyForFlow(x);
        const cv::Mat to = greyForFlow(y);
        cv::Mat flow;
        // The flow is measured on the reduced grid, so the field takes that size and its vectors
        // are in reduced pixels.
        cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_MEDIUM)->calc(from, to, flow);
        if (flow.type() != CV_32FC2 || flow.cols != from.cols || flow.rows != from.rows) {
            return std::nullopt;
        }
        FlowField field(flow.cols, flow.rows);
        for (int row = 0; row < flow.rows; ++row) {
            const float* source = flow.ptr<float>(row);
            // Copied row by row so the Mat's row step does not matter; each row gives 2 × cols
            // floats.
            std::copy(source, source + 2 * flow.cols, field.cells_.begin() + field.index(0, row));
        }
        return field;
    } catch (const cv::Exception&) {
        // Frames too small for the flow's patches, or memory: no flow.
        return std::nullopt;
    }
}

void FlowField::set(int x, int y, float dx, float dy) {
    cells_[index(x, y)] = dx;
    cells_[index(x, y) + 1] = dy;
}

// A separable box blur: a horizontal pass into scratch, then a vertical pass back into cells_.
// Coordinates past an edge are clamped, so edge values repeat. With radius 1 the span is 3, and
// cell 0 of a row becomes (c0 + c0 + c1) / 3.
void FlowField::smooth(int radius) {
    if (radius <= 0) {
        return;
    }
    const float span = static_cast<float>(2 * radius + 1);
    std::vector<float> scratch(cells_.size(), 0.0F);
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            float sumX = 0;
            float sumY = 0;
            for (int k = -radius; k <= radius; ++k) {
                const std::size_t at = index(std::clamp(x + k, 0, width_ - 1), y);
                sumX += cells_[at];
                sumY += cells_[at + 1];
            }
            scratch[index(x, y)] = sumX / span;
            scratch[index(x, y) + 1] = sumY / span;
        }
    }
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            float sumX = 0;
            float sumY = 0;
            for (int k = -radius; k <= radius; ++k) {
                const std::size_t at = index(x, std::clamp(y + k, 0, height_ - 1));
                sumX += scratch[at];
                sumY += scratch[at + 1];
            }
            cells_[index(x, y)] = sumX / span;
            cells_[index(x, y) + 1] = sumY / span;
        }
    }
}

std::vector<float> FlowField::consistencyWeights(const FlowField& other) const {
    std::vector<float> weights(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_),
                               0.0F);
    // Fields of different sizes give all-zero weights.
    if (other.width_ != width_ || other.height_ != height_) {
        return weights;
    }
    const float maxX = static_cast<float>(width_ - 1);
    const float maxY = static_cast<float>(height_ - 1);
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const float px = dx(x, y);
            const float py = dy(x, y);
            // The point this cell's vector lands on, clamped into the other field's grid.
            const float u = clampedCoordinate(static_cast<float>(x) + px, maxX);
            const float v = clampedCoordinate(static_cast<float>(y) + py, maxY);
            const int x0 = static_cast<int>(u);
            const int y0 = static_cast<int>(v);
            // Neighbours clamp at the last row and column; there u equals maxX, so fx is 0 and the
            // clamped neighbour adds nothing.
            const int x1 = std::min(x0 + 1, width_ - 1);
            const int y1 = std::min(y0 + 1, height_ - 1);
            const float fx = u - static_cast<float>(x0);
            const float fy = v - static_cast<float>(y0);
            const auto sample = [&](int component) {
                const auto at = [&](int cx, int cy) {
                    return other.cells_[index(cx, cy) + component];
                };
                // Bilinear interpolation of the other field's flow at the landing point.
                const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
                const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
                return top + (bottom - top) * fy;
            };
            // A reverse flow that exactly undoes this one gives a sum of zero; e is what is left,
            // in units of kConsistencyScale.
            const float ex = px + sample(0);
            const float ey = py + sample(1);
            const float e = std::sqrt(ex * ex + ey * ey) / kConsistencyScale;
            // The weight is 1 / (e² + 1): e = 0 gives 1, e = 1 gives 0.5 and e = 2 gives 0.2.
            weights[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                    static_cast<std::size_t>(x)] = 1.0F / (e * e + 1.0F);
        }
    }
    return weights;
}

}  // namespace velmora
