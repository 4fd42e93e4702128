/*
 * Bridges the clip row rules to QML. Each static call unpacks QML values, asks ClipRowLook,
 * LoopStyleBadge or LoopStyleMenuItems, and repacks the answer as maps and lists with string keys.
 * The string views coming back are converted to QString as UTF-8. Style names pass through
 * storedName, so an empty string from QML means no stored style.
 */
#include "Velmora/ui/clips/ClipRows.h"

#include "Velmora/core/clips/LoopStyleBadge.h"
#include "Velmora/core/clips/LoopStyleMenuItems.h"
#include "Velmora/ui/clips/ClipRowLook.h"

namespace velmora::ui {

namespace {

// Copies exactly size bytes, so the view needs no terminating null.
QString text(std::string_view view) {
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

// An empty name becomes nullopt; any other name is converted to a UTF-8 std::string.
std::optional<std::string> storedName(const QString& name) {
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return name.toStdString();
}

}  // namespace

QVariantMap ClipRows::look(const QVariantMap& inputs) {
    // A missing key gives an invalid QVariant whose toBool is false, so any flag QML leaves out
    // takes the Inputs default.
    auto flag = [&](const char* name) { return inputs.value(QLatin1String(name)).toBool(); };
    const ClipRowLook look = ClipRowLook::of({
        .isActive = flag("isActive"),
        .isNew = flag("isNew"),
        .isPinned = flag("isPinned"),
        .isProcessing = flag("isProcessing"),
        .isRenaming = flag("isRenaming"),
        .hovering = flag("hovering"),
        .focused = flag("focused"),
        .pinHovering = flag("pinHovering"),
        .renameHovering = flag("renameHovering"),
        .deleteHovering = flag("deleteHovering"),
        .canPin = flag("canPin"),
        .canRename = flag("canRename"),
        .canDelete = flag("canDelete"),
        .canRestyle = flag("canRestyle"),
    });
    // Entries keep ClipRowLook's order, each as a map with the same four keys as MenuEntry.
    QVariantList menu;
    for (const auto& entry : look.contextMenu) {
        menu.append(QVariantMap{{QStringLiteral("kind"), text(entry.kind)},
                                {QStringLiteral("text"), text(entry.text)},
                                {QStringLiteral("symbol"), text(entry.symbol)},
                                {QStringLiteral("destructive"), entry.destructive}});
    }
    // Maps the enum to the lowercase names listed for QML.
    const char* background = look.background == ClipRowLook::Background::Renaming ? "renaming"
                             : look.background == ClipRowLook::Background::Hover  ? "hover"
                                                                                  : "clear";
    return {
        {QStringLiteral("isButton"), look.isButton},
        {QStringLiteral("tappable"), look.tappable},
        {QStringLiteral("background"), QLatin1String(background)},
        {QStringLiteral("showsTrailing"), look.showsTrailing},
        {QStringLiteral("showsNewTag"), look.showsNewTag},
        {QStringLiteral("showsLoopMark"), look.showsLoopMark},
        {QStringLiteral("hasRenameButton"), look.hasRenameButton},
        {QStringLiteral("hasPinButton"), look.hasPinButton},
        {QStringLiteral("hasDeleteButton"), look.hasDeleteButton},
        {QStringLiteral("renameShown"), look.renameShown},
        {QStringLiteral("pinShown"), look.pinShown},
        {QStringLiteral("deleteShown"), look.deleteShown},
        {QStringLiteral("renameTint"), text(look.renameTint)},
        {QStringLiteral("pinTint"), text(look.pinTint)},
        {QStringLiteral("deleteTint"), text(look.deleteTint)},
        {QStringLiteral("pinSymbol"), text(look.pinSymbol)},
        {QStringLiteral("pinTilt"), look.pinTilt},
        {QStringLiteral("pinHelp"), text(look.pinHelp)},
        {QStringLiteral("styleIsMenu"), look.styleIsMenu},
        {QStringLiteral("contextMenu"), menu},
    };
}

// The fallback badge is used only when the name has no appearance and showsFallback is set. For
// example, an empty name with showsFallback false yields no badge.
QVariant ClipRows::badge(const QString& styleName, bool showsFallback) {
    auto appearance = LoopStyleBadge::appearance(storedName(styleName));
    if (!appearance && showsFallback) {
        appearance = LoopStyleBadge::kFallback;
    }
    // The invalid QVariant tells QML that no badge is drawn.
    if (!appearance) {
        return {};
    }
    return QVariantMap{{QStringLiteral("label"), text(appearance->label)},
                       {QStringLiteral("symbol"), text(appearance->symbol)}};
}

// The style is passed as its integer value, matching the LoopStyle enum QML imports; current marks
// the entry for the given name.
QVariantList ClipRows::styleItems(const QString& styleName) {
    QVariantList items;
    for (const auto& item : LoopStyleMenuItems::items(storedName(styleName))) {
        items.append(QVariantMap{{QStringLiteral("style"), static_cast<int>(item.style)},
                                 {QStringLiteral("text"), text(item.text)},
                                 {QStringLiteral("current"), item.current}});
    }
    return items;
}

}  // namespace velmora::ui
