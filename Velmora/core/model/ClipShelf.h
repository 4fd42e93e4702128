#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Velmora/core/clips/ThumbnailProvider.h"
#include "Velmora/core/loop/LoopStyle.h"
#include "Velmora/core/telemetry/Telemetry.h"
#include "VelmoraShared/ClipMetadata.h"
#include "platform/Defaults.h"

namespace velmora {

class ClipStore;
class MainQueue;
class RecordingEngine;

// The clips as the screens list them: the stored records, the pinned clip (stored under
// "pinnedClipId"), the clips new since they were recorded, the clips being processed with their
// progress labels, and the operations on a clip (pin, rename, restyle, delete). The recorder's
// news of a clip it saved or began processing reaches the shelf on a later turn of the main queue.
//
// It is also what the screens read: the QML singleton `ClipShelf` of the import "Velmora.Model".
// Each property announces its own change, only when its value changed: count, pinnedClipId,
// loopCandidateId (text, empty for none), newClipIds and processingClipIds (lists of ids). The
// operations take clip ids; an id that names no listed clip does nothing.
//
// The shelf is the clip list QML shows, in the shelf's order: a row per clip with named roles
// ("clipId", "displayName", "durationText", ...), each listed once, with what it holds, in the
// role table of ClipShelf.cpp. A row changes (dataChanged) only when one of its values changes,
// and the rows are reset only when the list of ids changes; a row's values follow every change
// of the shelf, and of the looping clip (setActiveClipId).
//
// The shelf does not know what the camera shows: the camera switch tells it the looping clip
// (setActiveClipId), and the shelf tells what happened by its signals: activeClipGone() when the
// looping clip is deleted or no longer listed, clipRestyled() when a clip was rendered anew,
// clipRecorded() when a new recording is listed.
//
// Main thread only (the thread of mainQueue). The clip store, the recorder and the main queue
// must outlive it; a restyle that returns after the shelf is gone does nothing.
class ClipShelf final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString pinnedClipId READ pinnedClipIdText NOTIFY pinnedClipIdChanged)
    Q_PROPERTY(QString loopCandidateId READ loopCandidateId NOTIFY loopCandidateIdChanged)
    Q_PROPERTY(QStringList newClipIds READ newClipIdList NOTIFY newClipIdsChanged)
    Q_PROPERTY(
        QStringList processingClipIds READ processingClipIdList NOTIFY processingClipIdsChanged)

public:
    // Clip id to the progress label shown while the clip is being processed.
    using RestyleStages = std::map<std::string, QString>;

    using RestyleDone = std::function<void(std::optional<ClipMetadata>)>;
    using Restyle =
        std::function<void(const ClipMetadata& clip, LoopStyle style, RestyleDone done)>;
    using Capture = std::function<void(const QString& event, const TelemetryProperties&)>;

    static constexpr const char* kPinnedClipIdKey = "pinnedClipId";

    // userDefaults: null, nothing is stored. thumbnails: null, there are none to drop. restyle:
    // done runs on the main queue with the saved record, or none when it failed; null, every
    // restyle fails. capture sends a usage event.
    ClipShelf(MainQueue& mainQueue, ClipStore& clipStore, RecordingEngine& recorder,
              std::shared_ptr<platform::Defaults> userDefaults,
              std::shared_ptr<ThumbnailProvider> thumbnails, Restyle restyle, Capture capture,
              QObject* parent = nullptr);

    [[nodiscard]] const std::vector<ClipMetadata>& clips() const { return clips_; }
    [[nodiscard]] const std::set<std::string>& newClipIds() const { return newClipIds_; }
    void setNewClipIds(std::set<std::string> ids);
    [[nodiscard]] const std::set<std::string>& processingClipIds() const {
        return processingClipIds_;
    }
    [[nodiscard]] const RestyleStages& restyleStages() const { return restyleStages_; }
    [[nodiscard]] const std::optional<std::string>& pinnedClipId() const { return pinnedClipId_; }
    [[nodiscard]] QString pinnedClipIdText() const;
    // The loop candidate's id; empty when there is none.
    [[nodiscard]] const QString& loopCandidateId() const { return loopCandidateId_; }
    [[nodiscard]] QStringList newClipIdList() const;
    [[nodiscard]] QStringList processingClipIdList() const;

    // The clip pictures; null when there are none.
    [[nodiscard]] const std::shared_ptr<ThumbnailProvider>& thumbnails() const {
        return thumbnails_;
    }

    // The listed clip with id.
    [[nodiscard]] std::optional<ClipMetadata> clip(const std::string& id) const;
    // The pinned clip when it is still listed, else the newest clip.
    [[nodiscard]] std::optional<ClipMetadata> loopCandidate() const;
    // The clip is no longer new.
    void markSeen(const std::string& id);

    // Reads the clip list from the clip store; announces activeClipGone() when the looping clip is
    // no longer there.
    Q_INVOKABLE void reload();
    // Pins the clip, or unpins it when it is the pinned one.
    void togglePin(const ClipMetadata& clip);
    // Names the clip as stored now; a name of white space only removes the name. A clip that is
    // gone or a failed save changes nothing but the reload.
    void rename(const ClipMetadata& clip, const QString& name);
    // Gives the clip another loop style. Returns at once; the clip is processing until the render
    // returns. Nothing happens while it is processing, while a recording is being saved, or when
    // it has the style already.
    void restyle(const ClipMetadata& clip, LoopStyle style);
    // The progress label shown under a processing clip.
    Q_INVOKABLE QString restyleStageLabel(const QString& clipId) const;
    // Deletes the clip's files; deleting the looping clip announces activeClipGone().
    void remove(const ClipMetadata& clip);

    // The operations as QML calls them, by the listed clip's id.
    Q_INVOKABLE void togglePin(const QString& clipId);
    Q_INVOKABLE void rename(const QString& clipId, const QString& name);
    Q_INVOKABLE void restyle(const QString& clipId, velmora::loopstyle::LoopStyle style);
    Q_INVOKABLE void remove(const QString& clipId);

    // The recorder saved clip: it is new and listed; then clipRecorded().
    void handleClipRecorded(const ClipMetadata& clip);
    // The recorder began processing clip.
    void handleClipProcessing(const ClipMetadata& clip);
    // The loop of clip in style could not be rendered (by the recorder or a restyle): logged,
    // naming a lack of disk space when the clips' folder has too little room left for it. The
    // clip stays listed as it was, with its thumbnail and without a message.
    void handleRenderFailed(const ClipMetadata& clip, LoopStyle style);
    // The clip the camera loops, none while live; the rows' "active" follows.
    [[nodiscard]] const std::optional<std::string>& activeClipId() const { return activeClipId_; }
    void setActiveClipId(std::optional<std::string> id);

    // The list as QML reads it.
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] int count() const { return static_cast<int>(rows_.size()); }
    // The row of the clip; -1 when it is not listed.
    Q_INVOKABLE int indexOf(const QString& clipId) const;
    // The value of a role (by its name) of the clip's row; undefined when either is unknown.
    Q_INVOKABLE QVariant get(const QString& clipId, const QString& roleName) const;

signals:
    void clipsChanged();
    void newClipIdsChanged();
    void processingClipIdsChanged();
    void pinnedClipIdChanged();
    void loopCandidateIdChanged();
    void countChanged();
    // The looping clip was deleted or is no longer listed: the camera is to go live.
    void activeClipGone();
    // The clip with clipId was rendered anew.
    void clipRestyled(const std::string& clipId);
    // A new recording is listed.
    void clipRecorded();

private:
    // A row's values, one per role, in the order of the role table.
    using Row = std::vector<QVariant>;

    // Sets field and announces it through fieldChanged (unless null: the rows alone show it) when
    // the value differs; the rows and the loop candidate follow.
    template <typename T>
    void assign(T& field, T value, void (ClipShelf::*fieldChanged)());
    // Runs fn on a later turn of the main queue, unless the shelf is gone by then.
    void later(std::function<void()> fn);
    void markProcessing(const std::string& clipId, bool processing);
    void setRestyleStage(const std::string& clipId, std::optional<QString> label);
    void restyleFinished(const ClipMetadata& clip, LoopStyle style, const QString& previousStyle,
                         const std::optional<ClipMetadata>& restyled);
    [[nodiscard]] std::vector<Row> freshRows() const;
    // Brings the rows to the shelf's values.
    void refreshRows();

    MainQueue& mainQueue_;
    ClipStore& clipStore_;
    RecordingEngine& recorder_;
    const std::shared_ptr<platform::Defaults> userDefaults_;
    const std::shared_ptr<ThumbnailProvider> thumbnails_;
    const Restyle restyle_;
    const Capture capture_;

    std::vector<ClipMetadata> clips_;
    std::set<std::string> newClipIds_;
    std::set<std::string> processingClipIds_;
    RestyleStages restyleStages_;
    std::optional<std::string> pinnedClipId_;
    std::optional<std::string> activeClipId_;
    QString loopCandidateId_;
    std::vector<Row> rows_;

    // Copied into main-queue work, which does nothing once the shelf is gone.
    const QPointer<ClipShelf> self_{this};
};

}  // namespace velmora
