// Scenes of the screenshot program: the library and its tiles.

#include "tools/screenshots/Screenshots.h"

namespace velmora::test {
namespace {

TEST_F(Screenshots, Library) {
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));
    state->panel().setRoute(MenuRoute::Library);
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        // The library route is shot before any clips are added, which gives the empty state.
        shoot(panel, QStringLiteral("library-empty") + QLatin1String(suffix));
    }
    // A null name keeps whatever name clipRecord gives the clip. A null style passes std::nullopt
    // instead of a style.
    const struct {
        const char* id;
        const char* name;
        const char* style;
    } tiles[] = {
        {"5C0FFEE0-0000-4000-8000-000000000004", "Nodding along", "smooth"},
        {"5C0FFEE0-0000-4000-8000-000000000003", "Coffee sip", "lag"},
        {"5C0FFEE0-0000-4000-8000-000000000002", nullptr, "pingpong"},
        {"5C0FFEE0-0000-4000-8000-000000000001", "Desk, listening", nullptr},
    };
    std::vector<ClipMetadata> saved;
    for (const auto& tile : tiles) {
        // Creation values are spaced 3600 apart by insertion order. The first tile gets
        // 1,765,000,000 and the fourth gets 1,765,010,800.
        ClipMetadata clip =
            uitest::clipRecord(tile.id, 1'765'000'000 + 3600 * saved.size(),
                               tile.style ? std::optional<std::string>(tile.style) : std::nullopt);
        if (tile.name != nullptr) {
            clip.name = tile.name;
        }
        // The clip goes into the store the shelf reads from, and also into `saved` for the calls
        // below.
        clips->clips.push_back(clip);
        saved.push_back(clip);
    }
    writeThumbnails(saved);
    // The thumbnails are written first, so the reload sees them.
    state->clipShelf().reload();
    // Each tile gets a different state: the first clip is pinned, the fourth is marked new, and
    // the second is shown as processing.
    state->clipShelf().togglePin(saved[0]);
    state->clipShelf().setNewClipIds({saved[3].id});
    state->clipShelf().handleClipProcessing(saved[1]);
    settle();
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        shoot(panel, QStringLiteral("library") + QLatin1String(suffix));
    }
    // The first tile under the pointer, with its "More actions" menu open.
    QQuickItem* first = child(panel, "tile-5C0FFEE0-0000-4000-8000-000000000001");
    hover(child(first, "thumbnailArea"));
    // Lets the hover transition run before the menu button is clicked.
    animate(400);
    click(child(first, "moreButton"));
    animate(400);
    for (const auto& [appearance, suffix] : kAppearances) {
        palette()->setAppearance(appearance);
        shoot(panel, QStringLiteral("library-menu") + QLatin1String(suffix));
    }
}

// Library tiles: the looping clip's, one under the pointer with its controls, one being renamed.
TEST_F(Screenshots, LibraryTileStates) {
    const auto saved = saveClips(4);
    startWithDaemon();
    QQuickItem* panel = loadUrl(QString::fromLatin1(kPanelRootUrl));
    state->panel().setRoute(MenuRoute::Library);
    state->cameraSwitch().activateLoop(saved[2]);
    settleAll();
    shootBoth(panel, QStringLiteral("library-active"));
    auto tile = [&](const ClipMetadata& clip) { return child(panel, ("tile-" + clip.id).c_str()); };
    hover(child(tile(saved[3]), "thumbnailArea"));
    shootBoth(panel, QStringLiteral("library-hovered"));
    // Moves the pointer to another point in the window before the rename starts on a different
    // tile.
    QTest::mouseMove(window_.get(), QPoint(200, 610));
    QMetaObject::invokeMethod(tile(saved[1]), "startRename");
    settle();
    shootBoth(panel, QStringLiteral("library-renaming"));
}

}  // namespace
}  // namespace velmora::test
