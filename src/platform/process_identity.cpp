#include "platform/process_identity.h"

#include <unistd.h>

namespace zarun::platform {

int64_t process_current_id() { return static_cast<int64_t>(::getpid()); }

}  // namespace zarun::platform
