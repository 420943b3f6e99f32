/*
 * Hands out getenv's own pointer uncopied; callers must not free it.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace zarun::platform {

const char* environment_value(const char* name) { return std::getenv(name); }

}  // namespace zarun::platform
