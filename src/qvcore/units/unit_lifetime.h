#pragma once
// Unit lifetime: reference counts, dispose and the deferred-destroy list.
//
// Every counted pointer to a unit holds one reference in the low 25 bits of
// its flags. A unit whose count drops to zero is not destroyed on the spot:
// it is queued on the process-wide deferred-destroy list, and the program
// destroys the queued units when it drains the list (the material system's
// shut-down does, before it destroys its unit system). Dispose ends a unit's
// logical life (attribute values destroyed, name no longer findable);
// destroy ends its memory.
//
// The list exists while at least one unit system exists. A count that drops
// to zero while there is no list queues nothing: the unit stays allocated.

#include <cstdint>

#include "qvcore/units/unit_structs.h"

namespace zarun {

// Takes one reference.
inline void unit_add_reference(unit_t* unit) { unit->flags.fetch_add(1, std::memory_order_relaxed); }

// Drops one reference; the unit is queued (unit_defer_destroy) when this was
// its last one.
void unit_release_reference(unit_t* unit);

// Takes one reference when the unit is live and returns true; a unit that is
// not live keeps its count and the result is false.
bool unit_add_live_reference(unit_t* unit);

// What an owner pointer takes: one reference and one owner mark. The owner
// marks (bits 29 and 30) count up to 3 and then stay there, so that further
// owners never carry into the live bit.
void unit_add_owner_reference(unit_t* unit);

// Queues a unit whose count reached zero. Queues nothing when there is no
// list or no node can be allocated.
void unit_defer_destroy(unit_t* unit);

// Destroys the queued units through their descriptors' destroy functions and
// empties the list. A unit is destroyed once however often it was queued, and
// only when its count is still zero (one that was referenced again since is
// left alone; it is queued again when its count next drops to zero). Units
// whose last references the destroyed units held are destroyed in the same
// drain. Does nothing without a list.
void unit_drain_deferred();

// The number of queue entries waiting for the next drain (0 without a list).
uint64_t unit_deferred_count();

// What an owner pointer does when it lets go of its target: disposes the
// unit, then drops the reference. Disposing a unit lets go of what it owns,
// so an owner chain would nest one dispose per link, deeper than any stack
// for a long chain. While a dispose runs on this thread, the units let go of
// are put on a work list instead, each still holding the owner's reference,
// and the outermost call disposes and drops them one after the other before
// it returns.
void unit_dispose_owned(unit_t* unit);

// Disposes the unit unless an owner mark is set: takes an owner mark and a
// reference, disposes, then drops the reference (queueing the unit at zero).
void unit_dispose_unowned(unit_t* unit);

// Created by the first unit system, deleted with the last one; deleting frees
// the queue's nodes but not the units still queued.
void unit_deferred_list_create();
void unit_deferred_list_delete();
bool unit_deferred_list_exists();

}  // namespace zarun
