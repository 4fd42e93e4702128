#pragma once

namespace velmora {

// The screens of the menu panel.
enum class MenuRoute {
    Home,
    Record,
    Studio,
    Library,
    Settings,
    Onboarding,
};

}  // namespace velmora
