#pragma once
// For targets whose input decides how much a reader reserves (count lines,
// declared sizes): under the sanitizer a request above 256 MiB answers null,
// as on a machine without that memory, so the reader's own failure path runs
// instead of the run ending (or spending seconds on the sanitizer's
// bookkeeping of a block that is never touched). Included by the target's
// one source file.

extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=256"; }
