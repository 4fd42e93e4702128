#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "platform/media/OutputPixels.h"

struct spa_pod;
struct spa_pod_builder;
struct spa_rectangle;

// The formats a video source node offers and the buffers it asks for once its clients chose one:
// the params of its stream, built into the caller's pod builder. Any thread.
namespace velmora::platform::VideoSourceFormat {

// The most buffers a node asks for, and so the most it hands out at a time.
constexpr int kMaxBuffers = 8;
// The most formats a node offers.
constexpr std::size_t kMaxFormats = 5;

[[nodiscard]] bool isYuv(OutputFormat format);

// One offered format. The YUV formats name their colours (the matrix at video levels), so that a
// client that reads them needs no guess.
const spa_pod* enumFormat(spa_pod_builder& builder, OutputFormat format, const spa_rectangle& size,
                          OutputMatrix matrix);

// The format a Format param names, when it is one of offered (the last such one); nothing for a
// param that names none of them or that does not parse.
[[nodiscard]] std::optional<OutputFormat> negotiated(const spa_pod& param,
                                                     const std::vector<OutputFormat>& offered);

// What the node asks of the buffers for frames of format at width x height: their number, one
// block of a whole frame each, and a header meta.
std::array<const spa_pod*, 2> bufferParams(spa_pod_builder& builder, OutputFormat format, int width,
                                           int height);

}  // namespace velmora::platform::VideoSourceFormat
