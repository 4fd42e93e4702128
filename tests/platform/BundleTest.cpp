/*
 * Checks how Bundle::forExecutable finds Info.json from an executable path. For an executable
 * under root/bin it reads root/share/velmora/Info.json. For an executable that sits beside
 * Info.json, that folder becomes the root. The typed readers return empty results, never errors,
 * when the file is missing, unparsable, not an object, or holds values of the wrong type.
 */
#include "platform/Bundle.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/ChildProcess.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, since the sandbox starts without any bundle layout.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(Bundle, ProgramLayoutReadsInfoFromShare) {
    const fs::path root = test::sandbox() / "Velmora";
    writeFile(root / "share/velmora/Info.json",
              R"({"CFBundleIdentifier":"com.qelvarn.velmora","CFBundleVersion":"31",)"
              R"("VMExtensionUpdateUrgent":true})");
    // The root is the folder above bin, two levels up from the executable.
    const Bundle bundle = Bundle::forExecutable(root / "bin/velmora");
    EXPECT_EQ(bundle.root(), root);
    EXPECT_EQ(bundle.identifier(), "com.qelvarn.velmora");
    EXPECT_EQ(bundle.string("CFBundleVersion"), "31");
    EXPECT_EQ(bundle.boolean("VMExtensionUpdateUrgent"), true);
    // resource() builds the path under share even though no such file exists.
    EXPECT_EQ(bundle.resource("FrameInterpolator.onnx"),
              root / "share/velmora/FrameInterpolator.onnx");
}

TEST(Bundle, ExtensionLayoutReadsInfoBesideTheExecutable) {
    const fs::path dir = test::sandbox() / "ext/com.qelvarn.velmora.cameraext.systemextension";
    writeFile(dir / "Info.json", R"({"CFBundleIdentifier":"com.qelvarn.velmora.cameraext"})");
    const Bundle bundle = Bundle::forExecutable(dir / "velmora-cameraext");
    EXPECT_EQ(bundle.root(), dir);
    EXPECT_EQ(bundle.identifier(), "com.qelvarn.velmora.cameraext");
}

TEST(Bundle, MissingOrMalformedInfoReadsAsEmpty) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"missing", nullptr},
        {"not-json", "{\"CFBundleIdentifier\": "},
        {"array", "[1,2]"},
        {"wrong-types",
         R"({"CFBundleIdentifier":7,"CFBundleVersion":null,"VMExtensionUpdateUrgent":"yes"})"},
        {"empty-id", R"({"CFBundleIdentifier":""})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = test::sandbox() / c.name;
        if (c.text != nullptr) {
            writeFile(root / "share/velmora/Info.json", c.text);
        }
        const Bundle bundle = Bundle::forExecutable(root / "bin/velmora");
        EXPECT_FALSE(bundle.identifier());
        EXPECT_FALSE(bundle.string("CFBundleVersion"));
        EXPECT_FALSE(bundle.boolean("VMExtensionUpdateUrgent"));
    }
}

TEST(Bundle, TestProgramsHaveNoIdentifier) {
    // The test program's own bundle must give no identifier.
    EXPECT_FALSE(Bundle::main().identifier());
}

}  // namespace
}  // namespace velmora::platform
