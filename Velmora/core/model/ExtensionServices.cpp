/*
 * Defines the interface's virtual destructor out of line, in this source file.
 */
#include "Velmora/core/model/ExtensionServices.h"

namespace velmora {

ExtensionServices::~ExtensionServices() = default;

}  // namespace velmora
