#pragma once
// Test support: a tmpfs mounted over a folder for one test, for faults that
// permissions cannot make for root (a read-only folder, a full disk).

#include <sys/mount.h>

#include <filesystem>
#include <string>

namespace zarun::test {

// A tmpfs mounted over a folder for one test (root only), unmounted when the
// object goes.
class tmpfs_mount_t {
 public:
  tmpfs_mount_t() = default;
  tmpfs_mount_t(const tmpfs_mount_t&) = delete;
  tmpfs_mount_t& operator=(const tmpfs_mount_t&) = delete;
  ~tmpfs_mount_t() { unmount(); }

  // False with errno set when the mount fails.
  bool mount(const std::string& folder, unsigned long flags, const std::string& options) {
    std::filesystem::create_directories(folder);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", flags, options.c_str()) != 0) return false;
    folder_ = folder;
    return true;
  }
  bool remount(unsigned long flags, const std::string& options) {
    return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | flags, options.c_str()) == 0;
  }
  void unmount() {
    if (!folder_.empty()) (void)::umount2(folder_.c_str(), MNT_DETACH);
    folder_.clear();
  }

 private:
  std::string folder_;
};

}  // namespace zarun::test
