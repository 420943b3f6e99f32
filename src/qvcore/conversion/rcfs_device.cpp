#include "qvcore/conversion/rcfs_device.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstring>
#include <utility>

#include "qvcore/conversion/conversion_config.h"
#include "qvcore/conversion/conversion_lock.h"
#include "qvcore/conversion/conversion_rule_lookup.h"
#include "qvcore/conversion/conversion_runner.h"
#include "qvcore/conversion/dependency_file.h"
#include "qvcore/core/install_root.h"
#include "qvcore/messages/messages.h"
#include "qvcore/text/paths.h"
#include "qvcore/thread/task.h"
#include "qvcore/ufs/fs_path.h"
#include "qvcore/ufs/fs_reason.h"
#include "qvcore/ufs/fs_system.h"

namespace zarun {

namespace {

const char* const base_tree_names[rcfs_device_t::base_device_capacity] = {"base", "base_vehicle", "base_share"};

// Outputs of the shared resources keep their old output while they are
// converted again, and a missing source there is not a failure.
bool is_shared_resource(const char* path) { return std::strncmp(path, "/automat/", 9) == 0; }

bool is_live_rule(const rule_u* rule) { return rule != nullptr && rule->is_live(); }

// A member device over `folder`. A folder too long for any system path is
// reported, and the device keeps the whole text as its root so that every
// operation of it fails rather than reach a file under a cut path.
sysfs_device_t* make_member(const char* root_name, const string_dyn_t& folder) {
  if (folder.length() > fs_path_max_length) {
    msg_error("[%s] Folder '%s' is longer than 255 bytes: the device over it cannot reach any file.", root_name,
              folder.c_str());
  }
  return new sysfs_device_t(folder.c_str(), false);
}

}  // namespace

rcfs_device_t::rcfs_device_t(const char* root_name)
    : fs_device_t(fs_kind_conversion, root_name, true), runner(conversion_runner_default()) {
  string_dyn_t install;
  if (!install_root_from_module_path(install)) install.clear();
  build(install.c_str());
}

rcfs_device_t::rcfs_device_t(const char* root_name, const char* install_root)
    : fs_device_t(fs_kind_conversion, root_name, true), runner(conversion_runner_default()) {
  build(install_root);
}

rcfs_device_t::~rcfs_device_t() {
  dependencies_.reset();
  cache_.reset();
  bases_.clear();
  source_.reset();
}

void rcfs_device_t::build(const char* install_root) {
  const char* root_name = name.c_str();
  source_.reset(make_member(root_name, string_dyn_t("%s/%s", install_root, root_name)));
  for (const char* base : base_tree_names) {
    auto_ptr_t<fs_device_t> device(make_member(root_name, string_dyn_t("%s/%s", install_root, base)));
    (void)bases_.append_move(std::move(device));  // a device that cannot be appended is deleted
  }
  const string_dyn_t output("%s/rsrc/%s", install_root, root_name);
  const string_dyn_t cache("%s/@cache", output.c_str());
  const string_dyn_t dependencies("%s/@dep", output.c_str());
  if (fs_device_t* system = fs_system_device()) {
    // A failure shows later, when the member device's operations fail.
    if (cache.length() <= fs_path_max_length) (void)system->create_directory(cache.c_str());
    if (dependencies.length() <= fs_path_max_length) (void)system->create_directory(dependencies.c_str());
  }
  cache_.reset(make_member(root_name, cache));
  dependencies_.reset(make_member(root_name, dependencies));
}

bool rcfs_device_t::perform_conversion() const { return source_ && conversion_config() != nullptr; }

rule_u* rcfs_device_t::find_direct_rule(const char* path) const {
  const config_u* config = conversion_config();
  if (config == nullptr) return nullptr;
  for (const link_ptr_t<rule_u>& link : config->direct_rules) {
    rule_u* rule = link.get();
    if (is_live_rule(rule) && rule->applies_to(path) && rule->src_extension.length() != 0 &&
        path_ends_with(path, rule->src_extension.c_str()))
      return rule;
  }
  return nullptr;
}

bool rcfs_device_t::find_source(const char* path, bool primary_only, fs_stat_t& record) {
  record = fs_stat_t{};
  if (source_->stat(path, &record)) return true;
  if (primary_only) return false;
  for (const auto_ptr_t<fs_device_t>& base : bases_) {
    record = fs_stat_t{};
    if (base->stat(path, &record)) return true;
  }
  return false;
}

bool rcfs_device_t::needs_conversion(const char* output_path, bool* undecided) {
  return needs_conversion_ahead(output_path, undecided, nullptr);
}

bool rcfs_device_t::needs_conversion_ahead(const char* output_path, bool* undecided, dependency_file_ahead_t* ahead) {
  fs_stat_t output;
  if (find_direct_rule(output_path) != nullptr) {
    fs_stat_t source;
    if (!cache_->stat(output_path, &output) || !source_->stat(output_path, &source)) return true;
    return fs_stat_newer(source, output);
  }

  dependency_record_t record;
  bool recorded;
  if (undecided == nullptr) {
    recorded = dependency_file_read(*this, record, output_path);
  } else {
    const dependency_file_found_t found = ahead != nullptr && ahead->file
                                              ? dependency_file_take_quiet(*ahead, record, output_path)
                                              : dependency_file_read_quiet(*this, record, output_path);
    if (found == dependency_file_found_t::unusable) {
      *undecided = true;
      return false;
    }
    recorded = found == dependency_file_found_t::record;
  }
  string_dyn_t source_text;
  if (recorded) source_text.assign(record.sources[0]);
  const rule_u* rule = find_conversion_rule(source_text, output_path, source_.get());
  if (!is_live_rule(rule)) return false;
  if (!recorded) return source_->is_file(source_text.c_str());

  if (!cache_->stat(output_path, &output)) return true;
  if (!string_equals(record.version, rule->converter_version)) return true;
  for (uint64_t i = 0; i < record.sources.size(); ++i) {
    // A path that climbs may be reported by the device that looks it up.
    if (undecided != nullptr && !dependency_source_is_plain(record.sources[i].c_str())) {
      *undecided = true;
      return false;
    }
    fs_stat_t source;
    if (!find_source(record.sources[i].c_str(), i == 0, source)) return true;
    if (fs_stat_newer(source, output)) return true;
  }
  return false;
}

int32_t rcfs_device_t::convert(const char* output_path) {
  // The rule comes first: an output that no live rule makes is neither
  // deleted nor handed to a converter.
  string_dyn_t source_text;
  rule_u* rule = find_direct_rule(output_path);
  if (rule != nullptr) {
    source_text.assign_cstr(output_path);
  } else {
    dependency_record_t record;
    if (dependency_file_read(*this, record, output_path)) source_text.assign(record.sources[0]);
    rule = find_conversion_rule(source_text, output_path, source_.get());
  }
  if (!is_live_rule(rule) || source_text.length() == 0) return rcfs_result_source_missing;

  const bool shared = is_shared_resource(output_path);
  if (!shared) (void)remove(output_path);
  (void)dependencies_->remove(output_path);
  if (!source_->stat(source_text.c_str(), nullptr)) return shared ? rcfs_result_ok : rcfs_result_source_missing;

  conversion_item_list_t items;
  if (items.append(source_text.c_str(), rule) == nullptr) return rcfs_result_conversion_failed;
  return run_conversions(items) != 0 ? rcfs_result_conversion_failed : rcfs_result_ok;
}

namespace {

// A source the refresh could not keep in its lists (out of memory): it is
// not converted, and the refresh counts it as failed.
void report_not_converted(const char* root_name, const char* source) {
  msg_error("[%s] Out of memory: '%s' not converted.", root_name, source);
}

constexpr uint8_t verdict_unknown = 0;
constexpr uint8_t verdict_fresh = 1;
constexpr uint8_t verdict_stale = 2;

// Staleness tests of many outputs, shared out among the instances of one task
// in chunks: the tests are independent of each other while no tree changes.
class staleness_task_t final : public thread::task_t {
 public:
  static constexpr uint64_t chunk = 32;
  // Dependency files open at once for reads ahead, over all instances: far
  // below the usual limit of 1,024 open files, which a failed open must not
  // meet (it would read as a missing dependency file).
  static constexpr uint64_t open_ahead_limit = 320;

  staleness_task_t(rcfs_device_t& device, const array_t<const char*>& paths, array_t<uint8_t>& verdicts,
                   uint32_t instances)
      : thread::task_t("staleness_task_t"),
        device_(device),
        paths_(paths),
        verdicts_(verdicts),
        depth_(std::clamp<uint64_t>(open_ahead_limit / instances, 1, chunk)) {}

  void run() override {
    for (;;) {
      const uint64_t first = next_.fetch_add(chunk);
      if (first >= paths_.size()) return;
      const uint64_t end = first + chunk < paths_.size() ? first + chunk : paths_.size();
      // The chunk's dependency files (the first `depth_` of them) are all
      // asked for before the first is waited for: the reads then follow each
      // other without a hand-over back to this thread between them.
      dependency_file_ahead_t ahead[chunk];
      uint64_t last_posted = chunk;
      for (uint64_t i = first; i < end && i - first < depth_; ++i) {
        if (device_.find_direct_rule(paths_[i]) == nullptr &&
            dependency_file_read_ahead(device_, ahead[i - first], paths_[i]) && ahead[i - first].request != nullptr) {
          last_posted = i - first;
        }
      }
      // Once the last has arrived so have the others: one wait, not one each.
      if (last_posted != chunk) dependency_file_ahead_wait(ahead[last_posted]);
      for (uint64_t i = first; i < end; ++i) {
        bool undecided = false;
        const bool stale = device_.needs_conversion_ahead(paths_[i], &undecided, &ahead[i - first]);
        verdicts_[i] = undecided ? verdict_unknown : stale ? verdict_stale : verdict_fresh;
      }
    }
  }

 private:
  rcfs_device_t& device_;
  const array_t<const char*>& paths_;
  array_t<uint8_t>& verdicts_;
  const uint64_t depth_;
  std::atomic<uint64_t> next_{0};
};

// The staleness of every file entry of `entries`, in their order, tested on
// the general workers and this thread together. Without workers, or for a
// few entries, `verdicts` stays empty: the caller tests each itself.
void test_staleness_ahead(rcfs_device_t& device, fs_dir_list_t& entries, array_dyn_t<uint8_t>& verdicts) {
  const uint32_t workers = thread::worker_classes()[thread::worker_class_general].worker_count;
  if (workers == 0 || task_scheduler_process_default() == nullptr) return;
  array_dyn_t<const char*> paths;
  for (const fs_dir_entry_t& entry : entries) {
    if (entry.kind == fs_dir_entry_file && paths.append(entry.name.c_str()) == nullptr) return;
  }
  if (paths.size() < 2 * staleness_task_t::chunk || !verdicts.resize(paths.size())) {
    verdicts.clear();
    return;
  }
  for (uint8_t& verdict : verdicts) verdict = verdict_unknown;
  // One instance per worker; the waiting thread runs one more itself.
  const uint8_t instances = static_cast<uint8_t>(workers < 255 ? workers : 255);
  staleness_task_t task(device, paths, verdicts, instances + 1u);
  task.pending_instances = instances;
  task.scheduler->submit_to_workers(task.scheduler, &task);
  task.scheduler->wait(task.scheduler, &task);
}

// Removes the buffers that killed writers left in the cache and dependency
// folders of `folders`, shared out among the instances of one task: each
// folder is a listing of its own, and a dead writer's buffer is no file that
// any other part of the refresh looks at.
class dead_buffers_task_t final : public thread::task_t {
 public:
  dead_buffers_task_t(sysfs_device_t& cache, sysfs_device_t& dependencies, const array_t<const char*>& folders)
      : thread::task_t("dead_buffers_task_t"), cache_(cache), dependencies_(dependencies), folders_(folders) {}

  void run() override {
    for (;;) {
      const uint64_t i = next_.fetch_add(1);
      if (i >= folders_.size()) return;
      (void)cache_.remove_dead_buffers(folders_[i]);
      (void)dependencies_.remove_dead_buffers(folders_[i]);
    }
  }

 private:
  sysfs_device_t& cache_;
  sysfs_device_t& dependencies_;
  const array_t<const char*>& folders_;
  std::atomic<uint64_t> next_{0};
};

// The buffers of dead writers in the folders of `folders`, removed on the
// general workers and this thread together; false when there are no workers
// or too few folders, and nothing was done.
bool remove_dead_buffers_ahead(sysfs_device_t& cache, sysfs_device_t& dependencies, const array_t<const char*>& folders) {
  const uint32_t workers = thread::worker_classes()[thread::worker_class_general].worker_count;
  if (workers == 0 || task_scheduler_process_default() == nullptr || folders.size() < 2) return false;
  dead_buffers_task_t task(cache, dependencies, folders);
  const uint64_t instances = folders.size() < workers ? folders.size() : workers;
  task.pending_instances = static_cast<uint8_t>(instances < 255 ? instances : 255);
  task.scheduler->submit_to_workers(task.scheduler, &task);
  task.scheduler->wait(task.scheduler, &task);
  return true;
}

}  // namespace

int32_t rcfs_device_t::refresh_directory(const char* folder_path, bool update, bool recursive) {
  srw_lock_guard_t guard(conversion_lock());
  const char* root_name = name.c_str();
  int32_t refresh_failures = 0;
  rcfs_seen_outputs_t seen;
  conversion_item_list_t makers;
  rcfs_listed_sources_t maker_sources;
  {
    fs_dir_list_t cached;
    rcfs_collect_entries(cached, *cache_, folder_path, recursive);
    if (cached.size() > 1000) {
      msg_info("[%s] Checking %zu cached items @ %s", root_name, static_cast<size_t>(cached.size()), folder_path);
    }
    // The tests are made ahead, in parallel, and taken in order until the
    // refresh runs a converter, which may write any output; from then on each
    // is made where it stands. Removing a stale output and its dependency
    // file touches no file that the test of another output reads, so the
    // verdicts made ahead still hold after it: one edited source does not
    // make every later test run again.
    array_dyn_t<uint8_t> verdicts;
    test_staleness_ahead(*this, cached, verdicts);
    bool changed = false;
    uint64_t index = 0;
    for (const fs_dir_entry_t& entry : cached) {
      if (entry.kind != fs_dir_entry_file) continue;
      const char* path = entry.name.c_str();
      const uint8_t verdict = !changed && index < verdicts.size() ? verdicts[index] : verdict_unknown;
      ++index;
      const bool stale = verdict != verdict_unknown ? verdict == verdict_stale : needs_conversion(path);
      if (!stale) {
        (void)rcfs_seen_outputs_insert(seen, path, false);
      } else if (!is_shared_resource(path)) {
        if (!note_maker(makers, maker_sources, path)) ++refresh_failures;
        (void)remove(path);
        (void)dependencies_->remove(path);
        (void)rcfs_seen_outputs_insert(seen, path, true);
      } else {
        changed = true;
        if (convert(path) != rcfs_result_ok) {
          ++refresh_failures;
          msg_error("[%s] Failed to refresh shared resource %s", root_name, path);
        }
        (void)rcfs_seen_outputs_insert(seen, path, false);
      }
    }
    tidy_cache_folders(cached, folder_path, recursive);
  }

  fs_dir_list_t sources;
  // A source folder that cannot be listed fails the refresh: its sources
  // would otherwise be left unconverted without a word.
  refresh_failures += static_cast<int32_t>(rcfs_collect_entries(sources, *source_, folder_path, recursive));
  for (const fs_dir_entry_t& entry : sources) {
    if (entry.kind == fs_dir_entry_directory) (void)cache_->create_directory(entry.name.c_str());
  }
  const bool many = sources.size() > 1000;
  if (many) msg_info("[%s] Checking %zu source items @ %s", root_name, static_cast<size_t>(sources.size()), folder_path);
  conversion_item_list_t items;
  refresh_failures += static_cast<int32_t>(select_items(items, sources, update, seen));
  refresh_failures += static_cast<int32_t>(add_makers(items, makers));
  if (many) msg_info("[%s] Converting %zu source items @ %s", root_name, static_cast<size_t>(items.size()), folder_path);
  const int32_t failures = run_conversions(items);
  return failures + refresh_failures != 0 ? rcfs_result_conversion_failed : rcfs_result_ok;
}

uint32_t rcfs_device_t::select_items(conversion_item_list_t& items, fs_dir_list_t& entries, bool update,
                                     rcfs_seen_outputs_t& seen) {
  uint32_t failures = 0;
  for (const fs_dir_entry_t& entry : entries) {
    if (entry.kind != fs_dir_entry_file) continue;
    const char* source = entry.name.c_str();
    rule_u* rule = filter_conversion_source(source);
    if (!is_live_rule(rule)) continue;
    if (update) {
      string_dyn_t output;
      if (!conversion_output_path(output, source, *rule)) continue;
      const bool* recorded = rcfs_seen_outputs_find(seen, output.c_str());
      const bool stale = recorded != nullptr ? *recorded : needs_conversion(output.c_str());
      if (!stale) continue;
    }
    if (items.append(source, rule) == nullptr) {
      report_not_converted(name.c_str(), source);
      ++failures;
    }
  }
  (void)conversion_items_sort_by_rule(items);
  return failures;
}

bool rcfs_device_t::note_maker(conversion_item_list_t& makers, rcfs_listed_sources_t& listed,
                               const char* output_path) {
  if (find_direct_rule(output_path) != nullptr) return true;
  dependency_record_t record;
  if (dependency_file_read_quiet(*this, record, output_path) != dependency_file_found_t::record) return true;
  const char* source = record.sources[0].c_str();
  rule_u* rule = filter_conversion_source(source);
  if (!is_live_rule(rule) || !source_->is_file(source)) return true;
  // An output named after its source comes back through select_items.
  string_dyn_t own_output;
  if (!conversion_output_path(own_output, source, *rule) || string_equals(own_output, output_path)) return true;
  if (rcfs_listed_sources_has(listed, makers, source)) return true;
  if (makers.append(source, rule) == nullptr) {
    report_not_converted(name.c_str(), source);
    return false;
  }
  rcfs_listed_sources_add(listed, source);
  return true;
}

uint32_t rcfs_device_t::add_makers(conversion_item_list_t& items, conversion_item_list_t& makers) {
  if (makers.empty()) return 0;
  rcfs_listed_sources_t listed;
  for (const conversion_item_t& item : items) rcfs_listed_sources_add(listed, item.source.c_str());
  bool added = false;
  uint32_t failures = 0;
  for (const conversion_item_t& maker : makers) {
    const char* source = maker.source.c_str();
    if (rcfs_listed_sources_has(listed, items, source)) continue;
    if (items.append(source, maker.rule) == nullptr) {
      report_not_converted(name.c_str(), source);
      ++failures;
      continue;
    }
    rcfs_listed_sources_add(listed, source);
    added = true;
  }
  if (added) (void)conversion_items_sort_by_rule(items);
  return failures;
}

void rcfs_device_t::tidy_cache_folders(fs_dir_list_t& cached, const char* folder_path, bool recursive) {
  // Buffers that a killed writer left behind, in every folder whose outputs
  // were tested. Each folder of the collection comes after its contents, so
  // a folder is tidied before its parent is tested for emptiness.
  // Removing them all first, on the workers, leaves the same folders
  // behind: a folder's own test below comes after its buffers are gone.
  array_dyn_t<const char*> folders;
  bool listed = folders.append(folder_path) != nullptr;
  if (recursive) {
    for (const fs_dir_entry_t& entry : cached) {
      if (!listed) break;
      if (entry.kind == fs_dir_entry_directory) listed = folders.append(entry.name.c_str()) != nullptr;
    }
  }
  const bool ahead = listed && remove_dead_buffers_ahead(*cache_, *dependencies_, folders);
  if (!ahead) {
    (void)cache_->remove_dead_buffers(folder_path);
    (void)dependencies_->remove_dead_buffers(folder_path);
  }
  for (const fs_dir_entry_t& entry : cached) {
    if (entry.kind != fs_dir_entry_directory) continue;
    const char* path = entry.name.c_str();
    if (recursive && !ahead) {
      (void)cache_->remove_dead_buffers(path);
      (void)dependencies_->remove_dead_buffers(path);
    }
    // A cache folder without a source folder was left by a source folder
    // that was renamed, deleted or replaced by a file, where it would block
    // that file's output. Once it holds no output (the stale ones went
    // above) it goes, and its dependency folder with it, whose files then
    // belong to no output.
    if (source_->is_directory(path) || !cache_->remove_directory(path)) continue;
    fs_dir_list_t orphans;
    (void)rcfs_collect_entries(orphans, *dependencies_, path, true);
    for (const fs_dir_entry_t& orphan : orphans) {
      const char* orphan_path = orphan.name.c_str();
      if (orphan.kind == fs_dir_entry_file) {
        (void)dependencies_->remove(orphan_path);
      } else {
        (void)dependencies_->remove_dead_buffers(orphan_path);
        (void)dependencies_->remove_directory(orphan_path);
      }
    }
    (void)dependencies_->remove_directory(path);
  }
}

int32_t rcfs_device_t::run_conversions(conversion_item_list_t& items) {
  if (items.empty()) return 0;
  if (runner == nullptr) {
    msg_error("[%s] No conversion runner: %zu items not converted.", name.c_str(), static_cast<size_t>(items.size()));
    return static_cast<int32_t>(items.size() > INT32_MAX ? INT32_MAX : items.size());
  }
  const int32_t failures = runner->run_conversions(*this, items);
  return failures != 0 ? failures : count_unwritten_outputs(items);
}

int32_t rcfs_device_t::count_unwritten_outputs(conversion_item_list_t& items) {
  int32_t missing = 0;
  for (const conversion_item_t& item : items) {
    string_dyn_t output;
    fs_stat_t record;
    if (item.rule == nullptr || !conversion_output_path(output, item.source.c_str(), *item.rule)) continue;
    if (cache_->stat(output.c_str(), &record) && record.type == fs_dir_entry_file) continue;
    msg_error("[%s] Converter '%s' reported success but did not write %s.", name.c_str(),
              item.rule->converter.c_str(), output.c_str());
    if (missing < INT32_MAX) ++missing;
  }
  return missing;
}

void rcfs_device_t::convert_if_stale(const char* path) {
  srw_lock_guard_t guard(conversion_lock());
  if (needs_conversion(path)) (void)convert(path);
}

auto_ptr_t<file_t> rcfs_device_t::open(const char* path, fs_open_mode_t mode) {
  if (mode == fs_open_mode_t::read_only && perform_conversion()) convert_if_stale(path);
  return cache_->open(path, mode);
}

bool rcfs_device_t::remove(const char* path) {
  if (!perform_conversion()) msg_warning("Expected rcfs_device_t::perform_conversion() to be true, but it is not.");
  (void)cache_->remove(path);
  (void)dependencies_->remove(path);
  return true;
}

bool rcfs_device_t::stat(const char* path, fs_stat_t* record) {
  if (perform_conversion()) {
    fs_stat_t source;
    if (source_->stat(path, &source) && source.type == fs_dir_entry_directory) {
      if (record != nullptr) *record = source;
      return true;
    }
    convert_if_stale(path);
  }
  return cache_->stat(path, record);
}

bool rcfs_device_t::mstat(fs_mstat_t* metadata, const char* path) {
  if (perform_conversion()) {
    if (source_->is_directory(path)) return false;
    convert_if_stale(path);
  }
  return cache_->mstat(metadata, path);
}

fs_io_request_t* rcfs_device_t::chunk_read(void* destination, fs_chunk_target_t target, const char* path,
                                           const fs_chunk_t& chunk) {
  if (perform_conversion()) convert_if_stale(path);
  return cache_->chunk_read(destination, target, path, chunk);
}

bool rcfs_device_t::is_request_done(fs_io_request_t* request) { return cache_->is_request_done(request); }

bool rcfs_device_t::finish_request(fs_io_request_t* request) { return cache_->finish_request(request); }

auto_ptr_t<fs_dir_list_t> rcfs_device_t::list(const char* path) {
  if (perform_conversion()) (void)refresh_directory(path, true, false);
  return cache_->list(path);
}

bool rcfs_device_t::set_mount(const char* mount, uint16_t id, uint32_t layer) {
  (void)fs_device_t::set_mount(mount, id, layer);
  return cache_->set_mount(mount, id, layer);
}

namespace {

// rcfs_collect_entries below `folder_path`, which exists when `listed` (it
// came from its parent's listing): such a folder that cannot be listed (a
// system path too long, no permission) is reported and counted.
uint32_t collect_entries(fs_dir_list_t& list, fs_device_t& device, const char* folder_path, bool recursive,
                         bool listed) {
  fs_reason_clear();
  auto_ptr_t<fs_dir_list_t> listing = device.list_with_paths(folder_path);
  // A folder that is not there has nothing in it; one that is there but
  // cannot be listed (out of memory) would leave its sources unconverted
  // without a word.
  if (!listing && !listed && !device.is_directory(folder_path)) return 0;
  if (!listing) {
    msg_error("[%s] Cannot list the folder '%s'.", device.name.c_str(), folder_path);
    fs_reason_report();
    return 1;
  }
  // Names the listing refused were reported by it; their sources cannot be
  // converted, so the refresh fails while the rest of the folder goes on.
  uint32_t failures = listing->refused_names;
  // An entry that cannot be kept (out of memory) is a source left out.
  bool dropped = false;
  for (fs_dir_entry_t& entry : *listing) {
    if (entry.kind == fs_dir_entry_file && list.append_move(std::move(entry)) == nullptr) dropped = true;
  }
  for (fs_dir_entry_t& entry : *listing) {
    if (entry.kind == fs_dir_entry_file) continue;
    if (recursive) failures += collect_entries(list, device, entry.name.c_str(), recursive, true);
    if (list.append_move(std::move(entry)) == nullptr) dropped = true;
  }
  if (dropped) {
    msg_error("[%s] Cannot list the folder '%s'.", device.name.c_str(), folder_path);
    ++failures;
  }
  return failures;
}

}  // namespace

uint32_t rcfs_collect_entries(fs_dir_list_t& list, fs_device_t& device, const char* folder_path, bool recursive) {
  return collect_entries(list, device, folder_path, recursive, false);
}

}  // namespace zarun
