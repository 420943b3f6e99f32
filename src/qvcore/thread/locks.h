#pragma once
// The engine's locks.
//
// Short critical sections use a slim exclusive lock (`srw_lock_t`) or a
// recursive critical section (`critical_section_t`) with their scoped guards.
// `thread::rw_lock_t` is the engine's own reader/writer lock for registries
// that many threads read and few change.

#include <cstdint>
#include <mutex>

#include "platform/event.h"

namespace zarun {

// Used exclusively; not recursive.
using srw_lock_t = std::mutex;
// Recursive: the owning thread may enter again and must leave as often.
using critical_section_t = std::recursive_mutex;

// Holds an SRW lock exclusively for its scope.
class srw_lock_guard_t {
 public:
  explicit srw_lock_guard_t(srw_lock_t& lock) : lock_(lock) { lock_.lock(); }
  ~srw_lock_guard_t() { lock_.unlock(); }
  srw_lock_guard_t(const srw_lock_guard_t&) = delete;
  srw_lock_guard_t& operator=(const srw_lock_guard_t&) = delete;

 private:
  srw_lock_t& lock_;
};

// Holds a critical section for its scope.
class critical_section_guard_t {
 public:
  explicit critical_section_guard_t(critical_section_t& section) : section_(section) { section_.lock(); }
  ~critical_section_guard_t() { section_.unlock(); }
  critical_section_guard_t(const critical_section_guard_t&) = delete;
  critical_section_guard_t& operator=(const critical_section_guard_t&) = delete;

 private:
  critical_section_t& section_;
};

namespace thread {

// Reader/writer lock. Readers share; a writer excludes everybody by keeping
// `section` entered for its whole hold, so threads arriving during a write
// block on `section`. Preference: a reader joins at once whenever another
// reader is active, even while writers wait (a steady overlap of readers can
// starve writers); a reader waits only when no reader is active and a writer
// is waiting. Wake-ups go one at a time through the two auto-reset events.
//
// One `unlock` ends either hold. Not supported (undefined outcome): unlocking a
// lock that is not held, taking the write lock twice on one thread, taking a
// read hold inside a write hold, upgrading a read hold to a write hold.
//
// The fields are public for inspection; read them only with `section` entered.
class rw_lock_t {
 public:
  rw_lock_t() = default;
  rw_lock_t(const rw_lock_t&) = delete;
  rw_lock_t& operator=(const rw_lock_t&) = delete;

  void lock_read();
  void lock_write();
  void unlock();

  critical_section_t section;
  uint32_t readers_active = 0;
  uint32_t readers_waiting = 0;
  uint32_t writers_waiting = 0;
  platform::event_t reader_event{false, false};
  platform::event_t writer_event{false, false};
  bool writer_holds = false;
};

// Scoped read and write holds of a `rw_lock_t`.
class rw_lock_read_guard_t {
 public:
  explicit rw_lock_read_guard_t(rw_lock_t& lock) : lock_(lock) { lock_.lock_read(); }
  ~rw_lock_read_guard_t() { lock_.unlock(); }
  rw_lock_read_guard_t(const rw_lock_read_guard_t&) = delete;
  rw_lock_read_guard_t& operator=(const rw_lock_read_guard_t&) = delete;

 private:
  rw_lock_t& lock_;
};

class rw_lock_write_guard_t {
 public:
  explicit rw_lock_write_guard_t(rw_lock_t& lock) : lock_(lock) { lock_.lock_write(); }
  ~rw_lock_write_guard_t() { lock_.unlock(); }
  rw_lock_write_guard_t(const rw_lock_write_guard_t&) = delete;
  rw_lock_write_guard_t& operator=(const rw_lock_write_guard_t&) = delete;

 private:
  rw_lock_t& lock_;
};

}  // namespace thread
}  // namespace zarun
