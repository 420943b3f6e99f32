#include "qvcore/thread/locks.h"

namespace zarun::thread {

void rw_lock_t::lock_read() {
  section.lock();
  if (readers_active == 0 && writers_waiting > 0) {
    do {
      ++readers_waiting;
      section.unlock();
      reader_event.wait();
      section.lock();
      --readers_waiting;
    } while (writers_waiting > 0);
  }
  // Pass the wake-up on: each reader that gets in lets the next waiting one go.
  if (writers_waiting == 0 && readers_waiting > 0) reader_event.set();
  ++readers_active;
  section.unlock();
}

void rw_lock_t::lock_write() {
  section.lock();
  while (readers_active > 0) {
    ++writers_waiting;
    section.unlock();
    writer_event.wait();
    section.lock();
    --writers_waiting;
  }
  // Keep `section` entered: that is what excludes everybody else.
  writer_holds = true;
}

void rw_lock_t::unlock() {
  section.lock();  // a writer's second, recursive entry
  if (writer_holds) {
    writer_holds = false;
    section.unlock();  // ends the write hold
  } else {
    --readers_active;
  }
  if (readers_active == 0) {
    if (writers_waiting > 0) {
      writer_event.set();
    } else if (readers_waiting > 0) {
      reader_event.set();
    }
  }
  section.unlock();
}

}  // namespace zarun::thread
