#pragma once

#include <QObject>

namespace velmora {

// The screens of the menu panel.
// Declared once, in a namespace of its own, so that QML reads it by name (MenuRoute.…).
namespace menuroute {
Q_NAMESPACE
enum class MenuRoute {
    Home,
    Record,
    Studio,
    Library,
    Settings,
    Onboarding,
};
Q_ENUM_NS(MenuRoute)
}  // namespace menuroute
using menuroute::MenuRoute;

}  // namespace velmora
