/*
 * Checks that a log line reads "subsystem [category] level: message", that each message is written
 * to stderr as one line with inner newlines turned into spaces, and that defaultLog writes its
 * text unchanged.
 */
#include "platform/Log.h"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

TEST(Log, LineFormat) {
    EXPECT_EQ(Log::format("com.qelvarn.velmora", "AppState", Log::Level::Info, "published"),
              "com.qelvarn.velmora [AppState] info: published");
    EXPECT_EQ(Log::format("com.qelvarn.velmora.cameraext", "ClipPlayer", Log::Level::Error, "x"),
              "com.qelvarn.velmora.cameraext [ClipPlayer] error: x");
}

TEST(Log, WritesOneLinePerMessageOnStderr) {
    testing::internal::CaptureStderr();
    Log("sub", "Cat").notice("two\nlines");
    Log::defaultLog("Velmora: device added");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "sub [Cat] notice: two lines\nVelmora: device added\n");
}

}  // namespace
}  // namespace velmora::platform
