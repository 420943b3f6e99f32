#pragma once
// Test support: a file over bytes in memory, and a device whose files and
// folders live in memory, so that logic above the file system is tested
// without a disk. Both record what they are asked for.

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qvcore/ufs/fs_device.h"
#include "qvcore/ufs/fs_dir_list.h"
#include "qvcore/ufs/fs_file.h"

namespace zarun::test {

// A file over a string. Requests finish at once: a read beyond the end, or
// any read while `fail_reads` is set, fails at its wait. Writes grow the
// string. Messages name it "<location_prefix><path>".
class memory_file_t final : public file_t {
 public:
  memory_file_t(const char* file_path, std::string bytes, fs_device_type_t type = fs_device_type_system)
      : memory_file_t(file_path, std::make_shared<std::string>(std::move(bytes)), type) {}
  // A file over `storage`, which the file shares with its owner (a device).
  memory_file_t(const char* file_path, std::shared_ptr<std::string> storage, fs_device_type_t type)
      : file_t(file_path), storage_(std::move(storage)), contents(*storage_) {
    device_type = type;
  }

  bool stat(fs_stat_t* record) override {
    if (fail_stat) return false;
    record->type = fs_dir_entry_file;
    record->size = record->stored_size = contents.size();
    record->mtime = mtime;
    return true;
  }
  fs_io_request_t* io_read(void* buffer, uint64_t size, uint64_t offset) override {
    reads.push_back({offset, size});
    const bool ok = !fail_reads && offset <= contents.size() && size <= contents.size() - offset;
    if (ok) std::memcpy(buffer, contents.data() + offset, size);
    return start(ok);
  }
  fs_io_request_t* io_write(const void* buffer, uint64_t size, uint64_t offset) override {
    if (fail_writes) return start(false);
    if (contents.size() < offset + size) contents.resize(offset + size);
    std::memcpy(contents.data() + offset, buffer, size);
    return start(true);
  }
  bool wait(fs_io_request_t* request) override {
    const request_t* r = reinterpret_cast<request_t*>(request);
    const bool result = r->result;
    delete r;
    return result;
  }
  void release(fs_io_request_t* request) override { delete reinterpret_cast<request_t*>(request); }
  bool get_system_path(mstring_t& out) const override { return system_path_available && out.assign(path); }
  bool get_ufs_path(mstring_t& out) const override { return ufs_path_available && out.assign(path); }
  bool get_location(mstring_t& out) const override {
    return out.format("%s%s", location_prefix.c_str(), path.c_str());
  }

  struct transfer_t {
    uint64_t offset;
    uint64_t size;
    bool operator==(const transfer_t&) const = default;
  };

 private:
  struct request_t {
    bool result;
  };
  static fs_io_request_t* start(bool result) { return reinterpret_cast<fs_io_request_t*>(new request_t{result}); }
  std::shared_ptr<std::string> storage_;

 public:
  std::string& contents;
  std::vector<transfer_t> reads;  // every read asked for, in order
  uint64_t mtime = 0;
  bool fail_stat = false;
  bool fail_reads = false;
  bool fail_writes = false;
  bool system_path_available = true;
  bool ufs_path_available = true;
  std::string location_prefix = "mem:";
};

// A device over a tree in memory. Paths are taken relative to the device
// (a leading or trailing "/" and "\" as a separator make no difference); the
// device's root folder always exists. Listings come sorted by name. Opening
// for writing creates or truncates the file; `create_directory` fails where
// a file stands. `paths` records every path asked about by stat and mstat,
// `created` every folder asked for.
class memory_device_t final : public fs_device_t {
 public:
  explicit memory_device_t(const char* root = "") : fs_device_t(fs_kind_system, root, false) {}

  // Each adds the folders above the entry as well.
  void add_file(const std::string& file_path, std::string bytes, uint64_t file_mtime = 0) {
    add(file_path, {fs_dir_entry_file, std::make_shared<std::string>(std::move(bytes)), file_mtime});
  }
  void add_folder(const std::string& folder_path) { add(folder_path, {fs_dir_entry_directory, nullptr, 0}); }
  // Something that is neither file nor folder (a fifo, a socket).
  void add_other(const std::string& other_path) { add(other_path, {fs_dir_entry_other, nullptr, 0}); }
  // The bytes of a file, or null when there is none.
  const std::string* file(const std::string& file_path) const {
    auto it = entries_.find(key(file_path));
    return it != entries_.end() && it->second.kind == fs_dir_entry_file ? it->second.bytes.get() : nullptr;
  }

  auto_ptr_t<file_t> open(const char* file_path, fs_open_mode_t mode) override {
    auto it = entries_.find(key(file_path));
    if (mode == fs_open_mode_t::read_only) {
      if (it == entries_.end() || it->second.kind != fs_dir_entry_file) return nullptr;
    } else {
      if (it != entries_.end() && it->second.kind != fs_dir_entry_file) return nullptr;
      if (it != entries_.end() && mode == fs_open_mode_t::create_new) return nullptr;
      if (it == entries_.end() || mode != fs_open_mode_t::create_or_read_write) add_file(file_path, "");
      it = entries_.find(key(file_path));
    }
    return auto_ptr_t<file_t>(new memory_file_t(file_path, it->second.bytes, fs_device_type_system));
  }
  bool remove(const char* file_path) override {
    auto it = entries_.find(key(file_path));
    if (it == entries_.end() || it->second.kind == fs_dir_entry_directory) return false;
    entries_.erase(it);
    return true;
  }
  bool stat(const char* entry_path, fs_stat_t* record) override {
    paths.emplace_back(entry_path);
    const std::string k = key(entry_path);
    auto it = entries_.find(k);
    if (it == entries_.end() && !k.empty()) return false;
    if (record != nullptr) {
      *record = fs_stat_t{};
      record->type = it == entries_.end() ? fs_dir_entry_directory : it->second.kind;
      if (it != entries_.end() && it->second.bytes) record->size = record->stored_size = it->second.bytes->size();
      if (it != entries_.end()) record->mtime = it->second.mtime;
    }
    return true;
  }
  bool mstat(fs_mstat_t*, const char* file_path) override {
    paths.emplace_back(file_path);
    return file(file_path) != nullptr;
  }
  bool create_directory(const char* folder_path) override {
    created.emplace_back(folder_path);
    auto it = entries_.find(key(folder_path));
    if (it != entries_.end()) return it->second.kind == fs_dir_entry_directory;
    add_folder(folder_path);
    return true;
  }
  auto_ptr_t<fs_dir_list_t> list(const char* folder_path) override {
    const std::string k = key(folder_path);
    auto folder = entries_.find(k);
    if (!k.empty() && (folder == entries_.end() || folder->second.kind != fs_dir_entry_directory)) return nullptr;
    const std::string prefix = k.empty() ? k : k + "/";
    auto_ptr_t<fs_dir_list_t> listing(new fs_dir_list_t);
    for (const auto& [entry_key, entry] : entries_) {
      if (entry_key.compare(0, prefix.size(), prefix) != 0 || entry_key.size() == prefix.size()) continue;
      const std::string name = entry_key.substr(prefix.size());
      if (name.find('/') != std::string::npos) continue;
      fs_dir_entry_t listed{string_dyn_t(name.c_str()), entry.kind};
      listing->append_move(std::move(listed));
    }
    return listing;
  }

  std::vector<std::string> paths;
  std::vector<std::string> created;

 private:
  struct entry_t {
    uint32_t kind;
    std::shared_ptr<std::string> bytes;  // files only
    uint64_t mtime;
  };
  // The path's names joined by single "/"s.
  static std::string key(const std::string& entry_path) {
    std::string k;
    std::string name;
    for (size_t i = 0; i <= entry_path.size(); ++i) {
      const char c = i < entry_path.size() ? entry_path[i] : '/';
      if (c != '/' && c != '\\') {
        name += c;
      } else if (!name.empty()) {
        k += (k.empty() ? "" : "/") + name;
        name.clear();
      }
    }
    return k;
  }
  void add(const std::string& entry_path, entry_t entry) {
    const std::string k = key(entry_path);
    for (size_t slash = k.find('/'); slash != std::string::npos; slash = k.find('/', slash + 1)) {
      entries_.emplace(k.substr(0, slash), entry_t{fs_dir_entry_directory, nullptr, 0});
    }
    entries_[k] = std::move(entry);
  }
  std::map<std::string, entry_t> entries_;
};

}  // namespace zarun::test
