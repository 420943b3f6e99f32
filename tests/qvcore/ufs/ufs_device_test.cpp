/*
 * Tests a unified device that answers for several devices stacked by priority. A read asks the
 * mounts from the highest priority down until one has the file, a change goes to the first layer
 * that is not read-only, and a listing merges what the layers hold. The fixture stacks four disk
 * folders, while the tests on path length, messages and events use in-memory devices. Mounting
 * also enters a device in a tracker reached through a global function, so what a test mounts has
 * to be unmounted before it is destroyed.
 */
#include "qvcore/ufs/ufs_device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qvcore/ufs/fs_mount_tracker.h"
#include "support/memory_device.h"
#include "support/message_capture.h"
#include "ufs_test_support.h"

namespace zarun {
namespace {

using test::entries;
using test::memory_device_t;
using test::exists;
using test::read_file;
using test::write_file;

// Four system devices over the folders l0 to l3, mounted into a unified
// device of their own in a scrambled order with the priorities 3 (l0) down to
// 0 (l3).
class UfsDevice : public test::file_system_test {
 protected:
  // The base class goes first here because the layers' folders are made below the one it provides.
  void SetUp() override {
    file_system_test::SetUp();
    for (int i = 0; i < 4; ++i) {
      const std::string root = folder / ("l" + std::to_string(i));
      std::filesystem::create_directories(root);
      layers[i] = std::make_unique<sysfs_device_t>(root.c_str());
    }
    // The priorities arrive as 1, 3, 0, 2, so a device that simply kept the order of mounting
    // would fail the order test. The ids follow this order of mounting, not the priority.
    for (int i : {2, 0, 3, 1}) unified.mount(layers[i].get(), 3 - i);
  }
  // The layers are unmounted while they still exist and before the base class cleans up. The id
  // check skips a layer that a test has already unmounted, because unmounting twice reports an
  // error.
  void TearDown() override {
    for (auto& layer : layers) {
      if (layer->device_id != fs_device_t::unmounted_id) unified.unmount(layer.get());
    }
    file_system_test::TearDown();
  }

  // The path must begin with a slash, since it is appended directly to the layer's name: 1 and
  // "/f.txt" give "l1/f.txt".
  std::string in_layer(int i, const std::string& path) const { return folder / ("l" + std::to_string(i) + path); }
  std::string read_all(file_t& file) {
    // The string is sized first and then filled by one read. The file must be freshly opened, as
    // the read starts at its current position.
    std::string bytes(file.get_size(), '\0');
    EXPECT_TRUE(file.read(bytes.data(), bytes.size()));
    return bytes;
  }

  std::unique_ptr<sysfs_device_t> layers[4];
  // Mounted devices take over the 2 as their mount_layer. Declared after the layers, this device
  // is destroyed before them.
  ufs_device_t unified{2};
};

TEST_F(UfsDevice, MountsAreOrderedByPriority) {
  std::vector<std::pair<fs_device_t*, int32_t>> order;
  for (const ufs_mount_entry_t& mount : unified.mounts) {
    order.emplace_back(mount.device, mount.priority);
    EXPECT_EQ(mount.mount_path.length(), 0u);
  }
  // This stops the test on a wrong count, because the loop below indexes the first four entries.
  ASSERT_EQ(order.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(order[i].first, layers[i].get());
    EXPECT_EQ(order[i].second, 3 - i);
    EXPECT_EQ(layers[i]->mount_layer, 2u);
    EXPECT_EQ(layers[i]->mount_path.length(), 0u);
  }
  // The file system's own layers hold ids 0 to 3; these came next, in the
  // order they were mounted.
  EXPECT_EQ(layers[2]->device_id, 4);
  EXPECT_EQ(layers[0]->device_id, 5);
  EXPECT_EQ(layers[3]->device_id, 6);
  EXPECT_EQ(layers[1]->device_id, 7);
  EXPECT_EQ(*ufs_mount_tracker()->devices.find(uint16_t{5}), layers[0].get());
}

TEST_F(UfsDevice, TheHighestPriorityLayerThatHasTheFileAnswers) {
  // The contents differ in length, 7 bytes against 11, so the size in the record also tells which
  // layer answered.
  write_file(in_layer(1, "/f.txt"), "layer 1");
  write_file(in_layer(3, "/f.txt"), "layer three");
  write_file(in_layer(3, "/only3.txt"), "3");

  auto_ptr_t<file_t> file = unified.open("/f.txt", fs_open_mode_t::read_only);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->device_type, fs_device_type_unified);
  EXPECT_EQ(read_all(*file), "layer 1");
  // The opened file reports the unified type but keeps the id of the layer that holds it, so its
  // origin can still be traced.
  EXPECT_EQ(file->get_device_id(), layers[1]->device_id);

  fs_stat_t record;
  ASSERT_TRUE(unified.stat("/f.txt", &record));
  EXPECT_EQ(record.size, 7u);
  EXPECT_EQ(record.device, layers[1].get());
  EXPECT_TRUE(unified.is_file("/only3.txt"));
  EXPECT_TRUE(unified.stat("/only3.txt", nullptr));
  EXPECT_FALSE(unified.stat("/nowhere.txt", nullptr));
  EXPECT_FALSE(unified.open("/nowhere.txt", fs_open_mode_t::read_only));
}

TEST_F(UfsDevice, WritesGoToTheFirstWritableLayer) {
  // The flag is set after mounting and still takes effect, so it is not something fixed at mount
  // time.
  layers[0]->read_only = 1;
  write_file(in_layer(0, "/ro.txt"), "read-only layer");

  // Reads still see the read-only layer.
  auto_ptr_t<file_t> file = unified.open("/ro.txt", fs_open_mode_t::read_only);
  ASSERT_TRUE(file);
  EXPECT_EQ(read_all(*file), "read-only layer");
  file.reset();

  file = unified.open("/new.txt", fs_open_mode_t::create_truncate);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("n", 1));
  file.reset();
  EXPECT_FALSE(exists(in_layer(0, "/new.txt")));
  EXPECT_EQ(read_file(in_layer(1, "/new.txt")), "n");

  EXPECT_TRUE(unified.create_directory("/made/here"));
  EXPECT_TRUE(std::filesystem::is_directory(in_layer(1, "/made/here")));
  EXPECT_FALSE(exists(in_layer(0, "/made")));

  // A file only the read-only layer has cannot be removed through it.
  EXPECT_FALSE(unified.remove("/ro.txt"));
  EXPECT_TRUE(exists(in_layer(0, "/ro.txt")));
  EXPECT_TRUE(unified.remove("/new.txt"));
  EXPECT_FALSE(exists(in_layer(1, "/new.txt")));
  // Creating made both folders, but removing takes the innermost one by its full path, in the same
  // writable layer.
  EXPECT_TRUE(unified.remove_directory("/made/here"));
}

TEST_F(UfsDevice, MoveIsDecidedByTheFirstWritableLayer) {
  write_file(in_layer(0, "/a.txt"), "0");
  write_file(in_layer(1, "/b.txt"), "1");
  // Layer 0 is writable and has the file, so the move happens within it.
  EXPECT_TRUE(unified.move("/a.txt", "/a2.txt", false));
  EXPECT_TRUE(exists(in_layer(0, "/a2.txt")));
  // Layer 0 has no b.txt and its failure is final: layer 1 is not asked.
  EXPECT_FALSE(unified.move("/b.txt", "/b2.txt", false));
  EXPECT_TRUE(exists(in_layer(1, "/b.txt")));
}

TEST_F(UfsDevice, ListingsAreMergedHighestPriorityFirst) {
  write_file(in_layer(0, "/dir/b.txt"), "");
  write_file(in_layer(0, "/dir/same"), "");  // a file here ...
  write_file(in_layer(2, "/dir/a.txt"), "");
  write_file(in_layer(2, "/dir/b.txt"), "");
  std::filesystem::create_directories(in_layer(2, "/dir/same"));  // ... a folder there
  std::filesystem::create_directories(in_layer(3, "/empty"));

  auto_ptr_t<fs_dir_list_t> list = unified.list("/dir");
  ASSERT_TRUE(list);
  using entry_t = std::pair<std::string, uint32_t>;
  // The order is layer by layer, not by name overall: a.txt of layer 2 comes after both names of
  // layer 0. A name is dropped as a repeat only if its type matches too, so the second b.txt goes
  // while "same" appears as a file and as a folder.
  EXPECT_EQ(entries(*list), (std::vector<entry_t>{{"b.txt", fs_dir_entry_file},
                                                  {"same", fs_dir_entry_file},
                                                  {"a.txt", fs_dir_entry_file},
                                                  {"same", fs_dir_entry_directory}}));
  EXPECT_FALSE(unified.list("/nowhere"));
  // An empty folder gives a list without entries, whereas a folder that no layer has gives no
  // list.
  list = unified.list("/empty");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 0u);
}

TEST_F(UfsDevice, PathsOutsideTheMountsFindNothing) {
  write_file(in_layer(0, "/f.txt"), "x");
  // The mounts have an empty mount path, yet a path without a leading slash still matches none of
  // them, though layer 0 has the file.
  EXPECT_FALSE(unified.open("f.txt", fs_open_mode_t::read_only));
  EXPECT_FALSE(unified.stat("f.txt", nullptr));
  EXPECT_FALSE(unified.list("f"));

  // The empty path is the unified root itself.
  fs_stat_t record;
  // The fields are filled with 99 beforehand, so the zeros checked below must have been written by
  // the call.
  record.size = 99;
  record.mtime = 99;
  ASSERT_TRUE(unified.stat("", &record));
  EXPECT_EQ(record.type, fs_dir_entry_directory);
  EXPECT_EQ(record.size, 0u);
  EXPECT_EQ(record.mtime, 0u);
  // The root belongs to no single layer, so no device is named.
  EXPECT_EQ(record.device, nullptr);
  EXPECT_TRUE(unified.stat("", nullptr));
  EXPECT_TRUE(unified.is_directory(""));
}

TEST_F(UfsDevice, APathTooLongForAMountFailsInsteadOfBeingCut) {
  // The recorder notes the paths it is asked for, which shows whether a request reached a mounted
  // device at all.
  memory_device_t recorder;
  ufs_device_t own(0);
  own.mount(&recorder, 0);

  const std::string fits = "/" + std::string(254, 'a');  // 255 characters
  recorder.add_file(fits, "");
  recorder.add_file("/m", "");
  EXPECT_TRUE(own.stat(fits.c_str(), nullptr));
  ASSERT_EQ(recorder.paths.size(), 1u);
  EXPECT_EQ(recorder.paths[0], fits);

  // Cut to 255 characters these two would both be `fits`.
  for (const std::string& longer : {fits + "b", fits + std::string(45, 'c')}) {
    EXPECT_FALSE(own.stat(longer.c_str(), nullptr)) << longer.size();
    EXPECT_FALSE(own.open(longer.c_str(), fs_open_mode_t::read_only));
    EXPECT_FALSE(own.list(longer.c_str()));
  }
  // The count has not moved, so the long paths were refused before the device was asked.
  EXPECT_EQ(recorder.paths.size(), 1u);

  // Metadata goes through the mounts too, but never for the empty path.
  EXPECT_TRUE(own.mstat(nullptr, "/m"));
  EXPECT_FALSE(own.mstat(nullptr, ""));
  EXPECT_FALSE(own.mstat(nullptr, (fits + "b").c_str()));
  EXPECT_EQ(recorder.paths.back(), "/m");
  // Of the three metadata calls just one reached the recorder, the one for "/m".
  EXPECT_EQ(recorder.paths.size(), 2u);
  own.unmount(&recorder);
}

TEST_F(UfsDevice, MountsAreReportedByTheNameBehindLeadingParentGroups) {
  struct case_t {
    const char* name;
    std::vector<std::string> messages;
  };
  // Parent groups are dropped from the start of the name alone: "../../data" becomes "data", but
  // "tree/../x" stays whole. When nothing is left, the mount is not reported.
  const case_t cases[] = {
      {"../../data", {"[fs] device data mounted."}},
      {"tree/../x", {"[fs] device tree/../x mounted."}},
      {"", {}},
      {"../", {}},
      {"../../", {}},
  };
  for (const case_t& c : cases) {
    memory_device_t named(c.name);
    ufs_device_t own(0);
    std::vector<std::string> texts;
    {
      // The capture ends before the unmount below, so the texts come from mounting alone.
      test::message_capture_t capture;
      own.mount(&named, 0);
      for (const auto& m : capture.messages) {
        EXPECT_EQ(m.level, msg_level_info);
        texts.push_back(m.text);
      }
    }
    EXPECT_EQ(texts, c.messages) << c.name;
    own.unmount(&named);
  }
}

// Flattens each notification into one pair per id, so a test can compare the order of events as a
// plain vector. A notification without ids leaves no trace.
struct event_log_t : ufs_mount_listener_t {
  void handle(uint32_t event, const array_t<uint16_t>& ids) override {
    for (uint16_t id : ids) events.emplace_back(event, id);
  }
  std::vector<std::pair<uint32_t, uint16_t>> events;
};

TEST_F(UfsDevice, MountAndUnmountNotifyAndReleaseTheId) {
  event_log_t log;
  ufs_mount_tracker()->listeners[1] = &log;
  // The mask selects the three events that the log is to receive; slot 1 pairs it with the
  // listener set above.
  ufs_mount_tracker()->masks[1] = ufs_event_mounted | ufs_event_before_unmount | ufs_event_unmounted;

  memory_device_t device;
  unified.mount(&device, 1);
  // The id is copied now, because unmounting resets the field in the device.
  const uint16_t id = device.device_id;
  EXPECT_TRUE(ufs_mount_tracker()->devices.contains(id));
  unified.unmount(&device);
  EXPECT_FALSE(ufs_mount_tracker()->devices.contains(id));
  EXPECT_EQ(device.device_id, fs_device_t::unmounted_id);
  EXPECT_EQ(device.mount_layer, fs_device_t::unmounted_layer);
  // The four layers of the fixture are still mounted; only the extra device has gone.
  EXPECT_EQ(unified.mounts.size(), 4u);

  // A device that is not mounted: reported, and both unmount events still go out.
  log.events.clear();
  {
    test::message_capture_t capture;
    unified.unmount(&device);
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0].level, msg_level_error);
    EXPECT_EQ(capture.messages[0].text, "[ufs] Error unmounting device: device not found!");
  }
  // The events carry 0xFFFF in place of a tracked id, so a listener must expect an id that stands
  // for no mounted device.
  EXPECT_EQ(log.events, (std::vector<std::pair<uint32_t, uint16_t>>{{ufs_event_before_unmount, 0xFFFF},
                                                                     {ufs_event_unmounted, 0xFFFF}}));
  // The log is a local, and TearDown unmounts the layers after it is gone. The slot has to be
  // cleared here, or those events would go to a destroyed object.
  ufs_mount_tracker()->listeners[1] = nullptr;
  ufs_mount_tracker()->masks[1] = 0;
  EXPECT_EQ(log.events.size(), 2u);
}

}  // namespace
}  // namespace zarun
