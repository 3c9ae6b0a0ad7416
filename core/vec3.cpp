// Vec3's operations are all inline in vec3.h; this file checks the header stands on its own.
#include "core/vec3.h"

#include <type_traits>

static_assert(std::is_trivially_copyable<Vec3>::value, "Vec3 is a plain value");
static_assert(std::is_standard_layout<Vec3>::value, "Vec3 is handed to GL as float[3]");
