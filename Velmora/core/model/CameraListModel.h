#pragma once

#include <QAbstractListModel>

#include <vector>

#include "platform/CameraSystem.h"

namespace velmora {

// The cameras the recorder can record from, for the record screen's camera picker: roles
// "uniqueId" and "name". The rows are reset only when the list changes.
// Main thread only.
class CameraListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { UniqueIdRole = Qt::UserRole + 1, NameRole };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] int count() const { return static_cast<int>(cameras_.size()); }

    void setCameras(const std::vector<platform::CameraDevice>& cameras);

signals:
    void countChanged();

private:
    std::vector<platform::CameraDevice> cameras_;
};

}  // namespace velmora
