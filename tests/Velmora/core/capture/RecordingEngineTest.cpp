#include "Velmora/core/capture/RecordingEngine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <numeric>
#include <random>
#include <sstream>
#include <thread>

#include "Velmora/runtime/MainQueue.h"
#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/ClipLibrary.h"
#include "platform/media/BGRAScaler.h"
#include "platform/media/MovieReader.h"
#include "platform/media/OutputPixels.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeCameraSystem.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/media/TestClip.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using platform::PixelBuffer;
using State = RecordingEngine::State;
using SaveStage = RecordingEngine::SaveStage;
using namespace std::chrono_literals;

constexpr platform::Nanos kTick{1'000'000'000 / 30};

// The camera as it reaches the engine: the picture it shows now (null: none), with the movie
// picture that comes with each of its frames, if any. The rig hands it to the engine as a new
// frame whenever it changed.
class FrameFeed {
public:
    void set(std::shared_ptr<const PixelBuffer> frame) {
        std::lock_guard guard(mutex_);
        frame_ = std::move(frame);
    }
    std::shared_ptr<const PixelBuffer> newest() {
        std::lock_guard guard(mutex_);
        return frame_;
    }
    void setMoviePicture(std::shared_ptr<const platform::CapturedFrame> picture) {
        std::lock_guard guard(mutex_);
        moviePicture_ = std::move(picture);
    }
    std::shared_ptr<const platform::CapturedFrame> moviePicture() {
        std::lock_guard guard(mutex_);
        return moviePicture_;
    }
    // The camera delivering its picture again: a new frame with the same pixels.
    void renew() {
        std::lock_guard guard(mutex_);
        if (!frame_) {
            return;
        }
        auto copy = PixelBuffer::create(frame_->width(), frame_->height());
        for (int y = 0; y < frame_->height(); ++y) {
            std::memcpy(copy->row(y), frame_->row(y), std::size_t(frame_->width()) * 4);
        }
        frame_ = std::move(copy);
    }

private:
    std::mutex mutex_;  // guards the fields below
    std::shared_ptr<const PixelBuffer> frame_;
    std::shared_ptr<const platform::CapturedFrame> moviePicture_;
};

// A restyle that keeps its calls for the test to answer.
struct PendingRestyle {
    std::vector<std::pair<ClipMetadata, LoopStyle>> calls;
    std::vector<RecordingEngine::RestyleDone> answers;
};

// Decoded frames of an indexed clip, each showing its index.
std::vector<std::shared_ptr<platform::VideoFrame>> indexedSources(int count) {
    std::vector<std::shared_ptr<platform::VideoFrame>> sources;
    const fs::path path = test::sandbox() / "indexed.mov";
    if (!test::writeIndexedClip(path, count, 320, 180)) {
        return sources;
    }
    auto reader = platform::MovieReader::open(path, nullptr);
    while (reader) {
        auto frame = reader->nextFrame();
        if (!frame) {
            break;
        }
        sources.push_back(std::move(frame));
    }
    return sources;
}

std::vector<fs::path> clipFiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(AppGroup::clipsDirectory())) {
        files.push_back(entry.path().filename());
    }
    return files;
}

// What the engine is handed and how it steps time: one frame timer tick per advance, the
// camera's frame, when new, arriving just before it.
struct Rig {
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    MainQueue mainQueue{clock};
    std::shared_ptr<test::FakeCameraSystem> cameras = std::make_shared<test::FakeCameraSystem>();
    std::shared_ptr<FrameFeed> feed = std::make_shared<FrameFeed>();
    std::shared_ptr<PendingRestyle> restyle = std::make_shared<PendingRestyle>();
    std::unique_ptr<RecordingEngine> engine;
    RecordingEngine::FrameInput input;
    std::shared_ptr<const PixelBuffer> delivered;  // the frame handed over last

    explicit Rig(bool withRestyle = true) {
        engine = std::make_unique<RecordingEngine>(mainQueue, cameras);
        input = engine->frameInput();
        if (withRestyle) {
            engine->setLoopRestyle([pending = restyle](const ClipMetadata& clip, LoopStyle style,
                                                       RecordingEngine::RestyleDone done) {
                pending->calls.emplace_back(clip, style);
                pending->answers.push_back(std::move(done));
            });
        }
    }

    void settle() {
        engine->settle();
        mainQueue.runDue();
    }
    // Hands the engine the camera's frame if it is new, or the news that it has none any more.
    void deliver() {
        const auto frame = feed->newest();
        if (frame != delivered) {
            input(ArrivedFrame{frame, frame ? feed->moviePicture() : nullptr, clock->now()});
            delivered = frame;
        }
    }
    // start() runs the first tick at once; every tick() after it runs one more.
    void start() {
        engine->start();
        deliver();
        settle();
    }
    void tick() {
        deliver();
        clock->advance(kTick);
        settle();
    }
    // A camera that delivers a new frame on every tick.
    void record(int frames) {
        start();
        for (int i = 1; i < frames; ++i) {
            feed->renew();
            tick();
        }
    }
    // Answers the restyle from another thread, as the loop renderer does.
    void answerRestyle(std::optional<ClipMetadata> result) {
        ASSERT_FALSE(restyle->answers.empty());
        auto done = restyle->answers.back();
        std::thread([&] { done(result); }).join();
        mainQueue.runDue();
    }
};

// Runs ffprobe on a file; empty when ffprobe is missing.
std::string ffprobe(const std::string& arguments, const fs::path& path) {
    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) {
        return {};
    }
    const std::string command = "ffprobe -v error " + arguments + " '" + path.string() + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string output;
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) {
        output.append(chunk, n);
    }
    pclose(pipe);
    return output;
}

// Four camera frames of noise, which the encoder cannot squeeze: they fill a small disk fast.
std::vector<std::shared_ptr<const PixelBuffer>> noiseFrames(unsigned seed) {
    std::minstd_rand noise(seed);
    std::vector<std::shared_ptr<const PixelBuffer>> frames;
    for (int i = 0; i < 4; ++i) {
        auto frame = PixelBuffer::create(1280, 720);
        for (int y = 0; y < 720; ++y) {
            for (int x = 0; x < 1280 * 4; ++x)
                frame->row(y)[x] = std::uint8_t(noise());
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Ticks without a frame are skipped and leave no gap; a camera slower than the timer gives
// repeated frames, not a shorter movie. 70 ticks of which 10 had no frame make a 2 s clip.
TEST(RecordingEngineTest, RecordsATwoSecondClipWithoutGapsSavesItAndHandsItToTheRestyle) {
    Rig rig;
    const auto sources = indexedSources(55);
    ASSERT_EQ(sources.size(), 55U);
    std::vector<int> plan(5, -1);  // no frame yet
    for (int i = 0; i < 30; ++i)
        plan.push_back(i);  // one new frame a tick
    for (int i = 30; i < 35; ++i)
        plan.insert(plan.end(), {i, i});  // the camera at 15 fps
    plan.insert(plan.end(), 5, -1);       // frames gone for a moment
    for (int i = 35; i < 55; ++i)
        plan.push_back(i);
    ASSERT_EQ(plan.size(), 70U);

    platform::BGRAScaler scaler("test");
    const auto showTick = [&](int t) {
        if (plan[std::size_t(t)] < 0) {
            rig.feed->set(nullptr);
            return;
        }
        auto frame = PixelBuffer::create(1920, 1080);
        scaler.scale(sources[std::size_t(plan[std::size_t(t)])]->view(), *frame);
        rig.feed->set(std::move(frame));
    };

    EXPECT_EQ(rig.engine->state(), State::ready());
    showTick(0);
    rig.engine->start();
    EXPECT_EQ(rig.engine->state(), State::recording());
    rig.settle();
    for (int t = 1; t < 70; ++t) {
        showTick(t);
        rig.tick();
    }
    EXPECT_DOUBLE_EQ(rig.engine->elapsed(), 2.0);
    ASSERT_TRUE(rig.engine->firstFrame());
    EXPECT_EQ(rig.engine->firstFrame()->width(), 1280);
    EXPECT_EQ(rig.engine->firstFrame()->height(), 720);
    EXPECT_EQ(test::readFrameIndex(platform::ImageView::of(*rig.engine->firstFrame())), 0);

    const double savedAt = rig.clock->wallSeconds();
    rig.engine->stop(false);
    EXPECT_EQ(rig.engine->state(), State::saving());
    EXPECT_EQ(rig.engine->saveStage(), SaveStage::Finishing);
    rig.settle();

    // Saved and listed; the restyle runs while the state stays saving.
    const auto clips = ClipLibrary::all();
    ASSERT_EQ(clips.size(), 1U);
    const ClipMetadata& clip = clips.front();
    EXPECT_EQ(clip.id.size(), 36U);
    EXPECT_EQ(QString::fromStdString(clip.id).toUpper().toStdString(), clip.id);
    EXPECT_EQ(clip, (ClipMetadata{clip.id, Date::fromUnix(savedAt), 2.0, 1280, 720, std::nullopt,
                                  false, std::nullopt, std::nullopt}));
    EXPECT_EQ(clip.movURL(), AppGroup::clipsDirectory() / (clip.id + ".mov"));
    ASSERT_EQ(rig.restyle->calls.size(), 1U);
    EXPECT_EQ(rig.restyle->calls[0].first, clip);
    EXPECT_EQ(rig.restyle->calls[0].second, LoopStyle::Pingpong);
    EXPECT_EQ(rig.engine->state(), State::saving());
    EXPECT_EQ(rig.engine->processingClip(), clip);
    rig.engine->start();  // nothing while saving
    EXPECT_EQ(rig.engine->state(), State::saving());

    ClipMetadata restyled = clip;
    restyled.hasLoopVariant = true;
    restyled.loopStyle = "pingpong";
    restyled.loopDurationSeconds = 4.0;
    rig.answerRestyle(restyled);
    EXPECT_EQ(rig.engine->state(), State::ready());
    EXPECT_EQ(rig.engine->saveStage(), SaveStage::None);
    EXPECT_EQ(rig.engine->processingClip(), std::nullopt);
    EXPECT_EQ(rig.engine->lastSavedClip(), restyled);
    EXPECT_EQ(rig.engine->elapsed(), 0.0);

    std::vector<int> expected;
    std::copy_if(plan.begin(), plan.end(), std::back_inserter(expected),
                 [](int i) { return i >= 0; });
    std::string error;
    auto reader = platform::MovieReader::open(clip.movURL(), &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->track().width, 1280);
    EXPECT_EQ(reader->track().height, 720);
    EXPECT_DOUBLE_EQ(reader->track().frameRate, 30.0);
    EXPECT_NEAR(reader->track().durationSeconds, 2.0, 1e-9);
    std::vector<int> indices;
    while (auto frame = reader->nextFrame()) {
        EXPECT_NEAR(frame->timeSeconds(), double(indices.size()) / 30.0, 1e-9);
        indices.push_back(test::readFrameIndex(frame->view()));
    }
    EXPECT_EQ(reader->status(), platform::MovieReader::Status::Completed);
    EXPECT_EQ(indices, expected);
}

// The movie holds the camera's own run of frames: a frame that arrived before the start is not
// its first, every frame that arrives while recording is appended once and in order however the
// arrivals fall between the ticks (two before one tick, none before the next), and a frame still
// waiting for a tick at the stop is in it, one after the stop is not.
TEST(RecordingEngineTest, TheMovieHoldsEveryFrameTheCameraSentWhileRecordingOnceAndInOrder) {
    Rig rig(false);
    constexpr int kFrames = 32;
    const auto sources = indexedSources(kFrames + 1);
    ASSERT_EQ(sources.size(), std::size_t(kFrames + 1));
    platform::BGRAScaler scaler("test");
    const auto frameOf = [&](int index) {
        auto frame = PixelBuffer::create(1280, 720);
        EXPECT_TRUE(scaler.scale(sources[std::size_t(index)]->view(), *frame));
        return std::shared_ptr<const PixelBuffer>(std::move(frame));
    };
    // The camera's frame i arrives at i / 30 s after the start, alternately 1 ms and 32 ms late:
    // the even frames just after a tick, the odd ones just before the next but one.
    const auto arriveAt = [&](platform::Nanos at, int index) {
        rig.clock->advance(at - rig.clock->now());
        rig.settle();
        rig.input(ArrivedFrame{frameOf(index), nullptr, at});
    };
    rig.input(ArrivedFrame{frameOf(kFrames), nullptr, rig.clock->now()});  // before the start
    rig.clock->advance(5ms);
    rig.engine->start();
    rig.settle();
    const platform::Nanos start = rig.clock->now();
    for (int i = 0; i < kFrames; ++i) {
        arriveAt(start + i * kTick + (i % 2 == 0 ? 1ms : 32ms), i);
    }
    rig.engine->stop(false);
    rig.input(ArrivedFrame{frameOf(kFrames), nullptr, rig.clock->now() + 1ms});  // after the stop
    rig.settle();

    ASSERT_TRUE(rig.engine->lastSavedClip());
    ASSERT_TRUE(rig.engine->firstFrame());
    EXPECT_EQ(test::readFrameIndex(platform::ImageView::of(*rig.engine->firstFrame())), 0);
    auto reader = platform::MovieReader::open(rig.engine->lastSavedClip()->movURL(), nullptr);
    ASSERT_TRUE(reader);
    std::vector<int> indices;
    while (auto frame = reader->nextFrame()) {
        indices.push_back(test::readFrameIndex(frame->view()));
    }
    std::vector<int> expected(kFrames);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(indices, expected);
    EXPECT_DOUBLE_EQ(rig.engine->lastSavedClip()->durationSeconds, kFrames / 30.0);
}

TEST(RecordingEngineTest, RecordedMovieProbesAsQuickTimeH264At30FramesASecond) {
    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) {
        if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true") {
            FAIL() << "ffprobe is missing (scripts/install-deps.sh installs it)";
        }
        GTEST_SKIP() << "ffprobe is not installed";
    }
    Rig rig(false);
    rig.feed->set(PixelBuffer::create(1280, 720, 0xFF3060A0u));
    rig.record(60);
    rig.engine->stop(false);
    rig.settle();
    ASSERT_TRUE(rig.engine->lastSavedClip());
    const fs::path movie = rig.engine->lastSavedClip()->movURL();

    const std::string stream = ffprobe(
        "-select_streams v:0 -show_entries "
        "stream=codec_name,pix_fmt,width,height,avg_frame_rate,time_base,nb_frames,duration,"
        "color_space,color_primaries,color_transfer:format=format_name:format_tags=major_brand "
        "-of default=noprint_wrappers=1",
        movie);
    for (const char* line :
         {"codec_name=h264", "pix_fmt=yuv420p", "width=1280", "height=720", "avg_frame_rate=30/1",
          "time_base=1/30", "nb_frames=60", "duration=2.000000", "color_space=bt709",
          "color_primaries=bt709", "color_transfer=bt709", "format_name=mov,mp4,m4a,3gp,3g2,mj2",
          "TAG:major_brand=qt  "}) {
        EXPECT_NE(stream.find(std::string(line) + "\n"), std::string::npos) << line << "\n"
                                                                            << stream;
    }
    // Frame times in time-scale units, in presentation order (ffprobe may add empty fields).
    std::istringstream frames(
        ffprobe("-select_streams v:0 -show_entries frame=pts -of csv=p=0", movie));
    std::vector<int> pts;
    for (std::string line; std::getline(frames, line);) {
        if (const auto digits = line.substr(0, line.find(',')); !digits.empty()) {
            pts.push_back(std::stoi(digits));
        }
    }
    std::vector<int> zeroTo59(60);
    std::iota(zeroTo59.begin(), zeroTo59.end(), 0);
    EXPECT_EQ(pts, zeroTo59);
}

// Aspect fill: a 4:3 frame is scaled by 2 and keeps its centre band of 720 lines; a frame wider
// than 16:9 keeps its centre columns.
TEST(RecordingEngineTest, AspectFillKeepsTheCentreOfTheCameraFrame) {
    constexpr std::uint32_t kRed = 0xFF0000E0u;
    constexpr std::uint32_t kGreen = 0xFF20C020u;
    constexpr std::uint32_t kBlue = 0xFFE00000u;
    struct Case {
        int width;
        int height;
        bool bandsAreRows;  // the cut-off parts are rows (top, bottom) or columns (left, right)
        int cut;            // source lines or columns cut off on each side
    };
    for (const Case& c :
         {Case{640, 480, true, 60}, Case{2560, 720, false, 640}, Case{1280, 1024, true, 152}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto frame = PixelBuffer::create(c.width, c.height, kGreen);
        for (int y = 0; y < c.height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(frame->row(y));
            for (int x = 0; x < c.width; ++x) {
                const int at = c.bandsAreRows ? y : x;
                const int size = c.bandsAreRows ? c.height : c.width;
                if (at < c.cut)
                    row[x] = kRed;
                if (at >= size - c.cut)
                    row[x] = kBlue;
            }
        }
        Rig rig(false);
        rig.feed->set(std::move(frame));
        rig.record(3);
        rig.engine->stop(false);
        rig.settle();

        ASSERT_TRUE(rig.engine->firstFrame());
        ASSERT_TRUE(rig.engine->lastSavedClip());
        auto reader = platform::MovieReader::open(rig.engine->lastSavedClip()->movURL(), nullptr);
        ASSERT_TRUE(reader);
        auto decoded = reader->nextFrame();
        ASSERT_TRUE(decoded);
        auto movieFrame = PixelBuffer::create(1280, 720);
        platform::BGRAScaler scaler("test");
        ASSERT_TRUE(scaler.scale(decoded->view(), *movieFrame));
        for (const PixelBuffer* picture :
             {rig.engine->firstFrame().get(), static_cast<const PixelBuffer*>(movieFrame.get())}) {
            // The edges of the picture, where a badly placed crop shows red or blue.
            for (const auto& [x, y] :
                 {std::pair{640, 0}, std::pair{640, 719}, std::pair{0, 360}, std::pair{1279, 360},
                  std::pair{0, 0}, std::pair{1279, 719}}) {
                const std::uint8_t* px = picture->row(y) + x * 4;
                EXPECT_NEAR(px[0], 0x20, 12) << x << "," << y;
                EXPECT_NEAR(px[1], 0xC0, 12) << x << "," << y;
                EXPECT_NEAR(px[2], 0x20, 12) << x << "," << y;
            }
        }
    }
}

// A camera frame that comes with its movie picture (a YUV camera's picture, already in the movie's
// format) is recorded from that picture, not converted from its BGRA frame; the first frame stays
// the BGRA one. Frames without one are converted as before.
TEST(RecordingEngineTest, AFrameWithAMoviePictureIsRecordedFromIt) {
    // In memory of its own, as the camera source keeps it.
    struct MoviePicture final : platform::CapturedFrame {
        explicit MoviePicture(std::uint32_t bgra)
            : bytes(platform::OutputPixels::frameBytes(platform::OutputFormat::I420, 1280, 720)),
              image(platform::OutputPixels::packedAt(platform::OutputFormat::I420, 1280, 720,
                                                     bytes.data())) {
            const auto fill = PixelBuffer::create(1280, 720, bgra);
            EXPECT_TRUE(platform::OutputPixels::write(platform::ImageView::of(*fill), image));
        }
        [[nodiscard]] int width() const override { return 1280; }
        [[nodiscard]] int height() const override { return 720; }
        void read(const std::function<void(const platform::ImageView&)>& reader) const override {
            reader(platform::OutputPixels::viewOf(image));
        }
        std::vector<std::uint8_t> bytes;
        platform::OutputImage image;
    };
    constexpr std::uint32_t kGreen = 0xFF20C020u;
    constexpr std::uint32_t kBlue = 0xFFE02020u;
    for (const bool withPictures : {true, false}) {
        SCOPED_TRACE(withPictures ? "with movie pictures" : "without");
        Rig rig(false);
        auto picture = std::make_shared<const MoviePicture>(kBlue);
        rig.feed->set(PixelBuffer::create(1280, 720, kGreen));
        if (withPictures) {
            rig.feed->setMoviePicture(picture);
        }
        rig.record(3);
        rig.engine->stop(false);
        rig.settle();
        ASSERT_TRUE(rig.engine->lastSavedClip());
        EXPECT_DOUBLE_EQ(rig.engine->lastSavedClip()->durationSeconds, 0.1);

        auto reader = platform::MovieReader::open(rig.engine->lastSavedClip()->movURL(), nullptr);
        ASSERT_TRUE(reader);
        auto movieFrame = PixelBuffer::create(1280, 720);
        platform::BGRAScaler scaler("test");
        for (int i = 0; i < 3; ++i) {
            auto decoded = reader->nextFrame();
            ASSERT_TRUE(decoded) << "frame " << i;
            ASSERT_TRUE(scaler.scale(decoded->view(), *movieFrame));
            const std::uint32_t expected = withPictures ? kBlue : kGreen;
            const std::uint8_t* px = movieFrame->row(360) + 640 * 4;
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(px[c], (expected >> (8 * c)) & 0xFF, 6) << "frame " << i;
            }
        }
        ASSERT_TRUE(rig.engine->firstFrame());
        EXPECT_EQ(rig.engine->firstFrame()->row(360)[640 * 4 + 1], 0xC0) << "the BGRA frame";
    }
}

TEST(RecordingEngineTest, CancelledAndEmptyRecordingsLeaveNoFilesAndNoClip) {
    Rig rig;
    rig.feed->set(PixelBuffer::create(1280, 720));
    rig.record(5);
    EXPECT_FALSE(clipFiles().empty());  // the movie being written
    rig.engine->stop(true);
    EXPECT_EQ(rig.engine->state(), State::recording());  // until the writer has finished
    rig.settle();
    EXPECT_EQ(rig.engine->state(), State::ready());
    EXPECT_EQ(rig.engine->saveStage(), SaveStage::None);
    EXPECT_EQ(rig.engine->elapsed(), 0.0);
    EXPECT_TRUE(clipFiles().empty());

    // Stopped before the first frame arrived: no clip, no restyle; the stage stays finishing.
    rig.feed->set(nullptr);
    rig.record(10);
    EXPECT_EQ(rig.engine->elapsed(), 0.0);
    EXPECT_EQ(rig.engine->firstFrame(), nullptr);
    rig.engine->stop(false);
    EXPECT_EQ(rig.engine->state(), State::saving());
    rig.settle();
    EXPECT_EQ(rig.engine->state(), State::ready());
    EXPECT_EQ(rig.engine->saveStage(), SaveStage::Finishing);
    EXPECT_TRUE(clipFiles().empty());
    EXPECT_TRUE(rig.restyle->calls.empty());
    EXPECT_EQ(rig.engine->lastSavedClip(), std::nullopt);
}

// A file-size limit stands in for a full disk (SIGXFSZ ignored, so writes fail with EFBIG).
VELMORA_CHILD(recordOntoAFullDisk) {
    int argc = 1;
    char name[] = "child";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    std::signal(SIGXFSZ, SIG_IGN);
    (void)AppGroup::clipsDirectory();
    const rlimit limit{512 * 1024, 512 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        return 10;
    }
    Rig rig;
    const auto frames = noiseFrames(3);
    rig.feed->set(frames[0]);
    rig.start();
    for (int t = 1; t < 30; ++t) {
        rig.feed->set(frames[std::size_t(t) % frames.size()]);
        rig.tick();
    }
    rig.engine->stop(false);
    rig.settle();
    const State state = rig.engine->state();
    std::fprintf(stderr, "state message: %s\n", state.message.c_str());
    if (state.kind != State::Case::Failed || state.message.rfind("Could not save clip: ", 0) != 0 ||
        state.message.find("File too large") == std::string::npos) {
        return 1;
    }
    if (!ClipLibrary::all().empty() || rig.engine->lastSavedClip() || !rig.restyle->calls.empty()) {
        return 2;
    }
    return clipFiles().empty() ? 0 : 3;
}

TEST(RecordingEngineTest, SaveFailuresEndInFailedWithoutAListedClip) {
    test::Child child("recordOntoAFullDisk");
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait(), 0);
    EXPECT_TRUE(clipFiles().empty());

    // The movie is written but its record cannot be: a folder stands where the record goes.
    Rig rig;
    rig.feed->set(PixelBuffer::create(1280, 720));
    rig.record(3);
    const auto files = clipFiles();
    ASSERT_EQ(files.size(), 1U);
    // The movie being written is "<id>.tmp.mov".
    const std::string name = files[0].string();
    const std::string id = name.substr(0, name.find('.'));
    fs::create_directory(AppGroup::clipsDirectory() / (id + ".json"));
    rig.engine->stop(false);
    rig.settle();
    EXPECT_EQ(rig.engine->state().kind, State::Case::Failed);
    EXPECT_EQ(rig.engine->state().message.rfind("Could not save clip: ", 0), 0U)
        << rig.engine->state().message;
    EXPECT_EQ(rig.engine->saveStage(), SaveStage::Finishing);
    EXPECT_EQ(rig.engine->elapsed(), 0.0);
    EXPECT_TRUE(ClipLibrary::all().empty());
    EXPECT_TRUE(fs::exists(AppGroup::clipsDirectory() / (id + ".mov")));
    EXPECT_TRUE(rig.restyle->calls.empty());
    rig.engine->start();  // nothing while failed
    EXPECT_EQ(rig.engine->state().kind, State::Case::Failed);
    rig.engine->prepare();
    EXPECT_EQ(rig.engine->state(), State::ready());
}

// The frames a movie holds, in order of their time stamps.
long framesIn(const fs::path& movie) {
    auto reader = platform::MovieReader::open(movie, nullptr);
    long frames = 0;
    while (reader && reader->nextFrame()) {
        ++frames;
    }
    return frames;
}

// The camera goes away while recording: no new frame comes. Its last frame is never repeated
// without a newer one after it; after a second the recording ends there and what was recorded
// until then is saved as a clip, and the recorder says that the camera stopped. A slow camera's
// repeats count once its next frame comes.
TEST(RecordingEngineTest, ACameraThatStopsEndsTheRecordingAndKeepsWhatWasRecorded) {
    Rig rig;
    std::vector<std::shared_ptr<const PixelBuffer>> frames;
    for (int i = 0; i < 2; ++i) {
        frames.push_back(PixelBuffer::create(1280, 720));
    }
    rig.feed->set(frames[0]);
    rig.start();
    rig.tick();
    rig.tick();
    rig.tick();
    EXPECT_DOUBLE_EQ(rig.engine->elapsed(), 1.0 / 30);  // its repeats wait for the next frame
    rig.feed->set(frames[1]);
    rig.tick();
    EXPECT_DOUBLE_EQ(rig.engine->elapsed(), 3.0 / 30) << "three intervals later: one repeat";

    testing::internal::CaptureStderr();
    for (int t = 1; t < RecordingEngine::kFramesPerSecond; ++t) {
        rig.tick();
    }
    EXPECT_EQ(rig.engine->state(), State::recording());
    EXPECT_DOUBLE_EQ(rig.engine->elapsed(), 3.0 / 30) << "frozen frames were written";
    rig.tick();  // a second without a new frame
    rig.settle();
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("The camera stopped delivering frames"), std::string::npos) << logged;

    // Saved as a stop saves it: listed, its movie in place, handed to the restyle.
    EXPECT_EQ(rig.engine->state(), State::saving());
    const auto clips = ClipLibrary::all();
    ASSERT_EQ(clips.size(), 1U);
    EXPECT_DOUBLE_EQ(clips[0].durationSeconds, 3.0 / 30);
    EXPECT_EQ(framesIn(clips[0].movURL()), 3) << "no frozen tail";
    ASSERT_EQ(rig.restyle->calls.size(), 1U);
    EXPECT_EQ(rig.restyle->calls[0].first, clips[0]);
    rig.answerRestyle(std::nullopt);
    EXPECT_EQ(rig.engine->state(), State::failed(RecordingEngine::kCameraStoppedClipSavedText));
    EXPECT_EQ(rig.engine->lastSavedClip(), clips[0]);
    EXPECT_EQ(rig.engine->elapsed(), 0.0);
    const std::vector<fs::path> kept{clips[0].id + ".json", clips[0].id + ".mov"};
    auto files = clipFiles();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, kept);

    rig.feed->set(frames[0]);  // the timer is gone: nothing more happens
    rig.tick();
    EXPECT_EQ(rig.engine->state(), State::failed(RecordingEngine::kCameraStoppedClipSavedText));
    rig.engine->prepare();
    EXPECT_EQ(rig.engine->state(), State::ready());

    // A camera that never gave a frame leaves nothing to keep.
    rig.feed->set(nullptr);
    rig.record(RecordingEngine::kFramesPerSecond);
    rig.settle();
    EXPECT_EQ(rig.engine->state(), State::failed(RecordingEngine::kCameraStoppedText));
    EXPECT_EQ(ClipLibrary::all().size(), 1U);
    EXPECT_EQ(rig.restyle->calls.size(), 1U);
    files = clipFiles();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, kept);
}

// The user's stop or cancel and the camera's end come at the same moment: the user's wins, and
// the recording ends once.
TEST(RecordingEngineTest, AStopAsTheCameraStopsEndsTheRecordingOnce) {
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancel" : "stop");
        Rig rig(false);
        const std::size_t clipsBefore = ClipLibrary::all().size();
        rig.feed->set(PixelBuffer::create(1280, 720));
        rig.record(3);
        for (int t = 1; t < RecordingEngine::kFramesPerSecond; ++t) {
            rig.tick();
        }
        ASSERT_EQ(rig.engine->state(), State::recording());
        rig.clock->advance(kTick);
        rig.engine->settle();  // the camera's end waits on the main queue
        rig.engine->stop(cancel);
        rig.settle();
        rig.settle();
        EXPECT_EQ(rig.engine->state(), State::ready());
        EXPECT_EQ(ClipLibrary::all().size(), clipsBefore + (cancel ? 0 : 1));
        if (!cancel) {
            EXPECT_DOUBLE_EQ(ClipLibrary::all().front().durationSeconds, 3.0 / 30);
        }
    }
}

// Puts the clips folder on a small file system of its own (mounted with flags), in a mount
// namespace of the calling process's. False when the system allows no such namespace.
bool mountClipsOnTheirOwn(unsigned long flags) {
    const fs::path clips = AppGroup::clipsDirectory();
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return false;
        }
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", clips.c_str(), "tmpfs", flags, "size=256k") == 0;
}

// The clips folder on a small file system of its own: the disk fills up while recording.
VELMORA_CHILD(recordUntilTheDiskIsFull) {
    int argc = 1;
    char name[] = "child";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    if (!mountClipsOnTheirOwn(0)) {
        return 77;
    }
    Rig rig;
    const auto frames = noiseFrames(5);
    testing::internal::CaptureStderr();
    rig.feed->set(frames[0]);
    rig.start();
    for (int t = 1; t < 60 && rig.engine->state() == State::recording(); ++t) {
        rig.feed->set(frames[std::size_t(t) % frames.size()]);
        rig.tick();
    }
    const std::string logged = testing::internal::GetCapturedStderr();
    std::fprintf(stderr, "state: %s\nlogged: %s\n", rig.engine->state().message.c_str(),
                 logged.c_str());
    if (rig.engine->state() != State::failed(RecordingEngine::kNoDiskSpaceText)) {
        return 1;
    }
    if (logged.find("Could not write the recording: ") == std::string::npos) {
        return 2;
    }
    if (!clipFiles().empty() || !ClipLibrary::all().empty() || !rig.restyle->calls.empty()) {
        return 3;
    }
    return rig.engine->elapsed() == 0.0 ? 0 : 4;
}

TEST(RecordingEngineTest, AFullDiskEndsTheRecordingInItsOwnWordsAndLeavesNothing) {
    test::Child child("recordUntilTheDiskIsFull");
    ASSERT_TRUE(child.started());
    const int status = child.wait();
    if (status == 77) {
        GTEST_SKIP() << "no mount namespace for a small file system";
    }
    EXPECT_EQ(status, 0);
}

// Records and never ends: the parent kills it mid-recording.
VELMORA_CHILD(recordUntilKilled) {
    int argc = 1;
    char name[] = "child";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    Rig rig;
    rig.feed->set(PixelBuffer::create(1280, 720));
    rig.start();
    for (int t = 1; t < 10; ++t) {
        rig.feed->set(PixelBuffer::create(1280, 720));
        rig.tick();
    }
    std::ofstream(test::sandbox() / "recording") << "x";
    for (;;) {
        ::pause();
    }
}

// A recording killed with SIGKILL leaves no movie under a clip's name; the next start removes its
// partial movie, and only once no writer holds it.
TEST(RecordingEngineTest, AKilledRecordingLeavesNoClipFileAndTheNextStartRemovesIt) {
    {
        test::Child child("recordUntilKilled");
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(test::waitFor([] { return fs::exists(test::sandbox() / "recording"); }));
        child.kill(SIGKILL);
        EXPECT_EQ(child.wait(), 128 + SIGKILL);
    }
    const auto left = clipFiles();
    ASSERT_EQ(left.size(), 1U);
    EXPECT_TRUE(left[0].string().ends_with(".tmp.mov")) << left[0];

    // A recording in progress stays.
    Rig rig;
    rig.feed->set(PixelBuffer::create(1280, 720));
    rig.start();
    ASSERT_EQ(clipFiles().size(), 2U);
    const std::vector<std::string> done = AppGroup::tidyContainer();
    EXPECT_EQ(done,
              std::vector<std::string>{"Removed 1 partial movie(s) that no writer holds from " +
                                       AppGroup::clipsDirectory().string()});
    const auto kept = clipFiles();
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_NE(kept[0], left[0]);
    rig.tick();
    rig.engine->stop(false);
    rig.settle();
    ASSERT_EQ(ClipLibrary::all().size(), 1U);
    EXPECT_TRUE(fs::exists(ClipLibrary::all()[0].movURL()));
}

// The clips folder on a read-only file system: the movie cannot be created.
VELMORA_CHILD(recordIntoAReadOnlyFolder) {
    int argc = 1;
    char name[] = "child";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    if (!mountClipsOnTheirOwn(MS_RDONLY)) {
        return 77;
    }
    Rig rig;
    rig.feed->set(PixelBuffer::create(1280, 720));
    rig.start();
    const State state = rig.engine->state();
    std::fprintf(stderr, "state: %d %s\n", int(state.kind), state.message.c_str());
    return state == State::failed("Could not save clip: Read-only file system") ? 0 : 1;
}

// A movie that cannot be created is a failure to save, told in the system's words, with no
// timer left running; the next prepare makes the recorder ready again.
TEST(RecordingEngineTest, AMovieThatCannotBeCreatedFailsAsASaveAndRunsNoTimer) {
    {
        test::Child child("recordIntoAReadOnlyFolder");
        ASSERT_TRUE(child.started());
        const int status = child.wait();
        if (status != 77) {
            EXPECT_EQ(status, 0) << "a read-only clips folder";
        }
    }

    // A file where the clips folder should be.
    Rig rig;
    QSignalSpy stateChanges(rig.engine.get(), &RecordingEngine::stateChanged);
    const fs::path clips = AppGroup::clipsDirectory();
    fs::remove_all(clips);
    {
        std::FILE* blocker = std::fopen(clips.c_str(), "w");
        ASSERT_NE(blocker, nullptr);
        std::fclose(blocker);
    }
    rig.feed->set(PixelBuffer::create(1280, 720));
    rig.start();
    EXPECT_EQ(rig.engine->state(), State::failed("Could not save clip: Not a directory"));
    EXPECT_TRUE(RecordingEngine::isStorageFailure(rig.engine->state().message));
    EXPECT_EQ(rig.engine->property("state").value<State>(), rig.engine->state());
    rig.tick();
    EXPECT_EQ(rig.engine->elapsed(), 0.0);
    EXPECT_EQ(rig.engine->firstFrame(), nullptr);
    EXPECT_EQ(stateChanges.count(), 2);  // recording, failed
    rig.engine->prepare();
    EXPECT_EQ(rig.engine->state(), State::ready());
    rig.engine->prepare();  // ready stays ready
    EXPECT_EQ(stateChanges.count(), 3);
    EXPECT_NE(State::failed("a"), State::failed("b"));
}

// The restyle decides the clip's final metadata; the stage and the processing clip follow the
// style. Without a restyle the saved metadata is the clip.
TEST(RecordingEngineTest, LoopStyleSetsTheStageAndTheRestyleResultIsTheLastSavedClip) {
    struct Case {
        LoopStyle style;
        bool withRestyle;
        bool restyleSucceeds;
        SaveStage stageWhileRestyling;
        bool processing;
    };
    for (const Case& c : {Case{LoopStyle::Pingpong, true, true, SaveStage::Finishing, true},
                          Case{LoopStyle::Smooth, true, false, SaveStage::Smoothing, true},
                          Case{LoopStyle::SimulatedLag, true, true, SaveStage::Finishing, false},
                          Case{LoopStyle::Pingpong, false, false, SaveStage::None, true}}) {
        SCOPED_TRACE(int(c.style));
        Rig rig(c.withRestyle);
        QSignalSpy processingChanges(rig.engine.get(), &RecordingEngine::processingClipChanged);
        std::vector<std::pair<std::string, LoopStyle>> renderFailures;
        QObject::connect(rig.engine.get(), &RecordingEngine::loopRenderFailed, rig.engine.get(),
                         [&](const ClipMetadata& clip, LoopStyle style) {
                             renderFailures.emplace_back(clip.id, style);
                         });
        rig.engine->setLoopStyle(c.style);
        rig.feed->set(PixelBuffer::create(1280, 720));
        rig.record(2);
        rig.engine->stop(false);
        rig.settle();
        const std::optional<ClipMetadata> saved = ClipLibrary::clip(
            ClipLibrary::all().empty() ? std::string() : ClipLibrary::all().front().id);
        ASSERT_TRUE(saved);
        std::optional<ClipMetadata> expected = saved;
        if (c.withRestyle) {
            ASSERT_EQ(rig.restyle->calls.size(), 1U);
            EXPECT_EQ(rig.restyle->calls[0].second, c.style);
            EXPECT_EQ(rig.engine->state(), State::saving());
            EXPECT_EQ(rig.engine->saveStage(), c.stageWhileRestyling);
            EXPECT_EQ(rig.engine->processingClip().has_value(), c.processing);
            if (c.restyleSucceeds) {
                expected->loopStyle = c.style == LoopStyle::SimulatedLag ? "lag" : "pingpong";
                expected->loopDurationSeconds = saved->durationSeconds;
            }
            rig.answerRestyle(c.restyleSucceeds ? expected : std::nullopt);
        }
        EXPECT_EQ(rig.engine->state(), State::ready());
        EXPECT_EQ(rig.engine->saveStage(), SaveStage::None);
        EXPECT_EQ(rig.engine->processingClip(), std::nullopt);
        EXPECT_EQ(rig.engine->lastSavedClip(), expected);
        EXPECT_EQ(processingChanges.count(), c.processing ? 2 : 0);
        EXPECT_EQ(renderFailures, (c.withRestyle && !c.restyleSucceeds
                                       ? std::vector{std::pair(saved->id, c.style)}
                                       : std::vector<std::pair<std::string, LoopStyle>>{}))
            << "a failed render is told once";
        for (const auto& clip : ClipLibrary::all()) {
            ClipLibrary::deleteClip(clip.id);
        }
    }
}

TEST(RecordingEngineTest, ListsRealCamerasOnlyAndKeepsAValidSelection) {
    Rig rig;
    const platform::CameraDevice desk{"cam-desk", "Desk Camera"};
    const platform::CameraDevice usb{"cam-usb", "USB Camera"};
    rig.cameras->setDevices(
        {desk, {"5E1F0A2B-0001-4000-A000-7B3D9E4F6A02", "Studio"}, {"other-node", "Velmora"}, usb});
    rig.engine->refreshCameras();
    rig.settle();
    EXPECT_EQ(rig.engine->availableCameras(), (std::vector{desk, usb}));
    EXPECT_EQ(rig.engine->selectedCameraUID(), "cam-desk");

    rig.engine->setSelectedCameraUID("cam-usb");
    rig.engine->refreshCameras();
    rig.settle();
    EXPECT_EQ(rig.engine->selectedCameraUID(), "cam-usb");  // still there: kept

    rig.cameras->setDevices({desk});
    rig.engine->refreshCameras();
    rig.settle();
    EXPECT_EQ(rig.engine->availableCameras(), (std::vector{desk}));
    EXPECT_EQ(rig.engine->selectedCameraUID(), "cam-desk");  // unplugged: the first one

    // A refresh asked for while one runs runs once more after it, so the list ends as the cameras
    // are at the last call.
    rig.cameras->setDevices({usb});
    rig.engine->refreshCameras();
    rig.engine->settle();  // discovered; the main thread has not taken the list yet
    rig.cameras->setDevices({});
    rig.engine->refreshCameras();
    rig.settle();  // the first list taken, and the second listing started
    rig.settle();  // the second list taken
    EXPECT_TRUE(rig.engine->availableCameras().empty());
    EXPECT_EQ(rig.engine->selectedCameraUID(), std::nullopt);
}

}  // namespace
}  // namespace velmora
