/*
 * Keeps the shelf of recorded clips as a QML list model and applies the user's actions on them
 * through the clip store. Each change of shared state goes through assign. It stores the value
 * when it differs, emits that field's signal, recomputes every row from the kRoles table and
 * announces a changed loop candidate. refreshRows then resets the model when the sequence of clip
 * ids changes, and otherwise emits dataChanged for each row whose values differ. Recorder signals
 * are deferred onto the main queue through later, and a restyle runs asynchronously and reports
 * back through restyleFinished.
 */
#include "Velmora/core/model/ClipShelf.h"

#include <QSize>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "Velmora/core/capture/RecordingEngine.h"
#include "Velmora/core/clips/FormatDuration.h"
#include "Velmora/core/loop/LoopStyle.h"
#include "Velmora/core/model/ClipStore.h"
#include "Velmora/runtime/MainQueue.h"
#include "VelmoraShared/StorageError.h"
#include "platform/Log.h"

namespace velmora {

namespace {

namespace fs = std::filesystem;

const platform::Log& clipShelfLog() {
    // Built on first use and shared by every later call.
    static const platform::Log log("com.qelvarn.velmora", "ClipShelf");
    return log;
}

// std::set iterates in sorted order, so the list comes out sorted by id.
QStringList textList(const std::set<std::string>& ids) {
    QStringList list;
    for (const auto& id : ids) {
        list.push_back(QString::fromStdString(id));
    }
    return list;
}

// What a row is made of: the clip and the shelf's view of it.
struct RowInput {
    // References and a raw pointer: a RowInput lives only while freshRows builds rows, and clip
    // points into the shelf's clips_.
    const ClipShelf& shelf;
    const ClipStore& store;
    std::optional<std::string> activeClipId;
    const ClipMetadata* clip = nullptr;

    // Used by two roles; clip must be set before any reader runs.
    [[nodiscard]] bool processing() const { return shelf.processingClipIds().contains(clip->id); }
};

// One role of the rows: its name for QML and how a row's value is read.
struct RoleField {
    const char* name;
    // A captureless lambda converts to this plain function pointer, which lets kRoles be
    // constexpr.
    QVariant (*read)(const RowInput& in);
};

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// The rows' roles, in order: role i is kFirstRole + i. A field of the rows is one entry here.
constexpr RoleField kRoles[] = {
    {"clipId", [](const RowInput& in) -> QVariant { return text(in.clip->id); }},
    {"displayName", [](const RowInput& in) -> QVariant { return text(in.clip->displayName()); }},
    // "m:ss"
    {"durationText",
     [](const RowInput& in) -> QVariant { return text(formatDuration(in.clip->durationSeconds)); }},
    // pixels (width, height)
    {"size",
     [](const RowInput& in) -> QVariant {
         return QSize(static_cast<int>(in.clip->width), static_cast<int>(in.clip->height));
     }},
    // a LoopStyle value, undefined when none
    {"loopStyle",
     [](const RowInput& in) -> QVariant {
         // A stored name that loopStyleFromStored does not recognise also gives an undefined
         // value, while loopStyleName still shows the raw text.
         const auto style =
             in.clip->loopStyle ? loopStyleFromStored(*in.clip->loopStyle) : std::nullopt;
         return style ? QVariant(static_cast<int>(*style)) : QVariant();
     }},
    // the stored raw name, empty when none
    {"loopStyleName",
     [](const RowInput& in) -> QVariant { return text(in.clip->loopStyle.value_or("")); }},
    {"isNew",
     [](const RowInput& in) -> QVariant { return in.shelf.newClipIds().contains(in.clip->id); }},
    {"processing", [](const RowInput& in) -> QVariant { return in.processing(); }},
    // the progress text while processing
    {"stageLabel",
     [](const RowInput& in) -> QVariant {
         // Empty outside processing. While processing, the restyle's own stage is preferred, else
         // the recorder's save stage.
         return in.processing() ? in.shelf.restyleStageLabel(text(in.clip->id)) : QString();
     }},
    {"pinned",
     [](const RowInput& in) -> QVariant { return in.shelf.pinnedClipId() == in.clip->id; }},
    // the clip the loop plays
    {"active", [](const RowInput& in) -> QVariant { return in.activeClipId == in.clip->id; }},
    // the file URL of the movie to play
    {"playbackUrl",
     [](const RowInput& in) -> QVariant {
         return QUrl::fromLocalFile(text(in.store.playbackURL(*in.clip).string())).toString();
     }},
    // the user's name for the clip, empty when none
    {"name", [](const RowInput& in) -> QVariant { return text(in.clip->name.value_or("")); }},
};

constexpr int kFirstRole = Qt::UserRole + 1;
// clipId is the first entry of kRoles, so column 0 of each row holds the id; indexOf and
// refreshRows rely on that order.
constexpr std::size_t kClipIdColumn = 0;

// The value of role in row; none for a role the rows do not have.
QVariant value(const std::vector<QVariant>& row, int role) {
    // Example: role kFirstRole + 2 reads column 2, durationText. A role below kFirstRole or past
    // the last column gives an empty QVariant.
    const int column = role - kFirstRole;
    return column >= 0 && column < static_cast<int>(row.size())
               ? row[static_cast<std::size_t>(column)]
               : QVariant();
}

}  // namespace

// The pinned clip id is read back from user defaults, where togglePin keeps it; with no defaults
// nothing starts pinned.
ClipShelf::ClipShelf(MainQueue& mainQueue, ClipStore& clipStore, RecordingEngine& recorder,
                     std::shared_ptr<platform::Defaults> userDefaults,
                     std::shared_ptr<ThumbnailProvider> thumbnails, Restyle restyle,
                     Capture capture, QObject* parent)
    : QAbstractListModel(parent),
      mainQueue_(mainQueue),
      clipStore_(clipStore),
      recorder_(recorder),
      userDefaults_(std::move(userDefaults)),
      thumbnails_(std::move(thumbnails)),
      restyle_(std::move(restyle)),
      capture_(std::move(capture)),
      pinnedClipId_(userDefaults_ ? userDefaults_->stringValue(kPinnedClipIdKey) : std::nullopt) {
    // Each recorder signal is handled on a later main-queue turn, with the clip read now and
    // copied into the closure.
    connect(&recorder_, &RecordingEngine::lastSavedClipChanged, this, [this] {
        // A signal that arrives while no saved clip is set does nothing.
        if (const auto saved = recorder_.lastSavedClip()) {
            later([this, saved = *saved] { handleClipRecorded(saved); });
        }
    });
    connect(&recorder_, &RecordingEngine::loopRenderFailed, this,
            [this](const ClipMetadata& clip, LoopStyle style) {
                later([this, clip, style] { handleRenderFailed(clip, style); });
            });
    connect(&recorder_, &RecordingEngine::processingClipChanged, this, [this] {
        if (const auto processing = recorder_.processingClip()) {
            later([this, processing = *processing] { handleClipProcessing(processing); });
        }
    });
}

void ClipShelf::later(std::function<void()> fn) {
    // self_ is copied into the task, so work queued before the shelf is destroyed does nothing.
    mainQueue_.async([self = self_, fn = std::move(fn)] {
        if (self) {
            fn();
        }
    });
}

QString ClipShelf::pinnedClipIdText() const {
    return QString::fromStdString(pinnedClipId_.value_or(""));
}

QStringList ClipShelf::newClipIdList() const {
    return textList(newClipIds_);
}

QStringList ClipShelf::processingClipIdList() const {
    return textList(processingClipIds_);
}

std::optional<ClipMetadata> ClipShelf::clip(const std::string& id) const {
    // A linear search by id over the listed clips. A copy is returned, so callers can keep it
    // across reloads.
    const auto found = std::ranges::find(clips_, id, &ClipMetadata::id);
    return found == clips_.end() ? std::nullopt : std::optional(*found);
}

std::optional<ClipMetadata> ClipShelf::loopCandidate() const {
    // A pinned id whose clip is gone falls back to the first listed clip, as for an unpinned
    // shelf.
    if (pinnedClipId_) {
        if (auto pinned = clip(*pinnedClipId_)) {
            return pinned;
        }
    }
    return clips_.empty() ? std::nullopt : std::optional(clips_.front());
}

void ClipShelf::markSeen(const std::string& id) {
    // The set is copied and replaced whole, so assign can compare old and new and skip all work
    // when the id was not new.
    auto fresh = newClipIds_;
    fresh.erase(id);
    setNewClipIds(std::move(fresh));
}

void ClipShelf::reload() {
    // clipsChanged and a row refresh follow only when the store's list differs from the current
    // one.
    assign(clips_, clipStore_.all(), &ClipShelf::clipsChanged);
    if (activeClipId_ && !clip(*activeClipId_)) {
        emit activeClipGone();
    }
}

void ClipShelf::togglePin(const ClipMetadata& clip) {
    // Pinning the pinned clip again unpins it; pinning another clip replaces the pin.
    assign(pinnedClipId_, pinnedClipId_ == clip.id ? std::nullopt : std::optional(clip.id),
           &ClipShelf::pinnedClipIdChanged);
    if (!userDefaults_) {
        return;
    }
    if (pinnedClipId_) {
        userDefaults_->set(kPinnedClipIdKey, *pinnedClipId_);
    } else {
        userDefaults_->remove(kPinnedClipIdKey);
    }
}

void ClipShelf::rename(const ClipMetadata& clip, const QString& name) {
    auto stored = clipStore_.clip(clip.id);
    if (!stored) {
        return;
    }
    const QString trimmed = name.trimmed();
    // A blank or whitespace-only name clears the user's name.
    stored->name = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed.toStdString());
    try {
        clipStore_.save(*stored);
    } catch (const StorageError&) {
        // The reload shows the name as it is stored.
    }
    reload();
}

void ClipShelf::restyle(const ClipMetadata& clip, LoopStyle style) {
    // Three cases do nothing: the clip is already being processed, the style is the one it already
    // has, or the recorder is saving.
    if (processingClipIds_.contains(clip.id)) {
        return;
    }
    if (clip.loopStyle && loopStyleFromStored(*clip.loopStyle) == style) {
        return;
    }
    if (recorder_.state().kind == RecordingEngine::State::Case::Saving) {
        return;
    }
    // The style before the change, or "none", is kept for the clip_restyled event.
    const QString previous =
        clip.loopStyle ? QString::fromStdString(*clip.loopStyle) : QStringLiteral("none");
    // Marked before the restyle starts, which flags the row and makes a second request for this
    // clip return early.
    markProcessing(clip.id, true);
    setRestyleStage(clip.id, tr(loopStyleRow(style).processingText));
    // done runs once the restyle ends, with the new clip or none on failure. Through self_ it does
    // nothing after the shelf is gone.
    auto done = [self = self_, clip, style, previous](std::optional<ClipMetadata> restyled) {
        if (self) {
            self->restyleFinished(clip, style, previous, restyled);
        }
    };
    if (restyle_) {
        restyle_(clip, style, std::move(done));
    } else {
        // Without a restyle function the request fails on the next main-queue turn, so
        // restyleFinished still runs after restyle returns, as in the asynchronous case.
        mainQueue_.async([done = std::move(done)] { done(std::nullopt); });
    }
}

void ClipShelf::restyleFinished(const ClipMetadata& clip, LoopStyle style,
                                const QString& previousStyle,
                                const std::optional<ClipMetadata>& restyled) {
    // Processing and stage label are cleared on success and failure alike, and the thumbnail is
    // invalidated before the reload rebuilds the rows.
    markProcessing(clip.id, false);
    setRestyleStage(clip.id, std::nullopt);
    if (thumbnails_) {
        thumbnails_->invalidate(clip.id);
    }
    reload();
    // A failure is only logged by handleRenderFailed; no signal or usage event is sent.
    if (!restyled) {
        handleRenderFailed(clip, style);
        return;
    }
    capture_(QStringLiteral("clip_restyled"),
             {{QStringLiteral("from"), previousStyle},
              {QStringLiteral("to"), QString::fromUtf8(rawValue(style))}});
    // Emitted after the reload, so listeners find the new clip already in the list.
    emit clipRestyled(clip.id);
}

void ClipShelf::handleRenderFailed(const ClipMetadata& clip, LoopStyle style) {
    // A render writes a movie about as large as the clip's, a ping-pong one twice that.
    const fs::path movie = clipStore_.playbackURL(clip);
    std::error_code ec;
    const auto size = fs::file_size(movie, ec);
    // If the movie's size cannot be read, the free space is not queried. If either call fails,
    // noSpace stays false.
    const auto room = ec ? fs::space_info{} : fs::space(movie.parent_path(), ec);
    const bool noSpace = !ec && room.available < 2 * size;
    clipShelfLog().error(
        "Could not render the " + std::string(rawValue(style)) + " loop of clip " + clip.id +
        (noSpace ? ": not enough disk space (" + std::to_string(room.available / 1024) + " KB free)"
                 : ""));
}

QString ClipShelf::restyleStageLabel(const QString& clipId) const {
    // A restyle's own stage label wins; otherwise the label follows the recorder's current save
    // stage.
    if (const auto stage = restyleStages_.find(clipId.toStdString());
        stage != restyleStages_.end()) {
        return stage->second;
    }
    // The recorder smooths only a loop in the smooth style; its other loops are finished.
    const LoopStyle saving = recorder_.saveStage() == RecordingEngine::SaveStage::Smoothing
                                 ? LoopStyle::Smooth
                                 : LoopStyle::Pingpong;
    return tr(loopStyleRow(saving).processingText);
}

void ClipShelf::remove(const ClipMetadata& clip) {
    const bool wasActive = activeClipId_ == clip.id;
    clipStore_.deleteClip(clip.id);
    if (thumbnails_) {
        thumbnails_->invalidate(clip.id);
    }
    reload();
    if (wasActive) {
        emit activeClipGone();
    }
}

// These QString overloads resolve the id against the listed clips; an unlisted id does nothing.
void ClipShelf::togglePin(const QString& clipId) {
    if (const auto listed = clip(clipId.toStdString())) {
        togglePin(*listed);
    }
}

void ClipShelf::rename(const QString& clipId, const QString& name) {
    if (const auto listed = clip(clipId.toStdString())) {
        rename(*listed, name);
    }
}

void ClipShelf::restyle(const QString& clipId, LoopStyle style) {
    if (const auto listed = clip(clipId.toStdString())) {
        restyle(*listed, style);
    }
}

void ClipShelf::remove(const QString& clipId) {
    if (const auto listed = clip(clipId.toStdString())) {
        remove(*listed);
    }
}

void ClipShelf::handleClipRecorded(const ClipMetadata& clip) {
    // The saved clip is no longer processing. It is marked new after the reload, so it already has
    // a row to flag.
    markProcessing(clip.id, false);
    reload();
    auto fresh = newClipIds_;
    fresh.insert(clip.id);
    setNewClipIds(std::move(fresh));
    emit clipRecorded();
    // A clip without a stored style is reported as pingpong.
    capture_(
        QStringLiteral("clip_recorded"),
        {{QStringLiteral("style"), QString::fromStdString(clip.loopStyle.value_or("pingpong"))}});
}

void ClipShelf::handleClipProcessing(const ClipMetadata& clip) {
    // Marked before the reload, so the clip's row appears already flagged as processing.
    markProcessing(clip.id, true);
    reload();
}

void ClipShelf::setNewClipIds(std::set<std::string> ids) {
    assign(newClipIds_, std::move(ids), &ClipShelf::newClipIdsChanged);
}

void ClipShelf::markProcessing(const std::string& clipId, bool processing) {
    auto ids = processingClipIds_;
    if (processing) {
        ids.insert(clipId);
    } else {
        ids.erase(clipId);
    }
    assign(processingClipIds_, std::move(ids), &ClipShelf::processingClipIdsChanged);
}

void ClipShelf::setRestyleStage(const std::string& clipId, std::optional<QString> label) {
    // Stages go through assign with no signal; the change shows only through the rows' stageLabel.
    auto stages = restyleStages_;
    if (label) {
        stages[clipId] = std::move(*label);
    } else {
        stages.erase(clipId);
    }
    assign(restyleStages_, std::move(stages), nullptr);
}

template <typename T>
void ClipShelf::assign(T& field, T value, void (ClipShelf::*fieldChanged)()) {
    if (field == value) {
        return;
    }
    field = std::move(value);
    // A null signal pointer skips the emit but still refreshes the rows and the candidate.
    if (fieldChanged != nullptr) {
        emit(this->*fieldChanged)();
    }
    // Any assigned field can change row values, so the rows are rebuilt after each change.
    refreshRows();
    // The candidate depends on the clips and the pin, so it is checked after any assignment.
    const auto candidate = loopCandidate();
    QString candidateId = candidate ? QString::fromStdString(candidate->id) : QString();
    if (candidateId != loopCandidateId_) {
        loopCandidateId_ = std::move(candidateId);
        emit loopCandidateIdChanged();
    }
}

// No signal of its own: the active clip shows only through the rows' active flag.
void ClipShelf::setActiveClipId(std::optional<std::string> id) {
    if (activeClipId_ == id) {
        return;
    }
    activeClipId_ = std::move(id);
    refreshRows();
}

// MARK: - The list

int ClipShelf::rowCount(const QModelIndex& parent) const {
    // A list model has no children: any valid parent has zero rows.
    return parent.isValid() ? 0 : count();
}

QVariant ClipShelf::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) {
        return {};
    }
    return value(rows_[static_cast<std::size_t>(index.row())], role);
}

QHash<int, QByteArray> ClipShelf::roleNames() const {
    QHash<int, QByteArray> names;
    // Role names come from kRoles in order, matching the columns that value() reads.
    for (std::size_t i = 0; i < std::size(kRoles); ++i) {
        names.insert(kFirstRole + static_cast<int>(i), kRoles[i].name);
    }
    return names;
}

int ClipShelf::indexOf(const QString& clipId) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // Compares the id column's QVariant with the QString; -1 when no row has the id.
        if (rows_[i][kClipIdColumn] == clipId) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QVariant ClipShelf::get(const QString& clipId, const QString& roleName) const {
    const int row = indexOf(clipId);
    // The role is looked up by its QML name; an unknown name or an unlisted clip gives an empty
    // QVariant.
    const int role = roleNames().key(roleName.toUtf8(), -1);
    if (row < 0 || role < 0) {
        return {};
    }
    return value(rows_[static_cast<std::size_t>(row)], role);
}

std::vector<ClipShelf::Row> ClipShelf::freshRows() const {
    // base holds the shared parts; each clip gets a copy with its own clip pointer.
    const RowInput base{.shelf = *this, .store = clipStore_, .activeClipId = activeClipId_};
    std::vector<Row> rows;
    rows.reserve(clips_.size());
    for (const auto& clip : clips_) {
        RowInput in = base;
        in.clip = &clip;
        Row row;
        row.reserve(std::size(kRoles));
        for (const RoleField& role : kRoles) {
            row.push_back(role.read(in));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void ClipShelf::refreshRows() {
    auto fresh = freshRows();
    // Equal rows emit nothing, so repeated assignments leave the views undisturbed.
    if (fresh == rows_) {
        return;
    }
    // The same ids in the same order means only values changed, so rows are updated in place.
    const bool sameIds =
        fresh.size() == rows_.size() &&
        std::equal(fresh.begin(), fresh.end(), rows_.begin(),
                   [](const Row& a, const Row& b) { return a[kClipIdColumn] == b[kClipIdColumn]; });
    // Any added, removed or reordered clip resets the whole model.
    if (!sameIds) {
        const int before = count();
        beginResetModel();
        rows_ = std::move(fresh);
        endResetModel();
        if (before != count()) {
            emit countChanged();
        }
        return;
    }
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        // Only rows whose values differ are replaced and announced, one dataChanged per row.
        if (!(fresh[i] == rows_[i])) {
            rows_[i] = std::move(fresh[i]);
            const QModelIndex changed = index(static_cast<int>(i));
            emit dataChanged(changed, changed);
        }
    }
}

}  // namespace velmora
