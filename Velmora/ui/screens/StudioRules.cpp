/*
 * Bridges the studio screen's QML to StudioTarget, turning empty clip-id strings into absent ids
 * going in, and absent ids back into empty strings coming out.
 */
#include "Velmora/ui/screens/StudioRules.h"

#include <optional>
#include <string>

#include "Velmora/core/screens/StudioTarget.h"

namespace velmora {

namespace {

std::optional<std::string> clipId(const QString& id) {
    // An empty id means "no clip", so it becomes nullopt rather than an empty std::string.
    return id.isEmpty() ? std::nullopt : std::optional(id.toStdString());
}

}  // namespace

QVariantMap StudioRules::target(bool targetIsLive, const QString& targetClipId,
                                const QString& activeClipId) const {
    const auto t =
        StudioTarget::forTarget(targetIsLive, clipId(targetClipId), clipId(activeClipId));
    return {{QStringLiteral("toLoop"), t.toLoop},
            {QStringLiteral("instruction"), t.instruction},
            {QStringLiteral("ghostClipId"), QString::fromStdString(t.ghostClipId.value_or(""))}};
}

QString StudioRules::keyOperation(bool targetIsLive, bool shift) const {
    // Perform and Aligned get names, and None or any other value gives "none".
    switch (StudioTarget::keyOperation(targetIsLive, shift)) {
        case StudioTarget::Operation::Perform:
            return QStringLiteral("perform");
        case StudioTarget::Operation::Aligned:
            return QStringLiteral("aligned");
        case StudioTarget::Operation::None:
            break;
    }
    return QStringLiteral("none");
}

}  // namespace velmora
