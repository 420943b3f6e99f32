/*
 * Installing creates one pthread key whose destructor runs the callback; arming gives the calling
 * thread a non-null value under that key, so the destructor fires when it exits.
 */
#include "platform/thread_exit_hook.h"

#include <atomic>
#include <pthread.h>

namespace zarun::platform {

namespace {

std::atomic<thread_exit_callback_t> g_callback{nullptr};
pthread_key_t g_key;
pthread_once_t g_key_once = PTHREAD_ONCE_INIT;
// Set only once the key exists, so arming never uses an uncreated key.
std::atomic<bool> g_key_ready{false};

// pthread calls this only for threads whose key value is not null.
void on_thread_exit(void*) {
  thread_exit_callback_t callback = g_callback.load();
  if (callback != nullptr) callback();
}

void create_key() {
  if (::pthread_key_create(&g_key, on_thread_exit) == 0) g_key_ready.store(true);
}

}  // namespace

void thread_exit_hook_install(thread_exit_callback_t callback) {
  ::pthread_once(&g_key_once, create_key);
  thread_exit_callback_t none = nullptr;
  g_callback.compare_exchange_strong(none, callback);
}

void thread_exit_hook_arm() {
  if (!g_key_ready.load()) return;
  // Only its address matters, as a non-null value.
  static char armed_marker;
  if (::pthread_getspecific(g_key) == nullptr) (void)::pthread_setspecific(g_key, &armed_marker);
}

}  // namespace zarun::platform
