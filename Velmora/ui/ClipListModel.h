#pragma once

#include <QAbstractListModel>
#include <QSize>
#include <QString>
#include <QVariant>

#include <vector>

namespace velmora {
class AppState;
}

namespace velmora::ui {

// The model's clips as the clip rows and library tiles read them, in the model's order. A row per
// clip with the roles below; a row changes (dataChanged) only when one of its values changes, and
// the rows are reset only when the list of ids changes.
// Main thread only; the model must outlive the list.
class ClipListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        ClipIdRole = Qt::UserRole + 1,  // "clipId": the clip's id
        DisplayNameRole,                // "displayName"
        DurationTextRole,               // "durationText": "m:ss"
        SizeRole,                       // "size": pixels (width, height)
        LoopStyleRole,                  // "loopStyle": LoopStyle value, undefined when none
        LoopStyleNameRole,              // "loopStyleName": the stored raw name, empty when none
        IsNewRole,                      // "isNew"
        ProcessingRole,                 // "processing"
        StageLabelRole,                 // "stageLabel": the progress text while processing
        PinnedRole,                     // "pinned"
        ActiveRole,                     // "active": the clip the loop plays
        PlaybackUrlRole,                // "playbackUrl": file URL of the movie to play
        NameRole,                       // "name": the user's name for the clip, empty when none
    };

    explicit ClipListModel(AppState& state, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return static_cast<int>(rows_.size()); }
    // The row of the clip; -1 when it is not listed.
    Q_INVOKABLE int indexOf(const QString& clipId) const;
    // The value of a role (by its name) of the clip's row; undefined when either is unknown.
    Q_INVOKABLE QVariant get(const QString& clipId, const QString& roleName) const;

signals:
    void countChanged();

private:
    struct Row {
        QString clipId;
        QString displayName;
        QString durationText;
        QSize size;
        QVariant loopStyle;
        QString loopStyleName;
        bool isNew = false;
        bool processing = false;
        QString stageLabel;
        bool pinned = false;
        bool active = false;
        QString playbackUrl;
        QString name;

        bool operator==(const Row&) const = default;
    };

    void refresh();
    [[nodiscard]] std::vector<Row> rows() const;
    [[nodiscard]] static QVariant value(const Row& row, int role);

    AppState& state_;
    std::vector<Row> rows_;
};

}  // namespace velmora::ui
