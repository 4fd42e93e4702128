#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "Velmora/core/loop/FlowField.h"

namespace velmora {

namespace platform {
class Bundle;
class PixelBuffer;
}  // namespace platform

// In-between frames that morph one BGRA frame into another, for the loop style that closes a clip
// with a morph from its last frame to its first.
//
// Two ways. interpolateFrames asks the optional interpolation model, the ONNX file
// "share/velmora/FrameInterpolator.onnx" of the bundle; it is loaded with OpenCV's dnn module on
// first use and kept, and a model that is missing or does not load is not tried again.
// flowMorphFrames needs no model: the two frames are warped towards each other along their optical
// flow and blended, each trusted only where its flow agrees with the other's.
//
// The model's interface: inputs "image0" (the frame to morph from) and "image1" (the frame to
// morph to), each a float tensor 1 × 4 × height × width holding the B, G, R and A bytes as values
// 0 … 255, and "time", a float tensor 1 × 1 × 1 × 1 with the position between them (0 < time < 1);
// output "interpolated", a float tensor 1 × 4 × height × width in the same layout. An output of
// another size, channel count or type, or with values that are not finite, is a model failure.
//
// Any thread: the model is loaded once even when several threads ask at the same time, and
// predictions on it are serialised. The frames are only read.
class FrameInterpolator {
public:
    using Frame = std::shared_ptr<platform::PixelBuffer>;

    // The model's file name among the bundle's resources.
    static constexpr const char* kModelResource = "FrameInterpolator.onnx";

    // The interpolator of this process, whose model comes from the running program's bundle.
    static FrameInterpolator& shared();

    // An interpolator whose model is bundle.resource(kModelResource).
    explicit FrameInterpolator(const platform::Bundle& bundle);
    ~FrameInterpolator();

    FrameInterpolator(const FrameInterpolator&) = delete;
    FrameInterpolator& operator=(const FrameInterpolator&) = delete;

    // count frames from the model at times i / (count + 1), i = 1 … count; an empty list when
    // there is no model, count < 1, the frames are empty or of different sizes, or the model fails
    // on any of them (frames already made are dropped, so a morph never mixes both ways).
    [[nodiscard]] std::vector<Frame> interpolateFrames(const platform::PixelBuffer& from,
                                                       const platform::PixelBuffer& to, int count);

    // Whether the model is loaded; loads it on first use.
    [[nodiscard]] bool hasModel();

    // Up to count frames the size of from, morphed along the optical flow: flows in both
    // directions, each smoothed with a box of radius kFlowSmoothingRadius, their consistency
    // weights, and one warpBlendFrame per frame at smoothstep times t = s² (3 − 2s),
    // s = i / (count + 1). Empty when count ≤ 0 (no flow is computed then), when the frames differ
    // in size, or when either flow cannot be computed; a frame that cannot be made is left out.
    [[nodiscard]] static std::vector<Frame> flowMorphFrames(const platform::PixelBuffer& from,
                                                            const platform::PixelBuffer& to,
                                                            int count);

    // One in-between at time t of a (weight 1 − t) and b (weight t): each output pixel takes the
    // flow cell under it (the field stretched over the frame, its displacements scaled to frame
    // pixels), samples a at its position moved back by t × forward and b at its position moved
    // back by (1 − t) × backward (bilinear, clamped to the frame's edges), and blends the samples
    // with weights (1 − t) × forwardWeights and t × backwardWeights normalised to sum 1, or plainly
    // 1 − t and t where that sum is below kMinimumWeightSum. Each byte is clamped to 0 … 255 and
    // truncated. None when the frames or fields differ in size, a weight array does not fit its
    // field, or the output cannot be allocated.
    [[nodiscard]] static Frame warpBlendFrame(const platform::PixelBuffer& a,
                                              const platform::PixelBuffer& b,
                                              const FlowField& forward, const FlowField& backward,
                                              const std::vector<float>& forwardWeights,
                                              const std::vector<float>& backwardWeights, float t);

    static constexpr int kFlowSmoothingRadius = 3;
    static constexpr float kMinimumWeightSum = 1e-4F;

private:
    struct Model;

    Model& model();

    std::filesystem::path modelPath_;
    std::once_flag loadOnce_;
    std::unique_ptr<Model> model_;
};

}  // namespace velmora
