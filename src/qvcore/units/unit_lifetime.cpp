#include "qvcore/units/unit_lifetime.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <new>

#include "qvcore/collections/array.h"
#include "qvcore/collections/list.h"
#include "qvcore/collections/node_pool.h"
#include "qvcore/thread/locks.h"
#include "qvcore/units/unit_name.h"
#include "qvcore/units/unit_system.h"

namespace zarun {
namespace {

// The queue of units whose count reached zero, with nodes from a pool of its
// own.
class unit_deferred_list_t final : public list_t<unit_t*> {
 public:
  unit_deferred_list_t() = default;
  ~unit_deferred_list_t() override { pool.release_all(); }

  // Queues `unit`; false when the pool cannot grow.
  bool append(unit_t* unit) {
    void* storage = node_pool_alloc(&pool, sizeof(node_t));
    if (storage == nullptr) return false;
    node_t* node = ::new (storage) node_t{};
    node->payload = unit;
    link_back(node);
    return true;
  }
  // Frees every node; the list is empty afterwards.
  void free_all() {
    for (node_t* node = first(); node != nullptr;) {
      node_t* following = next(node);
      unlink(node);
      node_pool_free(&pool, node);
      node = following;
    }
  }

  node_pool_t pool{64};
  std::atomic<uint8_t> draining{0};
};

unit_deferred_list_t* g_list = nullptr;

// Re-entrant: a destructor run by the drain may queue further units.
critical_section_t& deferred_lock() {
  static critical_section_t lock;
  return lock;
}

void destroy_unit(unit_t* unit) {
  const unit_descriptor_t* descriptor = unit->get_descriptor();
  descriptor->destroy(unit, unit_system_handle_of(unit));
}

// The units owner pointers let go of while a dispose runs on this thread;
// each holds the reference its owner pointer had.
struct dispose_work_t {
  bool running = false;
  array_dyn_t<unit_t*> pending;
};
thread_local dispose_work_t t_dispose_work;

}  // namespace

void unit_release_reference(unit_t* unit) {
  const uint32_t before = unit->flags.fetch_sub(1, std::memory_order_acq_rel);
  if ((before & unit_flag_count_mask) == 1) unit_defer_destroy(unit);
}

bool unit_add_live_reference(unit_t* unit) {
  const uint32_t after = unit->flags.fetch_add(1, std::memory_order_acq_rel) + 1;
  if ((after & unit_flag_live) != 0) return true;
  unit->flags.fetch_sub(1, std::memory_order_relaxed);
  return false;
}

void unit_add_owner_reference(unit_t* unit) {
  uint32_t old = unit->flags.load(std::memory_order_relaxed);
  for (;;) {
    const uint32_t add = (old & unit_flag_owned_mask) == unit_flag_owned_mask ? 1u : unit_flag_owned + 1u;
    if (unit->flags.compare_exchange_weak(old, old + add, std::memory_order_acq_rel)) return;
  }
}

void unit_defer_destroy(unit_t* unit) {
  critical_section_guard_t guard(deferred_lock());
  if (g_list == nullptr) return;  // no unit system left: nothing to queue on
  (void)g_list->append(unit);
}

void unit_drain_deferred() {
  critical_section_guard_t guard(deferred_lock());
  unit_deferred_list_t* list = g_list;
  if (list == nullptr) return;
  list->draining.exchange(1);
  // Rounds: take what is queued, destroy each unit once, and only if nothing
  // references it now. The destructors queue the units whose last references
  // they drop; the next round takes those.
  array_dyn_t<unit_t*> round;
  while (!list->empty()) {
    round.clear();
    if (!round.reserve(list->size())) break;  // out of memory: leave the queue as it is
    for (unit_t* unit : *list) round.append(unit);
    list->free_all();

    std::sort(round.begin(), round.end(), std::less<unit_t*>());
    unit_t** end = std::unique(round.begin(), round.end());
    // Decide before destroying anything: a destructor may drop a later unit
    // of this round to zero and queue it again, and that unit must then be
    // destroyed by the next round only.
    unit_t** kept = round.begin();
    for (unit_t** p = round.begin(); p != end; ++p)
      if ((*p)->reference_count() == 0) *kept++ = *p;
    for (unit_t** p = round.begin(); p != kept; ++p) destroy_unit(*p);
  }
  list->draining.exchange(0);
}

uint64_t unit_deferred_count() {
  critical_section_guard_t guard(deferred_lock());
  return g_list != nullptr ? g_list->size() : 0;
}

void unit_dispose_owned(unit_t* unit) {
  dispose_work_t& work = t_dispose_work;
  if (work.running) {
    if (work.pending.append(unit) != nullptr) return;
    // Without room on the list the unit is disposed here, nested.
    unit->dispose();
    unit_release_reference(unit);
    return;
  }
  work.running = true;
  unit->dispose();
  unit_release_reference(unit);
  while (!work.pending.empty()) {
    unit_t* next = work.pending[work.pending.size() - 1];
    work.pending.resize(work.pending.size() - 1);
    next->dispose();
    unit_release_reference(next);
  }
  work.running = false;
}

void unit_dispose_unowned(unit_t* unit) {
  if ((unit->flags.load(std::memory_order_acquire) & unit_flag_owned_mask) != 0) return;
  unit_add_owner_reference(unit);
  unit->dispose();
  unit_release_reference(unit);
}

void unit_deferred_list_create() {
  critical_section_guard_t guard(deferred_lock());
  if (g_list == nullptr) g_list = new (std::nothrow) unit_deferred_list_t;
}

void unit_deferred_list_delete() {
  critical_section_guard_t guard(deferred_lock());
  if (g_list == nullptr) return;
  g_list->free_all();
  delete g_list;
  g_list = nullptr;
}

bool unit_deferred_list_exists() {
  critical_section_guard_t guard(deferred_lock());
  return g_list != nullptr;
}

void unit_t::dispose() {
  unit_name_remove_from_lookup(this);
  flags.fetch_and(~(unit_flag_owned_mask | unit_flag_live), std::memory_order_acq_rel);
}

}  // namespace zarun
