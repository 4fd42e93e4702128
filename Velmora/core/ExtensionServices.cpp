/*
 * Gives ExtensionServices its destructor, defaulted, in this source file rather than in its
 * header.
 */
#include "Velmora/core/ExtensionServices.h"

namespace velmora {

ExtensionServices::~ExtensionServices() = default;

}  // namespace velmora
