/*
 * Serves the camera devices to QML as a flat list model with two text roles. setCameras replaces
 * the whole list with a model reset, and skips it when the new list equals the current one.
 * countChanged follows only when the row count differs.
 */
#include "Velmora/core/model/CameraListModel.h"

namespace velmora {

int CameraListModel::rowCount(const QModelIndex& parent) const {
    // A list model has no children: any valid parent has zero rows.
    return parent.isValid() ? 0 : count();
}

QVariant CameraListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) {
        return {};
    }
    const auto& camera = cameras_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case UniqueIdRole:
            return QString::fromStdString(camera.uniqueID);
        case NameRole:
            return QString::fromStdString(camera.localizedName);
        default:
            return {};
    }
}

QHash<int, QByteArray> CameraListModel::roleNames() const {
    return {{UniqueIdRole, "uniqueId"}, {NameRole, "name"}};
}

void CameraListModel::setCameras(const std::vector<platform::CameraDevice>& cameras) {
    if (cameras == cameras_) {
        return;
    }
    const int before = count();
    beginResetModel();
    cameras_ = cameras;
    endResetModel();
    if (before != count()) {
        emit countChanged();
    }
}

}  // namespace velmora
