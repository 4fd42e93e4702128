#pragma once

#include <QString>

#include "Velmora/core/hotkeys/HotkeyRegistration.h"

namespace velmora {

// What a shortcut's row says under its title, in one line, so that the user can pick another
// shortcut; empty when there is nothing to say. First why the key just pressed while recording
// was not taken (`refusal`, empty for none); else why the shortcut (`shortcut`, as
// displayText reads it) does nothing: another program holds it, another action has it (named by
// its title), or the display refused it.
[[nodiscard]] QString hotkeyNotice(const QString& refusal, const HotkeyRegistration& registration,
                                   const QString& shortcut);

}  // namespace velmora
