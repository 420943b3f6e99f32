#include "platform/os_thread.h"

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

namespace zarun::platform {

struct os_thread_t {
  pthread_t handle{};
  os_thread_entry_t entry = nullptr;
  void* argument = nullptr;
  int32_t priority = 0;
  std::mutex gate_mutex;
  std::condition_variable gate_opened;
  bool gate_open = false;
  std::condition_variable started;
  bool is_started = false;  // the thread has named itself
  char name[16] = {};  // set by the thread itself when it starts
};

namespace {

// Thread priorities are hints that change nothing: Linux keeps a nice value
// per thread and every process a thread spawns inherits it, so a lowered
// worker would lower every converter it runs (the same reason ideal
// processors are not pinned).
void apply_priority(int32_t /*priority*/) {}

void* thread_entry(void* raw) {
  os_thread_t* thread = static_cast<os_thread_t*>(raw);
  // A thread names itself: naming another thread goes through a file of
  // /proc, whose entries then cost the process's exit a cache walk.
  if (thread->name[0] != '\0') (void)::pthread_setname_np(::pthread_self(), thread->name);
  {
    std::unique_lock<std::mutex> hold(thread->gate_mutex);
    thread->is_started = true;
    thread->started.notify_one();
    thread->gate_opened.wait(hold, [thread] { return thread->gate_open; });
  }
  apply_priority(thread->priority);
  thread->entry(thread->argument);
  return nullptr;
}

// pthread names hold 15 bytes; never cut a UTF-8 sequence in half.
void cut_thread_name(char (&buffer)[16], const char* name) {
  if (name == nullptr) return;
  size_t length = std::strlen(name);
  if (length > 15) {
    length = 15;
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(buffer, name, length);
  buffer[length] = '\0';
}

}  // namespace

os_thread_t* os_thread_create_suspended(uint32_t stack_size, const char* name, os_thread_entry_t entry,
                                        void* argument) {
  os_thread_t* thread = new (std::nothrow) os_thread_t;
  if (thread == nullptr) return nullptr;
  thread->entry = entry;
  thread->argument = argument;
  cut_thread_name(thread->name, name);

  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) {
    delete thread;
    return nullptr;
  }
  if (stack_size != 0) {
    size_t size = stack_size;
    if (size < static_cast<size_t>(PTHREAD_STACK_MIN)) size = PTHREAD_STACK_MIN;
    (void)::pthread_attr_setstacksize(&attributes, size);
  }
  const int created = ::pthread_create(&thread->handle, &attributes, thread_entry, thread);
  ::pthread_attr_destroy(&attributes);
  if (created != 0) {
    delete thread;
    return nullptr;
  }
  // A created thread already carries its name, as one named by its creator
  // would: whoever lists the process's threads sees it under that name.
  std::unique_lock<std::mutex> hold(thread->gate_mutex);
  thread->started.wait(hold, [thread] { return thread->is_started; });
  return thread;
}

void os_thread_set_priority(os_thread_t* thread, int32_t priority) {
  std::lock_guard<std::mutex> hold(thread->gate_mutex);
  thread->priority = priority;
}

bool os_thread_set_ideal_processor(os_thread_t*, uint32_t) { return true; }

void os_thread_resume(os_thread_t* thread) {
  {
    std::lock_guard<std::mutex> hold(thread->gate_mutex);
    thread->gate_open = true;
  }
  thread->gate_opened.notify_one();
}

void os_thread_join(os_thread_t* thread) {
  (void)::pthread_join(thread->handle, nullptr);
  delete thread;
}

uint64_t os_current_thread_id() { return static_cast<uint64_t>(::gettid()); }

void os_sleep_ms(uint32_t milliseconds) {
  timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace zarun::platform
