/*
 * Checks how device ids are given out and how mount events reach listeners. A fresh tracker is
 * created before each test and destroyed after it, so ids, listeners and masks do not carry over.
 * The tests call the static functions but also set the tracker's own fields, which reaches a late
 * state, such as a counter at 65535, without thousands of registrations.
 */
#include "qvcore/ufs/fs_mount_tracker.h"

#include <gtest/gtest.h>

#include <vector>

namespace zarun {
namespace {

// A tracker of its own for each test, without the rest of the file system.
class MountTracker : public ::testing::Test {
 protected:
  void SetUp() override { ufs_mount_tracker_create(); }
  void TearDown() override { ufs_mount_tracker_destroy(); }

  ufs_mount_tracker_t& tracker() { return *ufs_mount_tracker(); }
  // Device pointers are only recorded, never used.
  const fs_device_t* fake(uintptr_t n) { return reinterpret_cast<const fs_device_t*>(n * 16 + 16); }
};

TEST_F(MountTracker, IdsCountUpSkippingTakenOnes) {
  for (uint16_t i = 0; i < 10; ++i) EXPECT_EQ(ufs_mount_tracker_t::register_device(fake(i)), i);
  // Ids 3 to 9 are still taken, so the search has to step over them and settles on 10; the counter
  // is left one past the id given, at 11.
  tracker().next_id = 3;
  EXPECT_EQ(ufs_mount_tracker_t::register_device(fake(10)), 10);
  EXPECT_EQ(tracker().next_id, 11);
  EXPECT_EQ(*tracker().devices.find(uint16_t{10}), fake(10));

  // A released id is free again once the counter comes round to it.
  ufs_mount_tracker_t::unregister_device(4);
  ufs_mount_tracker_t::unregister_device(4);  // not registered any more: ignored
  EXPECT_FALSE(tracker().devices.contains(uint16_t{4}));
  // From 0 the search passes the taken ids 0 to 3 and stops at 4, the only gap below 11.
  tracker().next_id = 0;
  EXPECT_EQ(ufs_mount_tracker_t::register_device(fake(11)), 4);
}

TEST_F(MountTracker, CounterWrapsAfter65535) {
  tracker().next_id = 65535;
  // Taking 65535 by hand forces one step past it, which must land on 0 and leave the counter at 1.
  ASSERT_TRUE(tracker().devices.insert(uint16_t{65535}, fake(1)));
  EXPECT_EQ(ufs_mount_tracker_t::register_device(fake(2)), 0);
  EXPECT_EQ(tracker().next_id, 1);
}

TEST_F(MountTracker, TheTableHoldsAtMost8000Devices) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Only even ids up to 15998 are used, so free ids remain and the limit reached is the table's
  // count, not the range of ids.
  for (uint16_t i = 0; i < ufs_mount_tracker_t::max_devices; ++i) {
    ASSERT_TRUE(tracker().devices.insert(static_cast<uint16_t>(i * 2), fake(i)));
  }
  EXPECT_DEATH(ufs_mount_tracker_t::register_device(fake(9000)), "The table of UFS mounted devices is full\\.");
}

struct recording_listener_t : ufs_mount_listener_t {
  void handle(uint32_t event, const array_t<uint16_t>& ids) override {
    events.push_back(event);
    for (uint16_t id : ids) this->ids.push_back(id);
  }
  std::vector<uint32_t> events;
  std::vector<uint16_t> ids;
};

TEST_F(MountTracker, ListenersHearTheEventsTheirMasksHold) {
  recording_listener_t unmounts_only;
  recording_listener_t deaf;
  // Listener and mask are paired by index: slot 0 wants one of the three events sent, slot 1 none.
  tracker().listeners[0] = &unmounts_only;
  tracker().masks[0] = ufs_event_unmounted;
  tracker().listeners[1] = &deaf;
  tracker().masks[1] = 0;

  array_local_t<uint16_t, 2> ids;
  ids.append(7);
  ids.append(9);
  for (uint32_t event : {ufs_event_mounted, ufs_event_before_unmount, ufs_event_unmounted}) {
    ufs_mount_tracker_t::notify(event, ids);
  }
  EXPECT_EQ(unmounts_only.events, std::vector<uint32_t>({ufs_event_unmounted}));
  EXPECT_EQ(unmounts_only.ids, std::vector<uint16_t>({7, 9}));
  EXPECT_TRUE(deaf.events.empty());
}

TEST_F(MountTracker, FunctionListenerCallsItsFunction) {
  // The lambda captures nothing, so what it heard is kept in statics.
  static uint32_t heard = 0;
  static uint64_t heard_ids = 0;
  ufs_function_listener_t listener([](uint32_t event, const array_t<uint16_t>& ids) {
    heard = event;
    heard_ids = ids.size();
  });
  tracker().listeners[1] = &listener;
  tracker().masks[1] = ufs_event_mounted | ufs_event_unmounted;
  array_local_t<uint16_t, 1> ids;
  ids.append(3);
  ufs_mount_tracker_t::notify(ufs_event_mounted, ids);
  EXPECT_EQ(heard, ufs_event_mounted);
  EXPECT_EQ(heard_ids, 1u);
}

}  // namespace
}  // namespace zarun
