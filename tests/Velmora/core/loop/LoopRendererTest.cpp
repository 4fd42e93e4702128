/*
 * Checks the loop renderer's output for each style. Ping-pong plays a clip forward and then
 * backward, the hold and simulated lag repeat the last frame, and the smooth style adds
 * in-betweens from the last picture back to the first. Each test writes a source movie at the
 * clip's path in the app group's clips directory, renders through a callback that arrives on the
 * render queue, and reads the output back with the movie reader. Results are judged by the frame
 * index drawn into indexed clips, by mean luma, by the track's size, duration and rotation, or by
 * FNV-1a hashes of the exact pictures handed to the encoder.
 */
#include "Velmora/core/loop/LoopRenderer.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <numeric>

#include "Velmora/core/loop/FrameCompactor.h"
#include "Velmora/core/loop/FrameInterpolator.h"
#include "VelmoraShared/AppGroup.h"
#include "platform/Bundle.h"
#include "platform/PixelBuffer.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "tests/Velmora/core/loop/InterpolationModels.h"
#include "tests/support/TestFacilities.h"
#include "tests/support/media/TestClip.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using Style = LoopRenderer::Style;

// A clip record with the given id and size; the remaining fields are fixed or empty.
ClipMetadata clipRecord(const std::string& id, int width, int height) {
    return ClipMetadata{id,           Date::now(), 1.0,          width,       height,
                        std::nullopt, false,       std::nullopt, std::nullopt};
}

// The index of a picture whose luma was turned clockwise by degrees, read after turning it back.
int indexTurnedBack(const platform::ImageView& view, int degrees) {
    // Wraps the luma plane without copying it, stepping rows by the plane's stride; the const_cast
    // only satisfies the constructor.
    const cv::Mat luma(view.height, view.width, CV_8UC1, const_cast<std::uint8_t*>(view.planes[0]),
                       static_cast<std::size_t>(view.strides[0]));
    cv::Mat back;
    // Each case undoes a clockwise turn of degrees: 90 turns back counter-clockwise, 180 turns by
    // half, and 270 falls through to the clockwise quarter turn.
    cv::rotate(luma, back,
               degrees == 90    ? cv::ROTATE_90_COUNTERCLOCKWISE
               : degrees == 180 ? cv::ROTATE_180
                                : cv::ROTATE_90_CLOCKWISE);
    // The turned luma goes into all three colour bytes of a packed pixel buffer, the form in which
    // readFrameIndex is handed it here.
    const auto grey = platform::PixelBuffer::create(back.cols, back.rows);
    for (int y = 0; y < back.rows; ++y) {
        for (int x = 0; x < back.cols; ++x) {
            std::fill_n(grey->row(y) + x * 4, 3, back.at<std::uint8_t>(y, x));
        }
    }
    return test::readFrameIndex(platform::ImageView::of(*grey));
}

// Every frame's index; -1 for a frame that carries none. With turnedBy, each picture is turned
// back by that many degrees before its index is read.
std::vector<int> frameIndices(const fs::path& movie, int turnedBy = 0) {
    std::string error;
    auto reader = platform::MovieReader::open(movie, &error);
    std::vector<int> indices;
    if (!reader) {
        // A movie that does not open fails the test and yields no indices.
        ADD_FAILURE() << error;
        return indices;
    }
    while (auto frame = reader->nextFrame()) {
        indices.push_back(turnedBy == 0 ? test::readFrameIndex(frame->view())
                                        : indexTurnedBack(frame->view(), turnedBy));
    }
    // The reader must stop at the true end, so that a decoding error is not taken for a shorter
    // movie.
    EXPECT_EQ(reader->status(), platform::MovieReader::Status::Completed);
    return indices;
}

// The mean luma of every frame, over the middle of the picture.
std::vector<double> frameLevels(const fs::path& movie) {
    std::string error;
    auto reader = platform::MovieReader::open(movie, &error);
    std::vector<double> levels;
    // A movie that does not open yields no levels, which the callers' size checks catch.
    while (reader) {
        auto frame = reader->nextFrame();
        if (!frame) {
            break;
        }
        const platform::ImageView view = frame->view();
        double sum = 0;
        int count = 0;
        // The middle half in each dimension; for 64 × 48 that is rows 12 to 35 and columns 16 to
        // 47.
        for (int y = view.height / 4; y < view.height * 3 / 4; ++y) {
            for (int x = view.width / 4; x < view.width * 3 / 4; ++x) {
                // Reads plane 0 byte by byte, which is the luma of a planar picture.
                sum += view.planes[0][y * view.strides[0] + x];
                ++count;
            }
        }
        levels.push_back(sum / count);
    }
    return levels;
}

platform::MovieReader::Track trackOf(const fs::path& movie) {
    std::string error;
    auto reader = platform::MovieReader::open(movie, &error);
    EXPECT_TRUE(reader) << error;
    // Returns a default track when the movie does not open, so the caller's checks fail instead of
    // reading from no reader.
    return reader ? reader->track() : platform::MovieReader::Track{};
}

// Both ends are included, and a negative step counts down, so range(8, 1, -1) is 8, 7, …, 1.
std::vector<int> range(int from, int to, int step = 1) {
    std::vector<int> values;
    for (int i = from; step > 0 ? i <= to : i >= to; i += step) {
        values.push_back(i);
    }
    return values;
}

std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A fingerprint of a picture's visible samples (FNV-1a over every plane's rows).
std::uint64_t pictureHash(const platform::ImageView& view) {
    // The 64-bit FNV-1a offset basis; the multiplier below is its prime.
    std::uint64_t hash = 1469598103934665603ULL;
    const auto mix = [&hash](const std::uint8_t* bytes, int count) {
        for (int i = 0; i < count; ++i) {
            hash = (hash ^ bytes[i]) * 1099511628211ULL;
        }
    };
    // A 4:2:0 planar picture hashes three planes, with the two chroma planes at half width and
    // half height. Any other format hashes one plane of four bytes per pixel.
    const bool planar = view.format == CompactFrame::kFormatYUV420P;
    for (int plane = 0; plane < (planar ? 3 : 1); ++plane) {
        const int shift = plane == 0 ? 0 : 1;
        // Only the visible bytes of each row are hashed, so padding beyond the width does not
        // change the hash.
        const int rowBytes = planar ? view.width >> shift : view.width * 4;
        for (int y = 0; y < view.height >> shift; ++y) {
            // The stride product is taken in ptrdiff_t before it is added to the pointer.
            mix(view.planes[plane] + static_cast<std::ptrdiff_t>(y) * view.strides[plane],
                rowBytes);
        }
    }
    return hash;
}

// The fingerprints of a movie's pictures as the renderer keeps them: read forward, upright, in
// the compact form at the displayed size.
std::vector<std::uint64_t> forwardHashes(const fs::path& movie) {
    std::string error;
    auto reader = platform::MovieReader::open(movie, &error);
    std::vector<std::uint64_t> hashes;
    if (!reader) {
        ADD_FAILURE() << error;
        return hashes;
    }
    const auto& track = reader->track();
    // Compacts at the displayed size and turns by the track's rotation, so the hashes match
    // upright pictures.
    FrameCompactor compactor(track.displayWidth, track.displayHeight, track.rotationDegrees);
    while (auto frame = reader->nextFrame()) {
        const auto compact = compactor.compact(frame->view());
        // A picture that fails to compact hashes as 0, so it cannot match a real one.
        hashes.push_back(compact ? pictureHash(compact->view()) : 0);
    }
    return hashes;
}

// A camera-like clip: a grainy scene that pans a little every frame, fresh grain on each.
bool writeGrainyClip(const fs::path& path, int frames, int width, int height,
                     int keyFrameInterval) {
    platform::MovieWriter::Options options;
    options.keyFrameInterval = keyFrameInterval;
    std::string error;
    auto writer = platform::MovieWriter::open(path, width, height, options, &error);
    if (!writer) {
        return false;
    }
    // A fixed seed makes the same clip on every run.
    cv::RNG random(7);
    // The scene is two pixels wider per frame, so frame i's window at x = 2i stays inside it; with
    // 100 frames the last window starts at 198 and ends at width + 198.
    cv::Mat scene(height, width + frames * 2, CV_8UC4);
    random.fill(scene, cv::RNG::UNIFORM, cv::Scalar::all(40), cv::Scalar::all(220));
    for (int i = 0; i < frames; ++i) {
        cv::Mat picture = scene(cv::Rect(i * 2, 0, width, height)).clone();
        cv::Mat grain(height, width, CV_8UC4);
        // Fresh grain of 0 to 12 on each frame, added to scene values of 40 to 220, stays within a
        // byte.
        random.fill(grain, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(12));
        picture += grain;
        const auto frame = platform::PixelBuffer::create(width, height);
        for (int y = 0; y < height; ++y) {
            // Copies row by row, width × 4 bytes at a time, so the two buffers' row strides need
            // not match.
            std::memcpy(frame->row(y), picture.ptr(y), static_cast<std::size_t>(width) * 4);
        }
        if (!writer->append(platform::ImageView::of(*frame))) {
            return false;
        }
    }
    return writer->finish();
}

class LoopRendererTest : public ::testing::Test {
protected:
    // Renders and waits for the result, which arrives on the render queue.
    bool render(LoopRenderer& renderer, const ClipMetadata& clip, Style style,
                const fs::path& output) {
        // The promise is shared with the callback, so a result that arrives after a timeout still
        // finds a live promise to set.
        auto result = std::make_shared<std::promise<bool>>();
        auto future = result->get_future();
        renderer.render(clip, style, output,
                        [result](bool written) { result->set_value(written); });
        // A render that never calls back fails after a minute instead of blocking the test.
        if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the render did not end";
            return false;
        }
        return future.get();
    }

    bool render(const ClipMetadata& clip, Style style, const fs::path& output) {
        // Makes a fresh renderer for each call, over the fixture's interpolator.
        LoopRenderer renderer(interpolator_);
        return render(renderer, clip, style, output);
    }

    fs::path clips_ = AppGroup::clipsDirectory();
    // The rendered loop is written here, beside the source clips.
    fs::path output_ = clips_ / "out_loop.tmp.mov";
    fs::path bundleRoot_ = test::sandbox() / "bundle";
    platform::Bundle bundle_ = platform::Bundle::fromInfo(bundleRoot_, nlohmann::json::object());
    // Built over the sandbox bundle; tests that need a model build their own interpolator after
    // writing the model.
    FrameInterpolator interpolator_{bundle_};
};

TEST_F(LoopRendererTest, PingPongPlaysTheClipBackwardsWithoutDoublingTheTurningFrames) {
    struct Case {
        int frames;
        std::vector<int> expected;
    };
    // Ten frames play 0 to 9, then 8 down to 1, 18 in all, so neither turning frame repeats when
    // the loop wraps back to 0. Two frames and 361 frames instead give the clip followed by 30
    // copies of its last frame.
    const Case cases[] = {
        {10, concat(range(0, 9), range(8, 1, -1))},
        {3, {0, 1, 2, 1}},
        {2, concat({0, 1}, std::vector<int>(30, 1))},  // too short to turn: the hold
        {360, concat(range(0, 359), range(358, 1, -1))},
        {361, concat(range(0, 360), std::vector<int>(30, 360))},  // too long to store
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames");
        const ClipMetadata clip = clipRecord("pp" + std::to_string(c.frames), 128, 96);
        ASSERT_TRUE(test::writeIndexedClip(clip.movURL(), c.frames, 128, 96));

        ASSERT_TRUE(render(clip, Style::Pingpong, output_));

        EXPECT_EQ(frameIndices(output_), c.expected);
        const auto track = trackOf(output_);
        // Thirty frames a second, so 18 frames last 0.6 s.
        EXPECT_NEAR(track.durationSeconds, c.expected.size() / 30.0, 1e-6);
        // The output keeps the source's size.
        EXPECT_EQ(track.width, 128);
        EXPECT_EQ(track.height, 96);
    }
}

TEST_F(LoopRendererTest, PingPongTurnsLargePicturesByTheFrameCountAlone) {
    // Imports of phone and camera sizes, each with more frames than the memory of 360 frames of
    // 1280 × 720 would hold at once: they play backwards all the same.
    struct Case {
        int width;
        int height;
        int frames;
    };
    const Case cases[] = {{1920, 1080, 170}, {3840, 2160, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " × " + std::to_string(c.height));
        const ClipMetadata clip = clipRecord("large", c.width, c.height);
        ASSERT_TRUE(test::writeIndexedClip(clip.movURL(), c.frames, c.width, c.height));

        ASSERT_TRUE(render(clip, Style::Pingpong, output_));

        // For example, 48 frames give 0 to 47 and then 46 down to 1, 94 in all.
        EXPECT_EQ(frameIndices(output_),
                  concat(range(0, c.frames - 1), range(c.frames - 2, 1, -1)));
    }
}

TEST_F(LoopRendererTest, PingPongEncodesTheSourcePicturesForwardThenBackward) {
    // The exact pictures handed to the encoder, not just their order: the reversed half must be
    // the very pictures of the forward half, whatever way the renderer finds them again.
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> make;
        int frames;
        int width;
        int height;
    };
    // The turned clip's record carries 96 × 160, its size after the 90-degree turn, while
    // writeRotatedClip is given 160 × 96.
    const Case cases[] = {
        {"a recording (key frame every second)",
         [](const fs::path& path) { return writeGrainyClip(path, 100, 320, 180, 30); }, 100, 320,
         180},
        {"an import with one key frame",
         [](const fs::path& path) { return writeGrainyClip(path, 75, 240, 136, 0); }, 75, 240, 136},
        {"a turned import with B-frames",
         [](const fs::path& path) { return test::writeRotatedClip(path, 64, 160, 96, 90); }, 64, 96,
         160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClipMetadata clip = clipRecord("pictures", c.width, c.height);
        ASSERT_TRUE(c.make(clip.movURL()));
        // The reference is the source as the renderer keeps it: read forward, upright and
        // compacted.
        const std::vector<std::uint64_t> source = forwardHashes(clip.movURL());
        ASSERT_EQ(source.size(), static_cast<std::size_t>(c.frames));
        std::vector<std::uint64_t> expected = source;
        // rbegin() + 1 skips the last picture and rend() − 1 stops before the first, so 100
        // pictures give 100 + 98 = 198 expected hashes.
        expected.insert(expected.end(), source.rbegin() + 1, source.rend() - 1);

        auto encoded = std::make_shared<std::vector<std::uint64_t>>();
        LoopRenderer renderer(interpolator_);
        // The tap sees every picture passed to the encoder and hashes it the same way as the
        // reference.
        renderer.setEncoderTap(
            [encoded](const platform::ImageView& view) { encoded->push_back(pictureHash(view)); });
        ASSERT_TRUE(render(renderer, clip, Style::Pingpong, output_));

        EXPECT_EQ(*encoded, expected);
    }
}

TEST_F(LoopRendererTest, HoldAndSimulatedLagRepeatTheLastFrame) {
    const ClipMetadata clip = clipRecord("held", 128, 96);
    ASSERT_TRUE(test::writeIndexedClip(clip.movURL(), 5, 128, 96));
    ASSERT_TRUE(render(clip, Style::SimulatedLag, output_));
    // Five frames, then the fifth repeated 30 more times.
    EXPECT_EQ(frameIndices(output_), concat(range(0, 4), std::vector<int>(30, 4)));
}

// A clip of solid grey frames from dark (frame 0) to light (the last frame).
bool writeRampClip(const fs::path& path, int frames, int width, int height) {
    std::string error;
    auto writer = platform::MovieWriter::open(path, width, height, &error);
    if (!writer) {
        return false;
    }
    for (int i = 0; i < frames; ++i) {
        // Integer steps from 40 to 180; with 8 frames the levels are 40, 60, …, 180.
        const auto level = static_cast<std::uint32_t>(40 + i * 140 / (frames - 1));
        const auto frame = platform::PixelBuffer::create(
            width, height, 0xFF000000u | level << 16 | level << 8 | level);
        if (!writer->append(platform::ImageView::of(*frame))) {
            return false;
        }
    }
    return writer->finish();
}

TEST_F(LoopRendererTest, SmoothTailMorphsFromTheLastFrameToTheFirst) {
    // The model makes its frames at even times i / 17; the flow morph at smoothstep times. With a
    // uniform change of brightness the flow is still, so each in-between is a plain blend and its
    // brightness tells which way made it.
    constexpr int kWidth = 64;
    constexpr int kHeight = 48;
    constexpr int kFrames = 8;
    const auto linear = [](int i) { return i / 17.0; };
    const auto smoothstep = [](int i) {
        const double s = i / 17.0;
        return s * s * (3 - 2 * s);
    };
    struct Case {
        const char* name;
        std::optional<test::InterpolationModel> model;
        std::function<double(int)> timing;
    };
    const Case cases[] = {
        {"no model: the flow morph", std::nullopt, smoothstep},
        {"the model", test::InterpolationModel::Blend, linear},
        {"a model of the wrong output size: the flow morph", test::InterpolationModel::HalfSize,
         smoothstep},
        {"a model of the wrong channel count: the flow morph",
         test::InterpolationModel::ThreeChannels, smoothstep},
    };
    // The check comes before the loop, so without Python and onnx even the case with no model is
    // skipped.
    VELMORA_REQUIRE_ONNX_PYTHON(python);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's model, so the no-model case really finds none.
        fs::remove_all(bundleRoot_);
        if (c.model) {
            ASSERT_TRUE(test::writeInterpolationModel(
                *python, bundle_.resource(FrameInterpolator::kModelResource), *c.model, kWidth,
                kHeight));
        }
        // A new interpolator for each case, built after the model file is in place.
        FrameInterpolator interpolator(bundle_);
        LoopRenderer renderer(interpolator);
        const ClipMetadata clip = clipRecord("ramp", kWidth, kHeight);
        ASSERT_TRUE(writeRampClip(clip.movURL(), kFrames, kWidth, kHeight));

        ASSERT_TRUE(render(renderer, clip, Style::Smooth, output_));

        const std::vector<double> levels = frameLevels(output_);
        // The clip's 8 frames, followed by 16 in-betweens.
        ASSERT_EQ(levels.size(), static_cast<std::size_t>(kFrames + 16));
        const double first = levels.front();
        // The last source frame, where the in-betweens start.
        const double last = levels[kFrames - 1];
        // The ramp must span well over 100 luma levels, enough to tell the two timings apart.
        ASSERT_GT(last - first, 100);
        for (int i = 1; i <= 16; ++i) {
            const double level = levels[static_cast<std::size_t>(kFrames - 1 + i)];
            // Each in-between lies on the way from last back to first. With the model, in-between
            // 1 lies 1/17 of the way, while the flow morph's smoothstep puts it about 0.01 of the
            // way.
            EXPECT_NEAR(level, last + c.timing(i) * (first - last), 2.5) << "in-between " << i;
            // Every in-between stays between the two ends of the ramp, to within one level.
            EXPECT_LT(level, last + 1);
            EXPECT_GT(level, first - 1);
        }
    }
}

TEST_F(LoopRendererTest, RotatedMovieIsRenderedUprightAtItsDisplayedSize) {
    for (const int rotation : {90, 180, 270}) {
        SCOPED_TRACE(std::to_string(rotation) + " degrees");
        const ClipMetadata clip = clipRecord("turned", 160, 96);
        ASSERT_TRUE(test::writeRotatedClip(clip.movURL(), 5, 160, 96, rotation));

        ASSERT_TRUE(render(clip, Style::Pingpong, output_));

        const auto track = trackOf(output_);
        // The turn is applied to the pixels, so the output carries no rotation.
        EXPECT_EQ(track.rotationDegrees, 0);
        // A quarter turn swaps width and height, while a half turn keeps 160 × 96.
        EXPECT_EQ(track.width, rotation == 180 ? 160 : 96);
        EXPECT_EQ(track.height, rotation == 180 ? 96 : 160);
        // Upright: the coded picture turned as the display matrix says, so the index reads only
        // after turning it back.
        EXPECT_EQ(frameIndices(output_, rotation), (std::vector<int>{0, 1, 2, 3, 4, 3, 2, 1}));
        EXPECT_EQ(frameIndices(output_)[0], -1);
    }
}

TEST_F(LoopRendererTest, OddSizedMovieIsWrittenAtTheEvenSizeBelow) {
    const ClipMetadata clip = clipRecord("odd", 161, 97);
    // A movie of odd size needs a codec without 4:2:0 subsampling: Motion JPEG in 4:4:4.
    if (!test::runQuietly({"ffmpeg", "-nostdin", "-f", "lavfi", "-i", "testsrc=size=161x97:rate=30",
                           "-frames:v", "6", "-c:v", "mjpeg", "-pix_fmt", "yuvj444p", "-y",
                           clip.movURL().string()})) {
        if (test::inCi()) {
            FAIL()
                << "ffmpeg could not make an odd-sized movie (scripts/install-deps.sh installs it)";
        }
        GTEST_SKIP() << "ffmpeg could not make an odd-sized movie";
    }
    // Confirms that the source really is odd-sized before rendering.
    ASSERT_EQ(trackOf(clip.movURL()).width, 161);

    ASSERT_TRUE(render(clip, Style::Pingpong, output_));

    const auto track = trackOf(output_);
    // Each dimension drops to the even number below it: 161 to 160 and 97 to 96.
    EXPECT_EQ(track.width, 160);
    EXPECT_EQ(track.height, 96);
    const std::vector<double> levels = frameLevels(output_);
    // Six frames ping-pong to 0 through 5 and then 4 down to 1, ten in all.
    ASSERT_EQ(levels.size(), 10U);
    // The source's pictures, not a neutral fill: the test pattern is bright in the middle.
    EXPECT_GT(levels.front(), 60);
}

TEST_F(LoopRendererTest, MovieWithoutAFrameFailsAndLeavesTheOlderOutput) {
    // A movie whose writer finishes without a single appended frame.
    const auto writeEmptyMovie = [](const fs::path& path) {
        std::string error;
        auto writer = platform::MovieWriter::open(path, 128, 96, &error);
        return writer && writer->finish();
    };
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> make;
    };
    // The last case makes nothing, leaving no file at the clip's path once the removal below has
    // run.
    const Case cases[] = {
        {"not a movie", test::writeNonMovieFile},
        {"no video track", test::writeAudioOnlyMovie},
        {"a video track without frames", writeEmptyMovie},
        {"no movie at all", [](const fs::path&) { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClipMetadata clip = clipRecord("broken", 128, 96);
        // Clears any file left by an earlier case.
        fs::remove(clip.movURL());
        ASSERT_TRUE(c.make(clip.movURL()));
        // A marker in the output path that must survive each failed render.
        std::ofstream(output_, std::ios::trunc) << "older loop";

        for (const Style style : {Style::Pingpong, Style::Smooth}) {
            // Both styles must report failure for every broken source.
            EXPECT_FALSE(render(clip, style, output_));
        }

        std::ifstream older(output_);
        // The whole file is read back and must still be the marker.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(older), {}), "older loop");
    }
}

}  // namespace
}  // namespace velmora
