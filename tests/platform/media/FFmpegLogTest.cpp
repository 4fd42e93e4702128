/*
 * Checks that FFmpeg's log output reaches stderr only through the program's own log. stderrOf
 * redirects stderr to a file while a short movie is recorded and two messages are logged directly,
 * then the captured text is searched for encoder chatter, the dropped info line, and the
 * reformatted warning. A second test pins the mapping from FFmpeg levels to Log levels.
 */
#include "platform/media/FFmpegLog.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "platform/PixelBuffer.h"
#include "platform/media/MovieWriter.h"
#include "tests/support/ChildProcess.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// Everything the process writes on stderr while work runs.
std::string stderrOf(const std::function<void()>& work) {
    const fs::path file = test::sandbox() / "stderr.txt";
    // O_CLOEXEC keeps the capture descriptor out of any child process started meanwhile.
    const int capture = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The real stderr is duplicated before dup2 replaces it; without this copy it could not be
    // restored afterwards.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture, STDERR_FILENO);
    work();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(capture);
    // The file is read only after stderr is restored and the capture closed, so everything written
    // to it is in place.
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FFmpegLogTest, ARecordingWritesNoRawLinesAndWarningsComeThroughOurLog) {
    const std::string written = stderrOf([] {
        // Three 64 × 64 frames are enough to run the encoder, whose own output must not appear.
        auto writer = MovieWriter::open(test::sandbox() / "quiet.mov", 64, 64, nullptr);
        ASSERT_NE(writer, nullptr);
        auto frame = PixelBuffer::create(64, 64);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(writer->append(ImageView::of(*frame)));
        }
        EXPECT_TRUE(writer->finish());
        // Info level is expected to vanish, and the warning to arrive as a notice carrying the
        // program's prefix.
        av_log(nullptr, AV_LOG_INFO, "chatter nobody needs\n");
        av_log(nullptr, AV_LOG_WARNING, "something to know\n");
    });
    EXPECT_EQ(written.find("x264"), std::string::npos) << written;
    EXPECT_EQ(written.find("chatter"), std::string::npos) << written;
    EXPECT_NE(written.find("com.qelvarn.velmora.media [FFmpeg] notice: something to know\n"),
              std::string::npos)
        << written;
    std::istringstream lines(written);
    // Every captured line must carry the log prefix, so any raw line written past the log fails
    // here.
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.starts_with("com.qelvarn.velmora")) << line;
    }
}

// Panic and fatal map to Fault, error to Error, and warning to Notice; info, verbose and debug
// give nullopt and are dropped.
TEST(FFmpegLogTest, KeepsWarningsAndWorse) {
    EXPECT_EQ(FFmpegLog::levelFor(AV_LOG_PANIC), Log::Level::Fault);
    EXPECT_EQ(FFmpegLog::levelFor(AV_LOG_FATAL), Log::Level::Fault);
    EXPECT_EQ(FFmpegLog::levelFor(AV_LOG_ERROR), Log::Level::Error);
    EXPECT_EQ(FFmpegLog::levelFor(AV_LOG_WARNING), Log::Level::Notice);
    EXPECT_EQ(FFmpegLog::levelFor(AV_LOG_INFO), std::nullopt);
    EXPECT_EQ(FFmpegLog::levelFor(AV_LOG_VERBOSE), std::nullopt);
    EXPECT_EQ(FFmpegLog::levelFor(AV_LOG_DEBUG), std::nullopt);
}

}  // namespace
}  // namespace velmora::platform
