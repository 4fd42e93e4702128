#pragma once

#include <optional>
#include <vector>

namespace velmora {

namespace platform {
class PixelBuffer;
}

// A dense optical-flow field: for each cell the displacement (dx, dy), in cells of this field, that
// carries the cell from the first frame to the second. A field may be smaller than the frames it
// was computed from; users stretch it over the frame and scale its displacements to frame pixels.
//
// A value; any thread.
class FlowField {
public:
    // Frames wider than this are scaled down before the flow is computed: the morph needs the
    // motion of regions, not of single pixels (its flow is box-smoothed over 7 cells anyway), and
    // the flow's cost grows with the area. A 720p frame gets a 320 × 180 field.
    static constexpr int kMaxWidth = 320;

    // A field of zero flow; sizes below 1 count as 1.
    FlowField(int width, int height);

    // The flow from frame x to frame y by DIS optical flow at its most accurate preset, computed
    // on the frames' grey levels, scaled down (area average) by the smallest whole factor that
    // makes them at most kMaxWidth wide. None when the frames are empty or of different sizes, or
    // when the flow cannot be computed.
    [[nodiscard]] static std::optional<FlowField> between(const platform::PixelBuffer& x,
                                                          const platform::PixelBuffer& y);

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] float dx(int x, int y) const { return cells_[index(x, y)]; }
    [[nodiscard]] float dy(int x, int y) const { return cells_[index(x, y) + 1]; }
    void set(int x, int y, float dx, float dy);

    // Box filter of 2 × radius + 1 cells along rows, then along columns, of both components; cells
    // beyond an edge repeat the edge cell.
    void smooth(int radius);

    // How far each cell's flow is confirmed by other, the flow in the opposite direction: where a
    // cell lands (its position plus its flow, clamped into the field), other is sampled bilinearly
    // and error = |own flow + sampled flow|; the weight is 1 / (1 + (error / 2.5)²). A row-major
    // array of width × height weights; all zero when other's size differs.
    [[nodiscard]] std::vector<float> consistencyWeights(const FlowField& other) const;

    static constexpr float kConsistencyScale = 2.5F;

private:
    [[nodiscard]] std::size_t index(int x, int y) const {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                static_cast<std::size_t>(x)) *
               2;
    }

    int width_;
    int height_;
    std::vector<float> cells_;  // (dx, dy) per cell, row by row, packed
};

}  // namespace velmora
