/*
 * Checks the settings footer built from bundle info: the version line, the website title, and
 * opening the website. openUrl is captured into `opened`, so nothing is launched.
 */
#include "Velmora/ui/SettingsModel.h"

#include <gtest/gtest.h>

#include "tests/Velmora/ui/ModelFixture.h"

namespace velmora::uitest {
namespace {

class SettingsModelTest : public ModelFixture {
protected:
    void SetUp() override { make(); }

    // Builds a fresh SettingsModel over the fixture's state and hub, with a bundle made from the
    // given info dictionary; every model made here appends to the same `opened` list.
    std::unique_ptr<ui::SettingsModel> settingsWith(nlohmann::json info) {
        ui::SettingsModel::Options options;
        options.bundle = platform::Bundle::fromInfo(installedRoot, std::move(info));
        options.openUrl = [this](const QUrl& url) { opened.push_back(url); };
        return std::make_unique<ui::SettingsModel>(*state, main, hub, std::move(options));
    }

    std::vector<QUrl> opened;
};

TEST_F(SettingsModelTest, TheFooterReadsTheBundle) {
    const auto settings = settingsWith({{"CFBundleShortVersionString", "1.4"},
                                        {"CFBundleVersion", 27},
                                        {"VMWebsiteURL", "https://velmora.app/"}});
    // A build that is not a string reads as missing.
    EXPECT_EQ(settings->versionLine(), QStringLiteral("Version 1.4 (0)"));
    // The title is the address's host alone, without scheme or trailing slash.
    EXPECT_EQ(settings->websiteTitle(), QStringLiteral("velmora.app"));
    settings->openWebsite();
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("https://velmora.app/"))});
}

TEST_F(SettingsModelTest, AnAddressThatIsNoSecureWebAddressOpensNothing) {
    // The four addresses are empty, plain http, a file URL and one without a scheme. Each gives an
    // empty title, and the openWebsite() call after it must open nothing.
    for (const char* address : {"", "http://velmora.app", "file:///home", "velmora.app"}) {
        const auto settings = settingsWith({{"VMWebsiteURL", address}});
        EXPECT_TRUE(settings->websiteTitle().isEmpty()) << address;
        settings->openWebsite();
    }
    // Stays empty across all four models.
    EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace velmora::uitest
