#include "platform/native_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/native_error.h"
#include "platform/native_stat_fill.h"

namespace zarun::platform {
namespace {

// Linux transfers at most 0x7FFFF000 bytes per call; asking for less keeps
// every count well inside ssize_t.
constexpr uint64_t max_transfer = uint64_t{1} << 30;

// Read-only files above this size are announced as read sequentially.
constexpr off_t sequential_hint_size = 256 * 1024;

int descriptor(native_handle_t handle) { return static_cast<int>(handle); }

native_handle_t open_file(const char* path, uint32_t mode, int extra_flags, bool* is_link) {
  // O_NONBLOCK keeps an open of a pipe from waiting for a writer; it is
  // cleared again once the entry proved to be a regular file.
  int flags = O_CLOEXEC | O_NONBLOCK | extra_flags;
  switch (mode) {
    case native_open_read_only:
      flags |= O_RDONLY;
      break;
    case native_open_create_new:
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
    case native_open_create_truncate:
      // Replacing means removing first: an old file that cannot be removed
      // makes the exclusive create below fail.
      (void)::unlink(path);
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
    case native_open_create_or_read_write:
      flags |= O_RDWR | O_CREAT;
      break;
    default:
      return native_invalid_handle;
  }
  int fd;
  do {
    fd = ::open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A link in the last name refuses O_NOFOLLOW with ELOOP (exclusive
    // creates answer EEXIST, and do not follow it either).
    if (is_link != nullptr && errno == ELOOP) {
      *is_link = true;
      return native_invalid_handle;
    }
    native_error_set(errno);
    return native_invalid_handle;
  }

  // The status flags are known: the open set none but O_NONBLOCK (F_SETFL
  // ignores the access mode and the creation flags), so no F_GETFL is needed.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return native_invalid_handle;
  }
  // The kernel's own read-ahead already covers a small file whole; the hint
  // pays only for files larger than its window.
  if (mode == native_open_read_only && st.st_size > sequential_hint_size) {
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  return fd;
}

}  // namespace

native_handle_t native_file_open(const char* path, uint32_t mode) { return open_file(path, mode, 0, nullptr); }

native_handle_t native_file_open_unfollowed(const char* path, uint32_t mode, bool& is_link) {
  is_link = false;
  return open_file(path, mode, O_NOFOLLOW, &is_link);
}

void native_file_close(native_handle_t handle) {
  if (handle != native_invalid_handle) ::close(descriptor(handle));
}

uint64_t native_file_read_at(native_handle_t handle, void* buffer, uint64_t size, uint64_t offset) {
  unsigned char* bytes = static_cast<unsigned char*>(buffer);
  uint64_t done = 0;
  while (done < size) {
    const uint64_t want = size - done < max_transfer ? size - done : max_transfer;
    const ssize_t got = ::pread(descriptor(handle), bytes + done, static_cast<size_t>(want),
                                static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      native_error_set(errno);
      break;
    }
    if (got == 0) break;  // end of file
    done += static_cast<uint64_t>(got);
  }
  return done;
}

uint64_t native_file_write_at(native_handle_t handle, const void* buffer, uint64_t size, uint64_t offset) {
  const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
  uint64_t done = 0;
  while (done < size) {
    const uint64_t want = size - done < max_transfer ? size - done : max_transfer;
    const ssize_t put = ::pwrite(descriptor(handle), bytes + done, static_cast<size_t>(want),
                                 static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      native_error_set(errno);
      break;
    }
    if (put == 0) break;  // no progress: the device takes nothing more
    done += static_cast<uint64_t>(put);
  }
  return done;
}

bool native_file_set_size(native_handle_t handle, uint64_t size) {
  if (size > static_cast<uint64_t>(INT64_MAX)) return false;
  int rc;
  do {
    rc = ::ftruncate(descriptor(handle), static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) native_error_set(errno);
  return rc == 0;
}

bool native_file_stat(native_handle_t handle, native_stat_t* record) {
  struct stat st;
  if (::fstat(descriptor(handle), &st) != 0) return false;
  if (record != nullptr) native_stat_fill(*record, st);
  return true;
}

}  // namespace zarun::platform
