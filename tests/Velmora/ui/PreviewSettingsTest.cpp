/*
 * Checks that PreviewSettings reads the mirror, picture-in-picture swap and corner keys from the
 * model defaults on every access, and writes them back with a change signal only when the stored
 * value actually changes.
 */
#include "Velmora/ui/PreviewSettings.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "tests/Velmora/ui/ModelFixture.h"

namespace velmora::uitest {
namespace {

class PreviewSettingsTest : public ModelFixture {};

TEST_F(PreviewSettingsTest, AbsentKeysReadAsTheDefaultsAndStoredOnesAsStored) {
    make();
    ui::PreviewSettings& preview = screens->preview();
    EXPECT_TRUE(preview.mirrorPreview());
    EXPECT_FALSE(preview.pipSwapped());
    // No keys are stored yet, so these are the built-in defaults: mirrored, not swapped, corner 1.
    EXPECT_EQ(preview.pipCorner(), 1);

    // Written by someone else (the settings screen, an earlier launch): read as it is now.
    modelDefaults->set("mirrorPreview", false);
    // The getters see these values with no signal or reload in between, so they consult the
    // defaults on each call.
    modelDefaults->set("pipSwapped", true);
    modelDefaults->set("pipCorner", 2);
    EXPECT_FALSE(preview.mirrorPreview());
    EXPECT_TRUE(preview.pipSwapped());
    EXPECT_EQ(preview.pipCorner(), 2);

    // A number no int holds is no corner.
    modelDefaults->set("pipCorner", 1LL << 40);
    // 1 << 40 is 1099511627776, beyond int's range; instead of truncating it, pipCorner() reports
    // -1.
    EXPECT_EQ(preview.pipCorner(), -1);
}

TEST_F(PreviewSettingsTest, WritesAreStoredAndAnnouncedOnlyWhenTheyChangeSomething) {
    make();
    ui::PreviewSettings& preview = screens->preview();
    QSignalSpy mirror(&preview, &ui::PreviewSettings::mirrorPreviewChanged);
    QSignalSpy swapped(&preview, &ui::PreviewSettings::pipSwappedChanged);
    QSignalSpy corner(&preview, &ui::PreviewSettings::pipCornerChanged);

    preview.setMirrorPreview(true);  // the default already
    preview.setMirrorPreview(false);
    preview.setPipSwapped(true);
    preview.setPipCorner(1);  // the default already
    preview.setPipCorner(3);

    // Each spy counts one, because writing the value already held, such as corner 1 over the
    // default 1, emits nothing.
    EXPECT_EQ(mirror.count(), 1);
    EXPECT_EQ(swapped.count(), 1);
    EXPECT_EQ(corner.count(), 1);
    // The new values reach the defaults store itself and read back through its typed getters.
    EXPECT_FALSE(modelDefaults->boolValue("mirrorPreview"));
    EXPECT_TRUE(modelDefaults->boolValue("pipSwapped"));
    EXPECT_EQ(modelDefaults->integerValue("pipCorner"), 3);
}

}  // namespace
}  // namespace velmora::uitest
