#pragma once
// rcfs_device_t: the resource conversion device of one project root.
//
// It joins the project's trees, for installation root I and root name R:
//   source tree         I/R                 what authors edit
//   base trees          I/base, I/base_vehicle, I/base_share (search order)
//   conversion cache    I/rsrc/R/@cache     converted outputs
//   dependency tree     I/rsrc/R/@dep       one dependency file per output
// with one system device over each (its member devices, owned by it, not
// read-only). Converters read inputs through the source device and write
// outputs through the cache device and dependency files through the
// dependency device; the base trees serve only the search for the further
// sources that dependency files name.
//
// Its own operations answer from the cache tree. While the rules
// configuration is loaded (conversion_config.h) it converts on access:
// opening for reading, stat, metadata and chunk reads first convert a stale
// output (under conversion_lock), and listing a folder first refreshes it.
// Without rules it is a plain view of the cache.
//
// A tree folder longer than 255 bytes is reported when the device is built
// ("[%s] Folder '%s' is longer than 255 bytes: the device over it cannot
// reach any file.") and its member device is built over the whole folder
// text, so that every operation of it fails: no path is ever cut to fit.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/conversion/conversion_item.h"
#include "qvcore/conversion/conversion_rules.h"
#include "qvcore/conversion/rcfs_seen_outputs.h"
#include "qvcore/ufs/fs_device.h"
#include "qvcore/ufs/sysfs_device.h"

namespace zarun {

class conversion_runner_t;
struct dependency_file_ahead_t;

// Results of convert and refresh_directory.
enum : int32_t {
  rcfs_result_ok = 0,
  rcfs_result_source_missing = -3,
  rcfs_result_conversion_failed = -7,
};

class rcfs_device_t final : public fs_device_t {
 public:
  static constexpr uint32_t base_device_capacity = 3;

  // The device of root `root_name` under the installation root of the running
  // program. When that root cannot be determined, every tree folder begins
  // with "/" (/R, /base, /rsrc/R and so on).
  explicit rcfs_device_t(const char* root_name);
  // The same under the installation root `install_root`.
  rcfs_device_t(const char* root_name, const char* install_root);
  // Deletes the dependency device, the cache device, the base devices and
  // the source device.
  ~rcfs_device_t() override;

  // ---- member devices (owned by this device; never null) ----
  sysfs_device_t* source_device() const { return source_.get(); }
  const array_t<auto_ptr_t<fs_device_t>>& base_devices() const { return bases_; }
  sysfs_device_t* cache_device() const { return cache_.get(); }
  sysfs_device_t* dependency_device() const { return dependencies_.get(); }

  // True while the rules configuration is loaded.
  bool perform_conversion() const;

  // The first self-dependency rule of the configuration that applies to
  // `path` and whose non-empty src_extension ends it; null when none.
  rule_u* find_direct_rule(const char* path) const;

  // Whether the cached output must be made again. Call with conversion_lock
  // held. With a direct rule: the output or its source is missing, or the
  // source is newer. Otherwise the rule comes from find_conversion_rule
  // (with the primary source of the dependency file, if it can be read);
  // without a live rule the output is left alone. Without a dependency file
  // it is stale when its source exists in the source tree. With one it is
  // stale when the output is missing, the recorded version is not the rule's
  // converter version, or a source is missing or newer than the output (the
  // primary source looked up in the source tree only, further sources in the
  // source tree and then the base trees). Times are compared to the
  // nanosecond: a source edited within the second of its conversion is newer.
  // With `undecided` the test reports nothing and may run on any thread
  // while the trees do not change: where it would have to report, it sets
  // *undecided and answers false, and the test is to be made again without.
  bool needs_conversion(const char* output_path, bool* undecided = nullptr);
  // needs_conversion with `undecided`, taking the output's dependency file
  // from `ahead` when its read was started there (dependency_file_read_ahead).
  bool needs_conversion_ahead(const char* output_path, bool* undecided, dependency_file_ahead_t* ahead);

  // Converts the output again from its source: 0 when done; -3 when no live
  // rule makes it (nothing is deleted or run) or its source is missing; -7
  // when the converter reported failures. The old output and its dependency
  // file are deleted first, except that under "/automat/" the output stays
  // (only its dependency file goes) and a missing source gives 0. Call with
  // conversion_lock held, or while no other thread uses conversion devices.
  int32_t convert(const char* output_path);

  // Brings a folder of the cache up to date, under conversion_lock. Every
  // cached file (of the folder, or below it when `recursive`) is tested:
  // stale ones outside "/automat/" are deleted with their dependency files,
  // stale ones under it converted at once. Buffer files of ended processes
  // in the tested folders of the cache and dependency trees are removed, and
  // so are cache folders that hold no output and have no source folder,
  // with their dependency folders. The cache gets every folder of the
  // source tree's folder. Then the sources that rules convert are
  // converted: all of them without `update`, with it those whose output is
  // stale or was just deleted, and in both modes the sources whose further
  // outputs were just deleted as stale (wherever they lie). 0, or -7 when any conversion failed or a
  // source folder could not be listed.
  int32_t refresh_directory(const char* folder_path, bool update, bool recursive);

  // Appends to `items` the file entries of `entries` that a live rule
  // converts: all of them without `update`; with it those whose output
  // (the source path with the rule's dst_extension when its extensions
  // differ) is recorded stale in `seen`, or not recorded and stale. Then
  // sorts the items by rule. A source that cannot be listed for lack of
  // memory is reported ("[<name>] Out of memory: '%s' not converted.") and
  // counted; the number of such sources.
  uint32_t select_items(conversion_item_list_t& items, fs_dir_list_t& entries, bool update, rcfs_seen_outputs_t& seen);

  // Hands the items to the runner: its failure count. Without a runner every
  // item counts as failed (error "[%s] No conversion runner: %zu items not
  // converted."). When the runner reports no failure, every item whose
  // output (conversion_output_path) is not a file in the cache afterwards
  // counts as failed, with the error "[%s] Converter '%s' reported success
  // but did not write %s." (root name, converter, output).
  int32_t run_conversions(conversion_item_list_t& items);

  // ---- device operations ----
  // read_only opens convert a stale output first; every open then goes to
  // the cache device.
  auto_ptr_t<file_t> open(const char* path, fs_open_mode_t mode) override;
  // Removes the output from the cache and its dependency file; true. Warns
  // "Expected rcfs_device_t::perform_conversion() to be true, but it is
  // not." without rules.
  bool remove(const char* path) override;
  // A folder of the source tree answers from the source tree; otherwise a
  // stale output is converted first and the cache answers.
  bool stat(const char* path, fs_stat_t* record) override;
  // A folder of the source tree: false; otherwise as stat.
  bool mstat(fs_mstat_t* metadata, const char* path) override;
  fs_io_request_t* chunk_read(void* destination, fs_chunk_target_t target, const char* path,
                              const fs_chunk_t& chunk) override;
  bool is_request_done(fs_io_request_t* request) override;
  bool finish_request(fs_io_request_t* request) override;
  // refresh_directory (path, update, not recursive) first, then the cache's
  // listing.
  auto_ptr_t<fs_dir_list_t> list(const char* path) override;
  // Stored here and handed to the cache device, whose result is returned.
  bool set_mount(const char* mount, uint16_t id, uint32_t layer) override;

  // The runner that run_conversions hands items to; the process default
  // (conversion_runner.h) at construction. Not owned.
  conversion_runner_t* runner;

 private:
  void build(const char* install_root);
  // Step of refresh_directory after the cached files were tested: removes
  // dead buffers and the cache folders of `cached` that no source folder
  // backs and no output fills, with their dependency folders.
  void tidy_cache_folders(fs_dir_list_t& cached, const char* folder_path, bool recursive);
  // Step of refresh_directory for a stale output about to be deleted: when
  // its dependency file starts with a source that a live rule converts, that
  // still exists and whose own output is another path (a further output of
  // the converter, such as an image copied beside a texture object), the
  // source joins `makers` once. select_items only finds outputs named after
  // their sources, and the output must come back in the same refresh.
  // `listed` indexes the sources of `makers`. False, after the error, when
  // the source cannot be kept for lack of memory.
  bool note_maker(conversion_item_list_t& makers, rcfs_listed_sources_t& listed, const char* output_path);
  // Appends to `items` the makers whose source is not there yet, then sorts
  // the items by rule again when any was added. The number of makers that
  // could not be appended (out of memory), each reported as select_items
  // does.
  uint32_t add_makers(conversion_item_list_t& items, conversion_item_list_t& makers);
  // Under conversion_lock: converts the output when it is stale. The result
  // is not reported: the cache answers whatever it holds afterwards.
  void convert_if_stale(const char* path);
  // The stat of a source: on the source device, then (unless `primary_only`)
  // on the base devices in search order. False when found nowhere.
  bool find_source(const char* path, bool primary_only, fs_stat_t& record);
  // The items whose output is missing from the cache, each reported.
  int32_t count_unwritten_outputs(conversion_item_list_t& items);

  auto_ptr_t<sysfs_device_t> source_;
  array_local_t<auto_ptr_t<fs_device_t>, base_device_capacity> bases_;
  auto_ptr_t<sysfs_device_t> cache_;
  auto_ptr_t<sysfs_device_t> dependencies_;
};

// Appends to `list` the entries of `folder_path` on `device` (paths joined
// to the folder): its files in listing order, then for every other entry in
// listing order, when `recursive`, first the entries collected from it in
// the same way, then the entry itself. A folder that cannot be listed adds
// nothing; when it was found in a listing or is there all the same (a system
// path too long, no permission, out of memory) that is reported as an error
// ("[<device root>] Cannot list the folder '%s'.") and counted, as is a
// folder some of whose entries could not be kept (out of memory). The
// number of such folders.
uint32_t rcfs_collect_entries(fs_dir_list_t& list, fs_device_t& device, const char* folder_path, bool recursive);

}  // namespace zarun
