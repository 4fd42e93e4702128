/*
 * Tests the library screen's QML against a fake file-dialog service and a manual animation clock,
 * covering import, export, grid layout, lazy tile building, tile flags, menus, renaming, tooltips,
 * accessibility and keyboard focus. The fixture's SetUp gives the fake dialogs to the library
 * model before any screen loads. A test stores clips with addClip, which writes their movie files
 * and reloads the clip shelf, and only then builds the screen with loadScreen. Imports and exports
 * report from their own threads, so settleUntil pumps the main queue until the model's flags
 * change. HeldImport keeps an import's work blocked on a promise until the test releases it, so
 * the importing state can be observed while it lasts.
 */
#include <QQuickWindow>
#include <QSignalSpy>

#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <vector>

#include "Velmora/core/clips/HoverPreviewModel.h"
#include "Velmora/ui/ImporterModel.h"
#include "Velmora/ui/LibraryModel.h"
#include "tests/Velmora/qml/QmlHarness.h"
#include "tests/Velmora/support/FakeFileDialogs.h"
#include "tests/support/ChildProcess.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// A fixed clip id for tests that need one known clip; the export test expects its first group of
// characters in the proposed file name.
constexpr const char* kId = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

// Reads the whole file in binary mode into a string, which the tests compare with the text addClip
// wrote; a file that cannot be opened yields an empty string.
std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An import that waits until the test lets it finish.
class HeldImport {
public:
    // Opens the gate on destruction, so that a worker still waiting in work() is not left blocked
    // when a test ends early on a failed ASSERT.
    ~HeldImport() { release(); }

    // Every call of the returned function blocks on the shared future of gate_, records its source
    // under the mutex, and then returns or throws whatever result gives. The lambda captures this,
    // so the object must outlive every running import. work may be called only once per object,
    // because a promise hands out its future only once and a second get_future throws.
    ClipImporter::Work work(std::function<ClipMetadata(const fs::path&)> result) {
        return [this, gate = gate_.get_future().share(), result](const fs::path& source) {
            gate.wait();
            {
                std::lock_guard lock(mutex_);
                sources_.push_back(source);
            }
            return result(source);
        };
    }
    // call_once lets both the test and the destructor call release; a second set_value on the same
    // promise would throw.
    void release() {
        std::call_once(released_, [this] { gate_.set_value(); });
    }
    // Returns a copy taken under the lock, because a worker thread may still be appending.
    std::vector<fs::path> sources() {
        std::lock_guard lock(mutex_);
        return sources_;
    }

private:
    // Set once by release; every waiting worker wakes together through the shared future.
    std::promise<void> gate_;
    std::once_flag released_;
    std::mutex mutex_;
    // Each path the work was called with, in call order, guarded by mutex_.
    std::vector<fs::path> sources_;
};

// Fixture for the library screen; screens, state, clips, clipsFolder and the QML helpers come from
// QmlTest.
class LibraryScreenTest : public QmlTest {
protected:
    // Order matters: the base SetUp must build the screens before their library model can take the
    // fake dialogs, and the driver is installed so that animations move only when advanceBy is
    // called. chosen is the folder the export tests write into.
    void SetUp() override {
        QmlTest::SetUp();
        driver_.install();
        screens->library().setFileDialogs(dialogs);
        fs::create_directories(clipsFolder);
        fs::create_directories(chosen);
    }

    // Undoes SetUp in reverse order, with the driver removed before the base fixture tears down
    // the window.
    void TearDown() override {
        driver_.uninstall();
        QmlTest::TearDown();
    }

    ui::LibraryModel& library() { return screens->library(); }

    // The pointer rests on the tile's thumbnail until the hover controls have faded in.
    void hoverThumbnail(QQuickItem* tile) {
        // From outside the tile, so that the move is one.
        QTest::mouseMove(window_.get(), QPoint(window_->width() - 1, window_->height() - 1));
        // 400 ms of animation time covers the controls' fade-in, and settle then delivers the
        // resulting binding updates.
        hover(child(tile, "thumbnailArea"));
        driver_.advanceBy(400);
        settle();
    }

    // At the default width of 400 the grid test expects two columns, which later tests rely on
    // when they speak of both columns.
    QQuickItem* loadScreen(QSize size = {400, 572}) {
        return loadFile(QStringLiteral("library/LibraryScreen.qml"), size);
    }

    // Lists a clip (newest first) with its movies on disk.
    ClipMetadata addClip(const std::string& id, bool loopVariant = false) {
        // The timestamp grows with the number of clips already stored, so each later clip is
        // newer. For example, the third call gets 1'700'000'002, and the screen lists it ahead of
        // the first two.
        ClipMetadata clip = uitest::clipRecord(id, 1'700'000'000 + clips->clips.size());
        clip.hasLoopVariant = loopVariant;
        // The file contents name both the kind and the id, so bytesOf can tell which movie an
        // export copied.
        std::ofstream(clipsFolder / (id + ".mov")) << "recorded " << id;
        if (loopVariant) {
            std::ofstream(clipsFolder / (id + "_loop.mov")) << "loop " << id;
        }
        // The shelf is reloaded after the save so that the model lists the new record, and settle
        // lets the screen's bindings catch up.
        clips->save(clip);
        state->clipShelf().reload();
        settle();
        return clip;
    }

    // Settles until cond holds: the import's and the export's threads report on the main queue.
    bool settleUntil(const std::function<bool()>& cond) {
        // waitFor re-evaluates the lambda repeatedly. The settle inside each check delivers any
        // result a worker thread has queued before cond is read.
        return waitFor([&] {
            settle();
            return cond();
        });
    }

    // child finds the named item under screen. A missing item would be a null pointer here.
    bool enabled(QQuickItem* screen, const char* name) { return child(screen, name)->isEnabled(); }

    QQuickItem* tile(QQuickItem* screen, const std::string& id) {
        return child(screen, ("tile-" + id).c_str());
    }

    // Runs a tile's menu item as a click on it would.
    void trigger(QQuickItem* tile, const char* item) {
        // Sends the item's triggered signal directly, without opening the menu that holds it. The
        // ASSERTs only return from this helper, not from the calling test.
        auto* menuItem = child(tile, item);
        ASSERT_NE(menuItem, nullptr);
        ASSERT_TRUE(QMetaObject::invokeMethod(menuItem, "triggered"));
        settle();
    }

    // Exports the clip through its tile's menu and answers the save dialog with destination.
    void exportTo(QQuickItem* screen, const std::string& id, const fs::path& destination) {
        // Expects exactly one dialog to be shown, so any earlier dialog must already have been
        // answered.
        ASSERT_TRUE(QMetaObject::invokeMethod(tile(screen, id), "exportRequested"));
        settle();
        ASSERT_EQ(dialogs->shown.size(), 1U);
        dialogs->answer(QString::fromStdString(destination.string()));
        settle();
        // The copy runs off the main thread, so the helper waits until the model's exporting flag
        // drops before any file is checked.
        ASSERT_TRUE(settleUntil([&] { return !library().exporting(); }));
    }

    // Animations advance only through advanceBy, which keeps fades and delays deterministic.
    ManualAnimationDriver driver_;
    // The model and the test hold the same fake, so the test sees each dialog the screen asks for
    // and answers it.
    std::shared_ptr<FakeFileDialogs> dialogs = std::make_shared<FakeFileDialogs>();
    // Destination folder for exports, created in SetUp.
    const fs::path chosen = sandbox() / "chosen";
};

TEST_F(LibraryScreenTest, CancellingTheOpenDialogChangesNothing) {
    HeldImport import;
    int calls = 0;
    // The work counts its calls and throws if it ever runs; the test ends by requiring zero calls,
    // so a cancelled dialog must never start an import.
    screens->importer().setWork([&](const fs::path&) -> ClipMetadata {
        ++calls;
        throw std::runtime_error("never");
    });
    QQuickItem* screen = loadScreen();
    ASSERT_NE(screen, nullptr);
    // With no clips stored, the empty state shows in place of the grid.
    EXPECT_TRUE(child(screen, "emptyState")->isVisible());
    EXPECT_FALSE(child(screen, "libraryGrid")->isVisible());
    // There is no menu bar to record from here.
    EXPECT_EQ(child(screen, "emptyHint")->property("text").toString(),
              "Record from the home screen or import a video to start looping.");

    // The header's button and the empty state's button must behave the same way, so each one is
    // opened and then cancelled in turn.
    for (const char* button : {"importButton", "emptyImportButton"}) {
        SCOPED_TRACE(button);
        click(child(screen, button));
        ASSERT_EQ(dialogs->shown.size(), 1U);
        const auto& shown = dialogs->shown.front();
        EXPECT_FALSE(shown.save);
        EXPECT_EQ(shown.parent, window_.get()) << "shown above the screen's window";
        // Joining the filters with ';' lets a single contains check cover every filter string,
        // including the upper-case .MOV.
        const QString filter = shown.request.nameFilters.join(u';');
        for (const char* pattern : {"*.mov", "*.mp4", "*.m4v", "*.MOV"}) {
            EXPECT_TRUE(filter.contains(QLatin1String(pattern))) << pattern;
        }
        // nullopt answers the dialog as cancelled. Afterwards nothing may be importing, and both
        // buttons stay enabled for the next iteration.
        dialogs->answer(std::nullopt);
        settle();
        EXPECT_FALSE(library().importing());
        EXPECT_TRUE(enabled(screen, "importButton"));
        EXPECT_TRUE(enabled(screen, "emptyImportButton"));
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(clips->clips.size(), 0U);
}

TEST_F(LibraryScreenTest, AnImportDisablesTheButtonsThenListsTheClipAsNew) {
    HeldImport import;
    const ClipMetadata imported = uitest::clipRecord(kId, 1'700'000'100);
    // The work waits on the gate, so the import stays in progress while the button states are
    // checked.
    screens->importer().setWork(import.work([&](const fs::path&) { return imported; }));
    QQuickItem* screen = loadScreen();
    ASSERT_NE(screen, nullptr);

    click(child(screen, "emptyImportButton"));
    dialogs->answer(QStringLiteral("/home/someone/Movies/holiday.mp4"));
    settle();
    // Both buttons are disabled for the whole import, so that a second import cannot start.
    EXPECT_TRUE(library().importing());
    EXPECT_FALSE(enabled(screen, "importButton"));
    EXPECT_FALSE(enabled(screen, "emptyImportButton"));

    // The importer stores the record; the screen lists it once the import has ended.
    clips->save(imported);
    // The record is already stored, yet the empty state remains, so the screen must not list
    // anything before the import has ended.
    settle();
    EXPECT_TRUE(child(screen, "emptyState")->isVisible());
    import.release();
    // The gate opens only here; the result then comes back through the main queue, which
    // settleUntil pumps.
    ASSERT_TRUE(settleUntil([&] { return !library().importing(); }));
    // The work received exactly the path the dialog returned.
    EXPECT_EQ(import.sources(), std::vector<fs::path>{"/home/someone/Movies/holiday.mp4"});
    EXPECT_TRUE(enabled(screen, "importButton"));
    EXPECT_FALSE(child(screen, "emptyState")->isVisible());
    EXPECT_TRUE(child(screen, "libraryGrid")->isVisible());
    // The imported clip is marked new both on its tile and in the shelf's set of new ids.
    EXPECT_TRUE(child(tile(screen, kId), "newBadge")->isVisible());
    expectReadableInBothAppearances(child(tile(screen, kId), "newBadgeText"),
                                    child(tile(screen, kId), "newBadge"));
    EXPECT_TRUE(state->clipShelf().newClipIds().contains(kId));
    EXPECT_EQ(child(screen, "failureLine")->property("text").toString(), QString());
}

TEST_F(LibraryScreenTest, AFailedImportSaysSoInOneLineAndTheScreenOutlivesNothing) {
    HeldImport import;
    // The work throws the importer's error for a movie without a video track; the model is
    // expected to turn that error into its failure text.
    screens->importer().setWork(import.work([](const fs::path&) -> ClipMetadata {
        throw ClipImporter::ImportError(ClipImporter::ImportError::Code::NoVideoTrack);
    }));
    QQuickItem* screen = loadScreen();
    ASSERT_NE(screen, nullptr);
    click(child(screen, "importButton"));
    dialogs->answer(QStringLiteral("/tmp/sound-only.mov"));
    settle();
    // The screen goes away while the import runs; the import still ends in the model.
    window_.reset();
    import.release();
    ASSERT_TRUE(settleUntil([&] { return !library().importing(); }));
    // The failure text is the "Import failed: " prefix followed by the error's message; nothing is
    // stored on the shelf.
    EXPECT_EQ(library().failure(), QStringLiteral("Import failed: The movie has no video track."));
    EXPECT_TRUE(state->clipShelf().clips().empty());

    // A fresh screen shows the failure that was recorded while no screen existed, on a single
    // line, with import available again.
    screen = loadScreen();
    ASSERT_NE(screen, nullptr);
    auto* line = child(screen, "failureLine");
    EXPECT_EQ(line->property("text").toString(), library().failure());
    EXPECT_EQ(line->property("lineCount").toInt(), 1);
    EXPECT_TRUE(enabled(screen, "importButton"));
}

TEST_F(LibraryScreenTest, ExportProposesTheNameAndCopiesThePlaybackMovie) {
    const std::string plainId = "0A1B2C3D-0000-0000-0000-000000000000";
    addClip(plainId);
    // Only kId has a loop variant, so one export has to pick the loop movie and the other the
    // recorded one.
    addClip(kId, true);
    QQuickItem* screen = loadScreen();
    ASSERT_NE(screen, nullptr);

    // No settle is needed before the check: the save dialog is expected as soon as the tile emits
    // exportRequested.
    ASSERT_TRUE(QMetaObject::invokeMethod(tile(screen, kId), "exportRequested"));
    ASSERT_EQ(dialogs->shown.size(), 1U);
    EXPECT_TRUE(dialogs->shown.front().save);
    EXPECT_EQ(dialogs->shown.front().request.proposedName, QStringLiteral("Velmora-3F2504E0.mov"));
    EXPECT_EQ(dialogs->shown.front().request.defaultSuffix, QStringLiteral("mov"));
    // Cancelling the save dialog must leave no export running.
    dialogs->answer(std::nullopt);
    settle();
    EXPECT_FALSE(library().exporting());

    // The loop variant when there is one; an older file there is replaced.
    const fs::path destination = chosen / "Velmora-3F2504E0.mov";
    // A file already at the destination holds "older"; after the export it must hold the loop
    // movie's bytes, so the old file is replaced.
    std::ofstream(destination) << "older";
    exportTo(screen, kId, destination);
    EXPECT_EQ(bytesOf(destination), "loop " + std::string(kId));
    // Without one, the recorded movie.
    exportTo(screen, plainId, chosen / "plain.mov");
    EXPECT_EQ(bytesOf(chosen / "plain.mov"), "recorded " + plainId);
    EXPECT_EQ(library().failure(), QString());
}

TEST_F(LibraryScreenTest, AFailedExportKeepsTheOldFileAndSaysSo) {
    addClip(kId, true);
    QQuickItem* screen = loadScreen();
    ASSERT_NE(screen, nullptr);
    const fs::path older = chosen / "older.mov";
    const fs::path loop = clipsFolder / (std::string(kId) + "_loop.mov");
    const fs::path recorded = clipsFolder / (std::string(kId) + ".mov");
    // Each case gives a destination, a step to run before exporting, and text the failure line
    // must contain. The third case moves the loop movie away, so it has to stay last: the earlier
    // cases need that file in place.
    const struct {
        const char* name;
        fs::path destination;
        std::function<void()> before;
        const char* says;
    } cases[] = {
        {"over the exported movie itself", loop, [] {}, "over its own movie"},
        {"over the clip's recorded movie", recorded, [] {}, "over its own files"},
        {"with the movie gone", older, [&] { fs::rename(loop, chosen / "aside.mov"); },
         "could not be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // older is rewritten before every case, and it must still read "older" afterwards. In the
        // third case it is the destination of the failed export.
        std::ofstream(older) << "older";
        c.before();
        exportTo(screen, kId, c.destination);
        const QString line = child(screen, "failureLine")->property("text").toString();
        EXPECT_TRUE(line.startsWith(QStringLiteral("Export failed: "))) << line.toStdString();
        EXPECT_TRUE(line.contains(QLatin1String(c.says))) << line.toStdString();
        EXPECT_EQ(bytesOf(older), "older");
    }
    // The second case aimed at the recorded movie, and that movie must still hold its original
    // bytes.
    EXPECT_EQ(bytesOf(recorded), "recorded " + std::string(kId));
    // The loop movie moved aside in the last case is intact, so the failed export did not touch
    // it.
    EXPECT_EQ(bytesOf(chosen / "aside.mov"), "loop " + std::string(kId));
}

TEST_F(LibraryScreenTest, TheGridHasAsManyColumnsAsFit) {
    for (int i = 0; i < 5; ++i) {
        addClip("clip-" + std::to_string(i));
    }
    QQuickItem* screen = loadScreen();
    ASSERT_NE(screen, nullptr);
    // Pairs of width and expected columns. 347 and 348 sit on either side of the point where a
    // second column first fits.
    const std::pair<int, int> cases[] = {{400, 2}, {347, 1}, {348, 2}, {514, 3}, {200, 1}};
    for (const auto& [width, columns] : cases) {
        // The window and the screen item are resized together before the grid is read.
        window_->resize(width, 572);
        screen->setWidth(width);
        settle();
        auto* grid = child(screen, "tileGrid");
        EXPECT_EQ(grid->property("columns").toInt(), columns) << width;
        // clip-4 is the newest of the five clips, so it fills the first cell. It must sit 16
        // pixels from the screen's left edge at every width, and its width must equal
        // LibraryModel::columnWidth for that width.
        auto* first = tile(screen, "clip-4");
        EXPECT_EQ(first->mapToItem(screen, QPointF(0, 0)).x(), 16) << width;
        EXPECT_DOUBLE_EQ(first->width(), ui::LibraryModel::columnWidth(width)) << width;
    }
}

// A long library builds only the tiles in view and a few rows around them, holds pictures only for
// the tiles in view, and no hover player or pop-out window while nothing is hovered.
TEST_F(LibraryScreenTest, OnlyTheTilesInViewLoadTheirThumbnails) {
    constexpr int kClips = 100;
    for (int i = 0; i < kClips; ++i) {
        addClip("clip-" + std::to_string(i));
    }
    QQuickItem* screen = loadScreen();
    ASSERT_NE(screen, nullptr);
    settle();
    // A clip's tile, or null while it is not built.
    const auto builtTile = [&](const std::string& id) {
        const QString name = QString::fromStdString("tile-" + id);
        auto* found = screen->findChild<QQuickItem*>(name);
        return found != nullptr ? found : itemsNamed(screen, name).value(0);
    };
    // The tiles built, by clip index.
    const auto built = [&] {
        std::vector<int> found;
        for (int i = 0; i < kClips; ++i) {
            if (builtTile("clip-" + std::to_string(i)) != nullptr) {
                found.push_back(i);
            }
        }
        return found;
    };
    // A tile counts as asking for its picture when its thumbnail's still URL is set. A tile that
    // is not built counts as not asking.
    const auto asked = [&](const std::string& id) {
        QQuickItem* t = builtTile(id);
        return t != nullptr && !child(t, "thumbnail")->property("still").toUrl().isEmpty();
    };
    const auto thumbnailsAsked = [&] {
        int count = 0;
        for (int i = 0; i < kClips; ++i) {
            count += asked("clip-" + std::to_string(i)) ? 1 : 0;
        }
        return count;
    };
    // Two columns of tiles in a 572-pixel-high view: a few rows, far fewer than the clips.
    EXPECT_LE(built().size(), 24U) << "only the rows in view and a few around them are built";
    EXPECT_GT(thumbnailsAsked(), 0);
    EXPECT_LE(thumbnailsAsked(), 12);
    EXPECT_TRUE(asked("clip-99")) << "the newest clip is first";
    EXPECT_FALSE(asked("clip-0"));
    int windows = 0;
    int previews = 0;
    int players = 0;
    int menus = 0;
    // Counts pop-out windows, context menus, preview models and their players across all built
    // tiles. Players and windows must be absent while nothing is hovered, and menus must exist
    // only on tiles in view.
    for (const int i : built()) {
        QQuickItem* t = builtTile("clip-" + std::to_string(i));
        windows += static_cast<int>(t->findChildren<QQuickWindow*>().size());
        menus += t->findChild<QObject*>(QStringLiteral("contextMenu")) != nullptr ? 1 : 0;
        for (auto* object : t->findChildren<QObject*>()) {
            if (object->inherits("velmora::HoverPreviewModel")) {
                ++previews;
                players += object->property("player").value<QObject*>() != nullptr ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(windows, 0) << "no pop-out window while nothing is enlarged";
    EXPECT_EQ(previews, static_cast<int>(built().size()));
    EXPECT_EQ(players, 0);
    EXPECT_EQ(menus, thumbnailsAsked()) << "only the tiles in view hold their menus";

    // A hovered tile plays, and its pop-out window comes when the preview is enlarged.
    QQuickItem* first = tile(screen, "clip-99");
    hoverThumbnail(first);
    QObject* preview = nullptr;
    // Keeps the last HoverPreviewModel found among the tile's descendants.
    for (auto* object : first->findChildren<QObject*>()) {
        preview = object->inherits("velmora::HoverPreviewModel") ? object : preview;
    }
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(preview->property("player").value<QObject*>(), nullptr);
    // The menus of a tile in view open.
    click(child(first, "moreButton"));
    EXPECT_TRUE(
        first->findChild<QObject*>(QStringLiteral("moreMenu"))->property("opened").toBool());
    key(Qt::Key_Escape);
    click(child(first, "durationText"), std::nullopt, Qt::RightButton);
    auto* contextMenu = first->findChild<QObject*>(QStringLiteral("contextMenu"));
    EXPECT_TRUE(contextMenu->property("opened").toBool());
    key(Qt::Key_Escape);
    hoverThumbnail(first);
    // The preview gets the fixture's clock before pop is invoked, and pop enlarges the preview
    // into its own window.
    qobject_cast<HoverPreviewModel*>(preview)->setClock(clock);
    ASSERT_TRUE(QMetaObject::invokeMethod(preview, "pop"));
    settle();
    auto* popout = first->findChild<QQuickWindow*>();
    ASSERT_NE(popout, nullptr);
    EXPECT_TRUE(popout->isVisible());
    // Beside the thumbnail, not over it: the pointer stays on the thumbnail while the user
    // watches.
    const QRectF thumbnail =
        sceneRect(child(first, "thumbnailArea")).translated(window_->position());
    EXPECT_FALSE(QRectF(popout->geometry()).intersects(thumbnail));
    // A point one pixel inside the pop-out's left edge, at the height of the thumbnail's centre,
    // must fall inside the pop-out, which places the two side by side.
    EXPECT_TRUE(
        QRectF(popout->geometry()).contains(QPointF(popout->x() + 1, thumbnail.center().y())))
        << "level with the thumbnail";
    // Moving the pointer to the window's corner ends the hover, and with it the player and the
    // pop-out window.
    QTest::mouseMove(window_.get(), QPoint(window_->width() - 1, window_->height() - 1));
    settle();
    EXPECT_EQ(preview->property("player").value<QObject*>(), nullptr);
    EXPECT_EQ(first->findChild<QQuickWindow*>(), nullptr) << "the pop-out goes with the hover";

    // Scrolled to the end, the last tiles load theirs and the first ones let go.
    auto* flickable = child(screen, "libraryGrid")->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(flickable, nullptr);
    // Setting contentY to contentHeight minus the view's height scrolls to the last row. There the
    // oldest clip, clip-0, must ask for its picture and the newest must not.
    flickable->setProperty("contentY",
                           flickable->property("contentHeight").toReal() - flickable->height());
    settle();
    EXPECT_TRUE(asked("clip-0"));
    EXPECT_FALSE(asked("clip-99"));
    EXPECT_LE(thumbnailsAsked(), 12);
    EXPECT_LE(built().size(), 24U);
}

TEST_F(LibraryScreenTest, TheTileShowsItsClipsFlagsAndActsAtOnce) {
    const ClipMetadata clip = addClip(kId);
    // The clip is pinned and marked new before the screen loads, so both badges must show from the
    // start.
    state->clipShelf().togglePin(clip);
    state->clipShelf().setNewClipIds({kId});
    settle();
    QQuickItem* screen = loadScreen();
    ASSERT_NE(screen, nullptr);
    QQuickItem* t = tile(screen, kId);
    EXPECT_TRUE(child(t, "pinBadge")->isVisible());
    EXPECT_TRUE(child(t, "newBadge")->isVisible());
    EXPECT_FALSE(child(t, "loopingIcon")->isVisible());
    // Border width 1 is the resting border; the loop test expects width 2 while the clip is
    // looping.
    EXPECT_EQ(QQmlProperty::read(child(t, "tileBorder"), QStringLiteral("border.width")).toInt(),
              1);
    EXPECT_EQ(child(t, "sizeText")->property("text").toString(), QStringLiteral("1280×720"));
    EXPECT_EQ(child(t, "durationText")->property("text").toString(), QStringLiteral("1:02"));
    // The style badge follows the size, 4 points after it.
    auto* size = child(t, "sizeText");
    EXPECT_EQ(child(t, "styleBadge")->mapToItem(t, QPointF(0, 0)).x(),
              size->mapToItem(t, QPointF(size->width() + 4, 0)).x());
    // The pin item's label reflects the current state, and triggering it toggles the pin off and
    // switches the label.
    EXPECT_EQ(child(t, "pinItem")->property("text").toString(), QStringLiteral("Unpin go-to clip"));
    trigger(t, "pinItem");
    EXPECT_FALSE(state->clipShelf().pinnedClipId().has_value());
    EXPECT_EQ(child(t, "pinItem")->property("text").toString(), QStringLiteral("Pin as go-to"));

    // The hover controls show while the pointer rests on the thumbnail.
    EXPECT_FALSE(child(t, "hoverControls")->isVisible());
    hoverThumbnail(t);
    EXPECT_TRUE(child(t, "hoverControls")->isVisible());
    EXPECT_TRUE(child(t, "moreButton")->isVisible());

    // Processing: the dark layer and the progress row; no hover controls, no style submenu.
    auto* contextMenu = t->findChild<QObject*>(QStringLiteral("contextMenu"));
    ASSERT_NE(contextMenu, nullptr);
    // The context menu's entry count is taken before processing starts, so that exactly one entry
    // can be shown to go away.
    const int items = contextMenu->property("count").toInt();
    // Marks the clip as processing. The screen must then show the dark layer and the progress row,
    // hide the info row and the hover controls, and disable presses on the thumbnail.
    state->clipShelf().handleClipProcessing(clip);
    settle();
    hoverThumbnail(t);
    EXPECT_TRUE(child(t, "processingLayer")->isVisible());
    EXPECT_TRUE(child(t, "processingRow")->isVisible());
    EXPECT_FALSE(child(t, "infoRow")->isVisible());
    EXPECT_FALSE(child(t, "hoverControls")->isVisible());
    EXPECT_FALSE(child(t, "thumbnailPress")->property("enabled").toBool()) << "no press";
    EXPECT_EQ(contextMenu->property("count").toInt(), items - 1) << "no style submenu";

    // Delete, without a confirmation.
    trigger(t, "deleteItem");
    EXPECT_TRUE(state->clipShelf().clips().empty());
    EXPECT_TRUE(child(screen, "emptyState")->isVisible());
}

// The tile's tooltips (loop, more actions, loop style, and the rename field's cancel button) are
// the kit's, after its one delay like every other.
TEST_F(LibraryScreenTest, TheTilesTooltipsAreTheKitsWithItsDelay) {
    addClip(kId);
    QQuickItem* screen = loadScreen();
    ASSERT_NE(screen, nullptr);
    // tooltipsUnder collects the tile's tooltips; there must be four of them, each carrying the
    // kit's object name and a delay of 500.
    const QList<QObject*> tips = tooltipsUnder(tile(screen, kId));
    EXPECT_EQ(tips.size(), 4);
    for (QObject* tip : tips) {
        SCOPED_TRACE(tip->property("text").toString().toStdString());
        EXPECT_EQ(tip->objectName(), QStringLiteral("helpTip"));
        EXPECT_EQ(tip->property("delay").toInt(), 500);
    }
}

// "More actions" opens its menu: the button's tooltip goes, so that it covers no part of the menu.
TEST_F(LibraryScreenTest, TheMoreActionsTooltipGoesWhenItsMenuOpens) {
    addClip(kId);
    QQuickItem* screen = loadScreen();
    ASSERT_NE(screen, nullptr);
    QQuickItem* t = tile(screen, kId);
    hoverThumbnail(t);
    QQuickItem* button = child(t, "moreButton");
    // Hover must be enabled on the button for tooltipShownFor to bring its tooltip up.
    button->setProperty("hoverEnabled", true);  // as on a desktop with a pointer
    QObject* tip = tooltipShownFor(button);
    ASSERT_NE(tip, nullptr) << "the tooltip never showed";
    click(button);
    ASSERT_TRUE(t->findChild<QObject*>(QStringLiteral("moreMenu"))->property("opened").toBool());
    // Once the menu is open, the tooltip that was showing must be hidden.
    EXPECT_FALSE(tip->property("visible").toBool()) << "the tooltip stays over the menu";
    key(Qt::Key_Escape);
}

// The loop button's white symbol reads on a light picture (the light placeholder here): its
// material darkens what lies under it, and its shadow sets its edge off below it.
TEST_F(LibraryScreenTest, TheLoopButtonReadsOnALightPicture) {
    addClip(kId);
    // The light appearance is set before loading, so the tile's placeholder picture is a light
    // one.
    palette()->setAppearance(Palette::Appearance::Light);
    QQuickItem* screen = loadScreen();
    ASSERT_NE(screen, nullptr);
    QQuickItem* t = tile(screen, kId);
    hoverThumbnail(t);
    QQuickItem* button = child(t, "loopButton");
    ASSERT_TRUE(button->isVisible());
    // The white symbol must reach a contrast of at least 3 against the material sampled inside the
    // button.
    const QColor material = pixel(button, {8, 23});
    EXPECT_GE(contrastRatio(Qt::white, material), 3.0)
        << "the symbol on its material: " << material.name().toStdString();
    // Just under the circle it is darker than further out on the same picture.
    const QColor shadow = pixel(button, {23, 46.5});
    const QColor picture = pixel(button, {23, 58});
    // The pixel just below the circle must be more than 8 lightness points darker than a pixel
    // further down on the same picture.
    EXPECT_LT(shadow.lightness(), picture.lightness() - 8);
}

TEST_F(LibraryScreenTest, EachLoopActionAsksToLoopTheClip) {
    const ClipMetadata clip = addClip(kId);
    QQuickItem* screen = loadScreen();
    ASSERT_NE(screen, nullptr);
    QQuickItem* t = tile(screen, kId);
    const std::pair<const char*, std::function<void()>> actions[] = {
        {"a click on the thumbnail", [&] { click(child(t, "thumbnailPress")); }},
        {"the loop button",
         [&] {
             hoverThumbnail(t);
             auto* button = child(t, "loopButton");
             ASSERT_TRUE(button->isVisible());
             // The spy confirms that the click reached the button exactly once.
             QSignalSpy clicked(button, SIGNAL(clicked()));
             click(button);
             EXPECT_EQ(clicked.count(), 1);
         }},
        {"the context menu's item", [&] { trigger(t, "loopItem"); }},
    };
    for (const auto& [name, act] : actions) {
        SCOPED_TRACE(name);
        // Each action starts from the library route with a live target, so a Studio route and a
        // clip target afterwards can only come from that action.
        state->panel().setRoute(MenuRoute::Library);
        state->cameraSwitch().setTransitionTarget(TransitionTarget::live());
        settle();
        act();
        EXPECT_EQ(state->panel().route(), MenuRoute::Studio);
        ASSERT_TRUE(state->cameraSwitch().transitionTarget().clip().has_value());
        EXPECT_EQ(state->cameraSwitch().transitionTarget().clip()->id, kId);
    }

    // The looping clip: the coral border and the looping mark.
    state->cameraSwitch().performTransition(TransitionTarget::loop(clip), QStringLiteral("test"));
    settle();
    ASSERT_EQ(state->cameraSwitch().activeClipId(), std::optional<std::string>(kId));
    auto* border = child(t, "tileBorder");
    EXPECT_EQ(QQmlProperty::read(border, QStringLiteral("border.width")).toInt(), 2);
    EXPECT_EQ(QQmlProperty::read(border, QStringLiteral("border.color")).value<QColor>(),
              palette()->coral());
    EXPECT_TRUE(child(t, "loopingIcon")->isVisible());
}

TEST_F(LibraryScreenTest, RenamingCommitsOnceAndEscapeCallsNothing) {
    ClipMetadata clip = addClip(kId);
    clip.name = "Desk";
    // The clip is stored with a custom name so that the field has text to start from.
    clips->save(clip);
    state->clipShelf().reload();
    settle();
    QQuickItem* screen = loadScreen();
    ASSERT_NE(screen, nullptr);
    QQuickItem* t = tile(screen, kId);
    auto* field = child(t, "nameField");

    trigger(t, "renameItem");
    EXPECT_TRUE(field->isVisible());
    EXPECT_FALSE(child(t, "title")->isVisible());
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Desk"));
    EXPECT_TRUE(field->hasActiveFocus());
    // The typed draft is discarded by Escape, leaving the stored name unchanged.
    type(QStringLiteral("top"));
    key(Qt::Key_Escape);
    EXPECT_FALSE(field->isVisible());
    EXPECT_EQ(state->clipShelf().clips().front().name, "Desk");

    // Moving the focus out commits the draft, once.
    QSignalSpy renames(t, SIGNAL(rename(QString)));
    trigger(t, "renameItem");
    // The typed text lands after the existing name, giving "Desk 2". Moving the focus to another
    // item commits it, and the spy requires exactly one rename signal.
    type(QStringLiteral(" 2"));
    child(screen, "importButton")->forceActiveFocus();
    settle();
    EXPECT_FALSE(field->isVisible());
    EXPECT_EQ(renames.count(), 1);
    EXPECT_EQ(state->clipShelf().clips().front().name, "Desk 2");

    // An empty name removes the custom one; the field starts empty and shows the old name.
    trigger(t, "renameItem");
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Desk 2"));
    // Setting the text property does not count as a user edit, so textEdited is invoked by hand
    // before Return commits. The empty draft clears the custom name, leaving it without a value.
    field->setProperty("text", QString());
    QMetaObject::invokeMethod(field, "textEdited");
    key(Qt::Key_Return);
    EXPECT_FALSE(state->clipShelf().clips().front().name.has_value());
    trigger(t, "renameItem");
    EXPECT_EQ(field->property("text").toString(), QString());
    // With the field empty, its placeholder must be visible and show some text.
    QQuickItem* placeholder = field->findChild<QQuickItem*>(QStringLiteral("namePlaceholder"));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_FALSE(placeholder->property("text").toString().isEmpty());
    EXPECT_TRUE(placeholder->isVisible());
    key(Qt::Key_Escape);
}

TEST_F(LibraryScreenTest, TileMenusAreDesktopMenusInsideThePanelWithRoomForTheirSubmenu) {
    for (int i = 0; i < 4; ++i) {
        addClip("clip-" + std::to_string(i));
    }
    QQuickItem* screen = loadScreen();
    ASSERT_NE(screen, nullptr);
    // Every tile is checked in both appearances, since the menus must work in each.
    for (const auto appearance : {Palette::Appearance::Light, Palette::Appearance::Dark}) {
        palette()->setAppearance(appearance);
        settle();
        // Both columns, each tile's context menu opened at either end of its info line.
        for (int i = 0; i < 4; ++i) {
            QQuickItem* t = tile(screen, "clip-" + std::to_string(i));
            // Six pixels down from the top of the duration text lands on the tile's info line. The
            // menu is opened four pixels in from each end, for both columns.
            const double y = child(t, "durationText")->mapToItem(t, QPointF(0, 6)).y();
            for (const double x : {4.0, t->width() - 4}) {
                SCOPED_TRACE("tile " + std::to_string(i) + " at " + std::to_string(int(x)));
                click(t, QPointF(x, y), Qt::RightButton);
                expectMenuWithSubmenu(t->findChild<QObject*>(QStringLiteral("contextMenu")));
            }
        }
    }
}

// The "More actions" menu: Escape closes the innermost menu, and a style chosen in its submenu
// closes the whole chain (the choice starts the processing, which takes the submenu away).
TEST_F(LibraryScreenTest, AStyleChosenFromTheMoreMenuClosesTheMenuAndItsSubmenu) {
    addClip(kId, true);
    QQuickItem* screen = loadScreen();
    ASSERT_NE(screen, nullptr);
    QQuickItem* t = tile(screen, kId);
    auto* more = t->findChild<QObject*>(QStringLiteral("moreMenu"));
    ASSERT_NE(more, nullptr);
    hoverThumbnail(t);
    click(child(t, "moreButton"));
    // expectMenuWithSubmenu checks the opened menu; the menu is opened a second time below for the
    // style choice.
    expectMenuWithSubmenu(more);

    hoverThumbnail(t);
    click(child(t, "moreButton"));
    ASSERT_TRUE(more->property("opened").toBool());
    QQuickItem* opener = nullptr;
    // Keeps the last item that carries a submenu, which is taken to be the style submenu's opener.
    for (QQuickItem* item : menuItems(more)) {
        opener = item->property("subMenu").value<QObject*>() != nullptr ? item : opener;
    }
    ASSERT_NE(opener, nullptr);
    click(opener);
    auto* submenu = opener->property("subMenu").value<QObject*>();
    ASSERT_TRUE(submenu != nullptr && submenu->property("opened").toBool());
    QSignalSpy restyles(t, SIGNAL(restyle(int)));
    // Choosing a style must emit restyle once and close both the submenu and the menu that holds
    // it.
    click(menuItems(submenu).value(2));  // "AI morph"
    EXPECT_EQ(restyles.count(), 1);
    EXPECT_FALSE(submenu->property("visible").toBool());
    EXPECT_FALSE(more->property("visible").toBool()) << "the menu the submenu was in closes too";
}

// A screen reader finds the items of a tile's menus by their names and presses them as clicks do.
TEST_F(LibraryScreenTest, AScreenReaderPressesTheItemsOfATilesMenus) {
    addClip(kId);
    QQuickItem* screen = loadScreen();
    ASSERT_NE(screen, nullptr);
    QQuickItem* t = tile(screen, kId);
    // Looks up a visible accessible menu item by its name in the window, giving null when none is
    // offered.
    const auto shown = [&](const char* name) {
        return accessibleShown(window_.get(), QString::fromUtf8(name), QAccessible::MenuItem);
    };
    hoverThumbnail(t);
    // Pressing through accessibility opens the more menu, which must offer Rename but not Loop.
    ASSERT_TRUE(pressAccessibly(child(t, "moreButton")));
    settle();
    ASSERT_NE(shown("Rename…"), nullptr) << "the menu's items are not offered";
    EXPECT_EQ(shown("Loop this clip"), nullptr) << "only the context menu offers it";
    // An accessible press on Rename starts renaming on the tile and closes the menu, so Export is
    // no longer offered.
    ASSERT_TRUE(pressAccessibly(shown("Rename…")));
    settle();
    EXPECT_TRUE(t->property("renaming").toBool());
    EXPECT_EQ(shown("Export…"), nullptr) << "the press closes the menu";
    key(Qt::Key_Escape);

    // A right click on the info line opens the context menu, which offers Loop, Pin and Delete.
    // Each press acts on the shelf.
    const QPointF info = child(t, "durationText")->mapToItem(t, QPointF(0, 6));
    click(t, info, Qt::RightButton);
    ASSERT_NE(shown("Loop this clip"), nullptr);
    ASSERT_TRUE(pressAccessibly(shown("Pin as go-to")));
    settle();
    EXPECT_EQ(state->clipShelf().pinnedClipId(), std::optional<std::string>(kId));
    click(t, info, Qt::RightButton);
    ASSERT_TRUE(pressAccessibly(shown("Delete")));
    settle();
    EXPECT_TRUE(state->clipShelf().clips().empty());
}

// Every element assistive technology sees as focused, under face, whose name is empty.
void unnamedFocused(QAccessibleInterface* face, QStringList& found) {
    // A null interface ends that branch of the walk.
    if (face == nullptr) {
        return;
    }
    // Records each focused element with an empty or blank name, as its class name and object name,
    // or "?" when it has no object; the walk then recurses into every child.
    if (face->state().focused && face->text(QAccessible::Name).trimmed().isEmpty()) {
        QObject* object = face->object();
        found << (object != nullptr ? QString::fromLatin1(object->metaObject()->className()) + " " +
                                          object->objectName()
                                    : QStringLiteral("?"));
    }
    for (int i = 0; i < face->childCount(); ++i) {
        unnamedFocused(face->child(i), found);
    }
}

// When the export's dialog closes the keyboard is back, with its ring, in the tile whose menu
// asked for it (the menu itself has gone), never on the unnamed window. What has the keyboard
// always has a name.
TEST_F(LibraryScreenTest, WhenTheExportDialogClosesTheKeyboardIsBackInTheTile) {
    addClip(kId);
    QQuickItem* screen = loadScreen();
    ASSERT_NE(screen, nullptr);
    // Lists every unnamed focused element in the window as one string. An empty string means
    // everything that has focus has a name.
    const auto focusedUnnamed = [&] {
        QStringList found;
        unnamedFocused(QAccessible::queryAccessibleInterface(window_.get()), found);
        return found.join(", ").toStdString();
    };

    QQuickItem* t = tile(screen, kId);
    QQuickItem* thumbnail = child(t, "thumbnailPress");
    // Tab focus reason is used so that the keyboard focus ring shows, and 400 ms lets its
    // animation finish.
    thumbnail->forceActiveFocus(Qt::TabFocusReason);
    driver_.advanceBy(400);
    settle();
    EXPECT_EQ(focusedUnnamed(), "");
    // Tabs at most six times until the item named "More actions" has the focus, so that a missing
    // button fails the ASSERT instead of looping forever.
    for (int i = 0; i < 6 && accessibleName(window_->activeFocusItem()) != "More actions"; ++i) {
        key(Qt::Key_Tab);
        driver_.advanceBy(400);
        settle();
    }
    ASSERT_EQ(accessibleName(window_->activeFocusItem()), "More actions");
    EXPECT_EQ(focusedUnnamed(), "");
    // Return opens the menu from the keyboard, and Export is pressed through accessibility, which
    // opens the save dialog.
    key(Qt::Key_Return);
    settle();
    QAccessibleInterface* exportItem =
        accessibleShown(window_.get(), QStringLiteral("Export…"), QAccessible::MenuItem);
    ASSERT_TRUE(pressAccessibly(exportItem));
    settle();
    ASSERT_EQ(dialogs->shown.size(), 1U);
    // After the dialog is cancelled, the focus must return to a named item inside the tile.
    dialogs->answer(std::nullopt);
    settle();
    driver_.advanceBy(400);
    settle();
    QQuickItem* at = window_->activeFocusItem();
    EXPECT_TRUE(t->property("keyboardInside").toBool());
    EXPECT_FALSE(accessibleName(at).isEmpty()) << at->objectName().toStdString();
    QList<QQuickItem*> rings = itemsNamed(window_->contentItem(), QStringLiteral("focusRing"));
    // Keeps only the focus rings that are actually seen. Exactly one must remain, and it must
    // surround the centre of the focused item.
    rings.removeIf([](QQuickItem* ring) { return !seen(ring); });
    ASSERT_EQ(rings.size(), 1);
    EXPECT_TRUE(sceneRect(rings.front()).contains(sceneRect(at).center()));
    EXPECT_EQ(focusedUnnamed(), "");
}

}  // namespace
}  // namespace velmora::test
