#pragma once
// The process's environment variables.

namespace zarun::platform {

// The value of the environment variable `name`, or null when it is not set.
// The text stays valid while the environment is not changed.
const char* environment_value(const char* name);

}  // namespace zarun::platform
