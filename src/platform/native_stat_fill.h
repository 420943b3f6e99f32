#pragma once
// Inside the platform layer only: a native_stat_t from the system's record.

#include <sys/stat.h>

#include "platform/native_file.h"

namespace zarun::platform {

inline void native_stat_fill(native_stat_t& record, const struct stat& st) {
  // Every regular file is a file, whatever its permissions.
  record.type = S_ISDIR(st.st_mode) ? native_entry_folder : S_ISREG(st.st_mode) ? native_entry_file : native_entry_other;
  record.size = static_cast<uint64_t>(st.st_size);
  record.mtime = st.st_mtim.tv_sec > 0 ? static_cast<uint64_t>(st.st_mtim.tv_sec) : 0;
  record.mtime_ns = st.st_mtim.tv_sec > 0 ? static_cast<uint32_t>(st.st_mtim.tv_nsec) : 0;
}

}  // namespace zarun::platform
