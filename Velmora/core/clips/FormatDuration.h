#pragma once

#include <string>

namespace velmora {

// Seconds as "m:ss", shown beside clips and on the recording timer: the nearest whole second
// (halves away from zero), negative as 0, minutes not wrapped into hours ("62:05"). A value that
// is not a finite number reads as 0 ("0:00"). Any thread.
[[nodiscard]] std::string formatDuration(double seconds);

}  // namespace velmora
