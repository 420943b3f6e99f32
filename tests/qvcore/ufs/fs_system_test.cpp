/*
 * Starts and stops the file system and checks what is visible in between: five unified devices, of
 * which the last is the root and the other four are mounted in it. The first test begins and ends
 * with everything down, since it first expects the global pointers to be null. The second needs
 * the down state too, as it expects looking up the root to abort.
 */
#include "qvcore/ufs/fs_system.h"

#include <gtest/gtest.h>

#include "qvcore/ufs/fs_mount_tracker.h"
#include "qvcore/ufs/ufs_device.h"
#include "support/message_capture.h"

namespace zarun {
namespace {

TEST(FsSystem, StartUpBuildsFiveUnifiedDevicesWithTheLayersMountedInTheRoot) {
  EXPECT_EQ(fs_system_device(), nullptr);
  EXPECT_EQ(sysfs_backend(), nullptr);
  EXPECT_EQ(ufs_mount_tracker(), nullptr);
  {
    test::message_capture_t capture;
    fs_initialize();
    EXPECT_TRUE(capture.messages.empty());  // the layers are unnamed
  }
  ASSERT_NE(fs_system_device(), nullptr);
  EXPECT_EQ(fs_system_device()->name.length(), 0u);
  EXPECT_EQ(fs_system_device()->kind, fs_kind_system);
  EXPECT_EQ(fs_system_device()->device_id, fs_device_t::unmounted_id);
  EXPECT_EQ(fs_device_of_type(fs_device_type_system), fs_system_device());
  ASSERT_NE(sysfs_backend(), nullptr);

  ASSERT_EQ(fs_device_count(), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    auto* device = dynamic_cast<ufs_device_t*>(fs_device_table[i].get());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->layer, i);
    EXPECT_EQ(device->kind, fs_kind_unified);
    EXPECT_EQ(device->name.length(), 0u);
  }
  EXPECT_EQ(&ufs_root_device(), fs_device_table[4].get());
  EXPECT_EQ(fs_device_of_type(fs_device_type_unified), &ufs_root_device());
  EXPECT_EQ(fs_device_of_type(3), nullptr);

  auto& root = static_cast<ufs_device_t&>(ufs_root_device());
  EXPECT_EQ(root.device_id, fs_device_t::unmounted_id);
  ASSERT_EQ(root.mounts.size(), 4u);
  uint32_t layer = 0;
  // The mounts come out by falling priority: layer 0 is first with 3 and layer 3 last with 0.
  // Their ids follow the same order, and the mount_layer they share, 4, is the root's own layer.
  for (auto* n = root.mounts.first(); n != nullptr; n = root.mounts.next(n), ++layer) {
    EXPECT_EQ(n->payload.device, fs_device_table[layer].get());
    EXPECT_EQ(n->payload.priority, static_cast<int32_t>(3 - layer));
    EXPECT_EQ(n->payload.device->device_id, layer);
    EXPECT_EQ(n->payload.device->mount_layer, 4u);
  }

  ufs_mount_tracker_t* tracker = ufs_mount_tracker();
  ASSERT_NE(tracker, nullptr);
  EXPECT_EQ(tracker->devices.size(), 4u);
  EXPECT_NE(tracker->listeners[0], nullptr);
  EXPECT_EQ(tracker->masks[0], uint32_t{ufs_event_mounted | ufs_event_unmounted});
  // One listener takes both events through a combined mask, so the second slot stays null.
  EXPECT_EQ(tracker->listeners[1], nullptr);

  // Nothing is mounted into the layers: the root finds nothing.
  EXPECT_FALSE(ufs_root_device().open("/any.txt", fs_open_mode_t::read_only));
  EXPECT_FALSE(ufs_root_device().stat("/any", nullptr));
  EXPECT_FALSE(ufs_root_device().list("/"));

  fs_shutdown();
  EXPECT_EQ(fs_device_count(), 0u);
  EXPECT_EQ(ufs_mount_tracker(), nullptr);
  EXPECT_EQ(fs_system_device(), nullptr);
  EXPECT_EQ(sysfs_backend(), nullptr);
  EXPECT_EQ(fs_device_of_type(fs_device_type_unified), nullptr);

  // A second start begins again with id 0.
  ASSERT_TRUE(fs_system_start());
  EXPECT_EQ(fs_device_table[0]->device_id, 0);
  EXPECT_EQ(fs_device_table[3]->device_id, 3);
  // Leaves nothing up, so that the null checks at the start of this test also hold when it is
  // repeated in one process.
  fs_system_stop();
}

TEST(FsSystem, TheRootDeviceNeedsTheFileSystemUp) {
  // The threadsafe style runs the death test in a re-executed process, which has not started the
  // file system.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(ufs_root_device(), "Index outside array boundaries");
}

}  // namespace
}  // namespace zarun
