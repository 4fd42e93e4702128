/*
 * Presents AppState's clips as a QML list model. rows() builds one snapshot row per clip, and on
 * every changed signal refresh() compares it with the held rows and picks the cheapest
 * notification. data() and get() read from the held snapshot by role, and get() lets QML fetch one
 * field by clip id and role name without knowing the row.
 */
#include "Velmora/ui/ClipListModel.h"

#include <QUrl>

#include "Velmora/core/loop/LoopRenderer.h"
#include "Velmora/core/model/AppState.h"
#include "Velmora/ui/FormatDuration.h"

namespace velmora::ui {

// Starts from a snapshot, so rows exist before the first changed signal.
ClipListModel::ClipListModel(AppState& state, QObject* parent)
    : QAbstractListModel(parent), state_(state), rows_(rows()) {
    connect(&state_, &AppState::changed, this, &ClipListModel::refresh);
}

int ClipListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : count();
}

QVariant ClipListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) {
        return {};
    }
    return value(rows_[static_cast<std::size_t>(index.row())], role);
}

QHash<int, QByteArray> ClipListModel::roleNames() const {
    return {
        {ClipIdRole, "clipId"},
        {DisplayNameRole, "displayName"},
        {DurationTextRole, "durationText"},
        {SizeRole, "size"},
        {LoopStyleRole, "loopStyle"},
        {LoopStyleNameRole, "loopStyleName"},
        {IsNewRole, "isNew"},
        {ProcessingRole, "processing"},
        {StageLabelRole, "stageLabel"},
        {PinnedRole, "pinned"},
        {ActiveRole, "active"},
        {PlaybackUrlRole, "playbackUrl"},
        {NameRole, "name"},
    };
}

// Linear search; -1 when the id is not listed.
int ClipListModel::indexOf(const QString& clipId) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].clipId == clipId) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QVariant ClipListModel::get(const QString& clipId, const QString& roleName) const {
    const int row = indexOf(clipId);
    // Role names map back to numbers through roleNames(), e.g. "pinned" to PinnedRole; an unknown
    // name or id gives an empty QVariant.
    const int role = roleNames().key(roleName.toUtf8(), -1);
    if (row < 0 || role < 0) {
        return {};
    }
    return value(rows_[static_cast<std::size_t>(row)], role);
}

QVariant ClipListModel::value(const Row& row, int role) {
    switch (role) {
        case ClipIdRole:
            return row.clipId;
        case DisplayNameRole:
            return row.displayName;
        case DurationTextRole:
            return row.durationText;
        case SizeRole:
            return row.size;
        case LoopStyleRole:
            return row.loopStyle;
        case LoopStyleNameRole:
            return row.loopStyleName;
        case IsNewRole:
            return row.isNew;
        case ProcessingRole:
            return row.processing;
        case StageLabelRole:
            return row.stageLabel;
        case PinnedRole:
            return row.pinned;
        case ActiveRole:
            return row.active;
        case PlaybackUrlRole:
            return row.playbackUrl;
        case NameRole:
            return row.name;
        default:
            return {};
    }
}

// One row per clip, in AppState's order; the flags come from the state's id sets and from the
// pinned and active ids.
std::vector<ClipListModel::Row> ClipListModel::rows() const {
    std::vector<Row> rows;
    rows.reserve(state_.clips().size());
    for (const auto& clip : state_.clips()) {
        const bool processing = state_.processingClipIds().contains(clip.id);
        // A stored style name that styleFromStored rejects leaves loopStyle empty, while
        // loopStyleName still holds the text.
        const auto style =
            clip.loopStyle ? LoopRenderer::styleFromStored(*clip.loopStyle) : std::nullopt;
        // The stage label is only asked of the state while the clip is processing; otherwise it
        // stays empty.
        rows.push_back(Row{
            .clipId = QString::fromStdString(clip.id),
            .displayName = QString::fromStdString(clip.displayName()),
            .durationText = QString::fromStdString(formatDuration(clip.durationSeconds)),
            .size = QSize(static_cast<int>(clip.width), static_cast<int>(clip.height)),
            .loopStyle = style ? QVariant(static_cast<int>(*style)) : QVariant(),
            .loopStyleName = QString::fromStdString(clip.loopStyle.value_or("")),
            .isNew = state_.newClipIds().contains(clip.id),
            .processing = processing,
            .stageLabel = processing ? state_.restyleStageLabel(clip.id) : QString(),
            .pinned = state_.pinnedClipId() == clip.id,
            .active = state_.activeClipId() == clip.id,
            .playbackUrl = QUrl::fromLocalFile(QString::fromStdString(
                                                   state_.clipStore().playbackURL(clip).string()))
                               .toString(),
            .name = QString::fromStdString(clip.name.value_or("")),
        });
    }
    return rows;
}

void ClipListModel::refresh() {
    auto fresh = rows();
    if (fresh == rows_) {
        return;
    }
    // When the id sequence is unchanged, only field changes need reporting; any addition, removal
    // or reorder, e.g. [a, b] becoming [b, a], resets the model.
    const bool sameIds =
        fresh.size() == rows_.size() &&
        std::equal(fresh.begin(), fresh.end(), rows_.begin(),
                   [](const Row& a, const Row& b) { return a.clipId == b.clipId; });
    if (!sameIds) {
        const int before = count();
        beginResetModel();
        rows_ = std::move(fresh);
        endResetModel();
        // The count changes only on an addition or removal, so a pure reorder emits no
        // countChanged.
        if (before != count()) {
            emit countChanged();
        }
        return;
    }
    // Each differing row is replaced and signalled alone; moving the pin from a to b reports two
    // rows.
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        if (!(fresh[i] == rows_[i])) {
            rows_[i] = std::move(fresh[i]);
            const QModelIndex changed = index(static_cast<int>(i));
            emit dataChanged(changed, changed);
        }
    }
}

}  // namespace velmora::ui
