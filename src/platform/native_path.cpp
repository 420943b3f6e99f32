#include "platform/native_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/native_error.h"
#include "platform/native_stat_fill.h"

namespace zarun::platform {
namespace {

int open_retrying(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Moves without replacing. renameat2 refuses atomically; filesystems that do
// not support its flag get a hard link (which refuses an existing name just
// as atomically) and, for folders, a checked rename.
bool move_no_replace(const char* source, const char* destination) {
  if (::renameat2(AT_FDCWD, source, AT_FDCWD, destination, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat st;
  if (::lstat(source, &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    if (::link(source, destination) != 0) return false;
    (void)::unlink(source);
    return true;
  }
  if (::lstat(destination, &st) == 0) return false;
  return ::rename(source, destination) == 0;
}

bool copy_bytes_plain(int in, int out) {
  constexpr size_t chunk = size_t{1} << 20;
  unsigned char* buffer = static_cast<unsigned char*>(std::malloc(chunk));
  if (buffer == nullptr) return false;
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(in, buffer, chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (got == 0) break;
    ssize_t done = 0;
    while (done < got) {
      const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        ok = false;
        break;
      }
      done += put;
    }
    if (!ok) break;
  }
  std::free(buffer);
  return ok;
}

// The whole of `in` from its start into `out` at its start. The kernel copies
// the bytes itself where it can; between filesystems that do not support
// that, the bytes pass through a buffer.
bool copy_bytes(int in, int out) {
  bool first = true;
  for (;;) {
    const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (copied > 0) {
      first = false;
      continue;
    }
    if (copied == 0) return true;
    if (errno == EINTR) continue;
    if (first && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM)) {
      return copy_bytes_plain(in, out);
    }
    return false;
  }
}

// "<folder of path>/.zarun-copy-<process id>-XXXXXX" (native_copy_buffer_prefix):
// a hidden name, so that listings skip a temporary file that an ended
// process left behind, and one that tells which process it belongs to.
std::string temporary_name_beside(const char* path) {
  std::string name(path);
  const size_t slash = name.find_last_of('/');
  name.erase(slash == std::string::npos ? 0 : slash + 1);
  char owner[32];
  std::snprintf(owner, sizeof(owner), "%016llx-", static_cast<unsigned long long>(::getpid()));
  name += native_copy_buffer_prefix;
  name += owner;
  name += "XXXXXX";
  return name;
}

uint32_t entry_kind(const struct stat& st) {
  return S_ISDIR(st.st_mode) ? native_entry_folder : S_ISREG(st.st_mode) ? native_entry_file : native_entry_other;
}

// The real path of `path` (links, "." and ".." resolved); empty when it
// cannot be resolved.
std::string real_path_of(const char* path) {
  char* resolved = ::realpath(path, nullptr);
  if (resolved == nullptr) return {};
  std::string real(resolved);
  std::free(resolved);
  return real;
}

// `outer` is `inner` or a folder that holds it; both are real paths.
bool holds_or_is(const std::string& outer, const std::string& inner) {
  if (outer == "/") return true;
  return inner.size() >= outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
         (inner.size() == outer.size() || inner[outer.size()] == '/');
}

// The link checks of a confined listing. The real paths of the confining
// folder and of every folder from it down to the listed one are resolved
// once, at the first link: a listing without links pays nothing.
class link_guard_t {
 public:
  link_guard_t(const char* confine, const char* path) : confine_(confine), path_(path) {}

  // The kind of the link `name` of the listed folder.
  uint32_t link_kind(const char* name) {
    if (!resolved_) resolve();
    std::string link(path_);
    link += '/';
    link += name;
    const std::string target = real_path_of(link.c_str());
    struct stat st;
    if (target.empty() || ::stat(target.c_str(), &st) != 0) return native_entry_other;  // dangling
    if (root_.empty() || !holds_or_is(root_, target)) return native_entry_link_outside;
    const uint32_t kind = entry_kind(st);
    if (kind != native_entry_folder) return kind;
    for (const std::string& ancestor : ancestors_) {
      if (holds_or_is(target, ancestor)) return native_entry_link_ancestor;
    }
    return kind;
  }

 private:
  void resolve() {
    resolved_ = true;
    root_ = real_path_of(confine_);
    if (root_.empty()) return;
    ancestors_.push_back(root_);
    // The folders below the confining one, each as it is reached through
    // the listed path: a link on the way makes its real path differ.
    size_t length = std::strlen(confine_);
    while (length > 0 && confine_[length - 1] == '/') --length;  // "/" becomes ""
    if (std::strncmp(path_, confine_, length) != 0 || (path_[length] != '/' && path_[length] != '\0')) {
      ancestors_.push_back(real_path_of(path_));
      return;
    }
    std::string folder(confine_, length);
    for (const char* p = path_ + length; *p != '\0';) {
      while (*p == '/') ++p;
      const char* end = p;
      while (*end != '\0' && *end != '/') ++end;
      if (end == p) break;
      folder += '/';
      folder.append(p, end);
      const std::string real = real_path_of(folder.c_str());
      if (!real.empty()) ancestors_.push_back(real);
      p = end;
    }
  }

  const char* confine_;
  const char* path_;
  bool resolved_ = false;
  std::string root_;
  std::vector<std::string> ancestors_;
};

}  // namespace

native_links_t native_path_links(const char* path, size_t confine_length) {
  std::string prefix(path);
  const size_t length = prefix.size();
  for (size_t end = confine_length; end < length;) {
    while (end < length && prefix[end] == '/') ++end;
    if (end == length) break;
    while (end < length && prefix[end] != '/') ++end;
    const char kept = prefix[end];
    prefix[end] = '\0';
    struct stat st;
    const bool found = ::lstat(prefix.c_str(), &st) == 0;
    prefix[end] = kept;
    if (!found) return native_links_unreachable;
    if (S_ISLNK(st.st_mode)) return native_links_some;
  }
  return native_links_none;
}

bool native_path_stat_unfollowed(const char* path, native_stat_t* record, bool& is_link) {
  is_link = false;
  struct stat st;
  if (::lstat(path, &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    is_link = true;
    return false;
  }
  if (record != nullptr) native_stat_fill(*record, st);
  return true;
}

native_reach_t native_path_reach(const char* confine, const char* path) {
  const std::string root = real_path_of(confine);
  std::string real = real_path_of(path);
  struct stat st;
  if (real.empty() && ::lstat(path, &st) != 0 && errno == ENOENT) {
    // Not there yet: its folder decides where it would be made.
    const char* slash = std::strrchr(path, '/');
    if (slash != nullptr && slash[1] != '\0') {
      real = slash == path ? std::string("/") : real_path_of(std::string(path, slash).c_str());
      if (!real.empty()) real += (real == "/" ? "" : "/") + std::string(slash + 1);
    }
  }
  if (root.empty() || real.empty()) return native_reach_unknown;
  return holds_or_is(root, real) ? native_reach_inside : native_reach_outside;
}

bool native_path_stat(const char* path, native_stat_t* record) {
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  if (record != nullptr) native_stat_fill(*record, st);
  return true;
}

native_mkdir_result_t native_directory_create(const char* path) {
  if (::mkdir(path, 0777) == 0) return native_mkdir_created;
  if (errno == EEXIST) return native_mkdir_exists;
  native_error_set(errno);
  if (errno == EACCES || errno == EPERM || errno == EROFS) return native_mkdir_access_denied;
  return native_mkdir_failed;
}

bool native_directory_remove(const char* path) { return ::rmdir(path) == 0; }

bool native_file_remove(const char* path) { return ::unlink(path) == 0; }

bool native_move(const char* source, const char* destination, bool replace) {
  if (replace ? ::rename(source, destination) == 0 : move_no_replace(source, destination)) return true;
  native_error_set(errno);
  return false;
}

bool native_file_copy(const char* source, const char* destination, bool overwrite) {
  const int in = open_retrying(source, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) {
    native_error_set(errno);
    return false;
  }
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  struct stat existing;
  if (!overwrite && ::lstat(destination, &existing) == 0) {
    ::close(in);
    return false;
  }
  (void)::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);

  std::string temporary = temporary_name_beside(destination);
  const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (out < 0) {
    native_error_set(errno);
    ::close(in);
    return false;
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  bool ok = copy_bytes(in, out) && ::fchmod(out, st.st_mode & 07777) == 0 && ::futimens(out, times) == 0;
  ::close(in);
  if (::close(out) != 0) ok = false;
  if (ok) ok = overwrite ? ::rename(temporary.c_str(), destination) == 0 : move_no_replace(temporary.c_str(), destination);
  if (!ok) {
    native_error_set(errno);  // of the call that failed, before the removal
    (void)::unlink(temporary.c_str());
  }
  return ok;
}

bool native_directory_list(const char* path, native_list_visitor_t visitor, void* context, const char* confine) {
  const int fd = open_retrying(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    native_error_set(errno);
    return false;
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    native_error_set(errno);
    ::close(fd);
    return false;
  }
  link_guard_t guard(confine, path);
  bool ok = true;
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      ok = errno == 0;
      if (!ok) native_error_set(errno);
      break;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    uint32_t kind = native_entry_other;
    if (entry->d_type == DT_REG) {
      kind = native_entry_file;
    } else if (entry->d_type == DT_DIR) {
      kind = native_entry_folder;
    } else if (confine != nullptr && entry->d_type == DT_LNK) {
      kind = guard.link_kind(name);
    } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st;
      if (confine != nullptr && entry->d_type == DT_UNKNOWN) {
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
          kind = S_ISLNK(st.st_mode) ? guard.link_kind(name) : entry_kind(st);
        }
      } else if (::fstatat(fd, name, &st, 0) == 0) {
        kind = entry_kind(st);
      }
    }
    if (!visitor(context, name, kind)) {
      ok = false;
      break;
    }
  }
  ::closedir(dir);
  return ok;
}

}  // namespace zarun::platform
