#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Velmora/core/clips/ThumbnailProvider.h"
#include "Velmora/runtime/MainQueue.h"
#include "VelmoraShared/AppGroup.h"
#include "platform/Files.h"
#include "platform/media/JpegImage.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/media/TestClip.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using Image = ThumbnailProvider::Image;

ClipMetadata clipNamed(const std::string& id, bool hasLoopVariant = false) {
    return ClipMetadata{id,           Date::now(),    3.0,          1280,        720,
                        std::nullopt, hasLoopVariant, std::nullopt, std::nullopt};
}

// The clip's files in the clips folder, and any temporary file there.
std::set<std::string> clipFiles(const std::string& id) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(AppGroup::clipsDirectory())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(id, 0) == 0 || name.front() == '.') {
            names.insert(name);
        }
    }
    return names;
}

// A generator the test scripts: counts its calls and the movies it was asked for, and answers
// with a 64 × 36 picture (or nothing while `fails` is set).
struct ScriptedGenerator {
    std::atomic<int> calls{0};
    std::atomic<bool> fails{false};
    std::vector<fs::path> movies;  // written on the generation queue, read after settle()

    ThumbnailProvider::Generator generator() {
        return [this](const fs::path& movie) -> Image {
            ++calls;
            movies.push_back(movie);
            if (fails) {
                return nullptr;
            }
            return platform::PixelBuffer::create(64, 36, 0xFF4080C0u);
        };
    }
};

class ThumbnailProviderTest : public testing::Test {
protected:
    // The provider's answers, one per completion call.
    std::function<void(Image)> record(std::vector<Image>& into) {
        return [&into](Image image) {
            EXPECT_NE(image, nullptr);
            into.push_back(std::move(image));
        };
    }
    void settle() {
        provider.settle();
        main.runDue();
    }

    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    MainQueue main{clock};
    ScriptedGenerator scripted;
    ThumbnailProvider provider{main, scripted.generator()};
};

TEST_F(ThumbnailProviderTest, GeneratesOnceForConcurrentRequestsThenServesCacheAndFile) {
    const ClipMetadata clip = clipNamed("A1");
    std::vector<Image> first;
    std::vector<Image> second;
    provider.thumbnail(clip, record(first));
    provider.thumbnail(clip, record(second));
    settle();
    EXPECT_EQ(scripted.calls, 1);
    ASSERT_EQ(first.size(), 1U);
    EXPECT_TRUE(second.empty()) << "only the request that started the generation is answered";
    EXPECT_EQ(scripted.movies.front(), clip.movURL());

    // Written aside and moved into place: only the thumbnail, and a JPEG of the picture.
    const fs::path file = *ThumbnailProvider::thumbnailURL("A1");
    EXPECT_EQ(file.filename(), "A1_thumb.jpg");
    EXPECT_EQ(clipFiles("A1"), std::set<std::string>{"A1_thumb.jpg"});
    const auto decoded = platform::JpegImage::decode(platform::Files::readFile(file).bytes);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->width(), 64);

    // Cached: answered before returning.
    std::vector<Image> third;
    provider.thumbnail(clip, record(third));
    ASSERT_EQ(third.size(), 1U);
    EXPECT_EQ(third.front(), first.front());

    // A new provider (a later launch) reads the file and decodes no movie.
    ScriptedGenerator later;
    ThumbnailProvider relaunched(main, later.generator());
    std::vector<Image> fromFile;
    relaunched.thumbnail(clip, record(fromFile));
    ASSERT_EQ(fromFile.size(), 1U);
    EXPECT_EQ(fromFile.front()->width(), 64);
    relaunched.settle();
    EXPECT_EQ(later.calls, 0);
}

TEST_F(ThumbnailProviderTest, FailedGenerationAnswersNobodyAndTheNextRequestRetries) {
    const ClipMetadata clip = clipNamed("B2", true);
    std::vector<Image> answers;
    scripted.fails = true;
    provider.thumbnail(clip, record(answers));
    settle();
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(clipFiles("B2"), std::set<std::string>{});

    scripted.fails = false;
    provider.thumbnail(clip, record(answers));
    settle();
    EXPECT_EQ(scripted.calls, 2);
    EXPECT_EQ(answers.size(), 1U);
    EXPECT_EQ(scripted.movies.back(), clip.loopMovURL()) << "the playback movie";
}

TEST_F(ThumbnailProviderTest, AGenerationFinishingAfterInvalidationNeitherCachesNorWrites) {
    const ClipMetadata clip = clipNamed("C3");
    std::vector<Image> stale;
    provider.thumbnail(clip, record(stale));
    provider.settle();  // generated; its result waits for the main thread
    provider.invalidate("C3");
    main.runDue();
    EXPECT_TRUE(stale.empty());
    EXPECT_EQ(clipFiles("C3"), std::set<std::string>{});

    // Invalidated while running, then asked again: the new request starts its own generation,
    // and only it is answered.
    std::vector<Image> again;
    provider.thumbnail(clip, record(stale));
    provider.invalidate("C3");
    provider.thumbnail(clip, record(again));
    settle();
    EXPECT_EQ(scripted.calls, 3);
    EXPECT_TRUE(stale.empty());
    EXPECT_EQ(again.size(), 1U);
    EXPECT_EQ(clipFiles("C3"), std::set<std::string>{"C3_thumb.jpg"});

    // Invalidation forgets the picture and the file; a missing file is no error.
    provider.invalidate("C3");
    provider.invalidate("C3");
    EXPECT_EQ(clipFiles("C3"), std::set<std::string>{});
    provider.thumbnail(clip, record(again));
    settle();
    EXPECT_EQ(scripted.calls, 4);
    EXPECT_EQ(again.size(), 2U);
}

TEST_F(ThumbnailProviderTest, UnwritableOrDamagedFilesStillYieldThePicture) {
    // A folder in the file's place: the write fails, the picture still arrives and is cached.
    fs::create_directories(*ThumbnailProvider::thumbnailURL("D4"));
    std::vector<Image> answers;
    provider.thumbnail(clipNamed("D4"), record(answers));
    settle();
    ASSERT_EQ(answers.size(), 1U);
    provider.thumbnail(clipNamed("D4"), record(answers));
    EXPECT_EQ(answers.size(), 2U);
    EXPECT_EQ(scripted.calls, 1);
    EXPECT_EQ(clipFiles("D4"), std::set<std::string>{"D4_thumb.jpg"}) << "no temporary file left";

    // A damaged file is regenerated and replaced.
    const fs::path damaged = *ThumbnailProvider::thumbnailURL("E5");
    std::ofstream(damaged) << "not a jpeg";
    provider.thumbnail(clipNamed("E5"), record(answers));
    settle();
    EXPECT_EQ(answers.size(), 3U);
    EXPECT_NE(platform::JpegImage::decode(platform::Files::readFile(damaged).bytes), nullptr);

    // An id that cannot name a file is never used as one.
    provider.thumbnail(clipNamed("../escape"), record(answers));
    settle();
    EXPECT_EQ(answers.size(), 3U);
    EXPECT_FALSE(ThumbnailProvider::thumbnailURL("../escape").has_value());
}

TEST(ThumbnailProviderMovieTest, TheDefaultGeneratorTakesTheFrameAtATenthOfASecond) {
    const ClipMetadata clip = clipNamed("F6");
    ASSERT_TRUE(test::writeIndexedClip(clip.movURL(), 15, 1280, 720));
    MainQueue main;
    ThumbnailProvider provider(main);
    std::vector<Image> answers;
    provider.thumbnail(clip, [&](Image image) { answers.push_back(std::move(image)); });
    provider.settle();
    main.runDue();
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers.front()->width(), 640);
    EXPECT_EQ(answers.front()->height(), 360);
    EXPECT_EQ(test::readFrameIndex(platform::ImageView::of(*answers.front())), 3);
    const auto file = platform::Files::readFile(*ThumbnailProvider::thumbnailURL("F6"));
    const auto decoded = platform::JpegImage::decode(file.bytes);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(test::readFrameIndex(platform::ImageView::of(*decoded)), 3);

    // A movie that cannot be decoded: nobody is answered.
    const ClipMetadata broken = clipNamed("G7");
    ASSERT_TRUE(test::writeNonMovieFile(broken.movURL()));
    provider.thumbnail(broken, [&](Image image) { answers.push_back(std::move(image)); });
    provider.settle();
    main.runDue();
    EXPECT_EQ(answers.size(), 1U);
}

}  // namespace
}  // namespace velmora
