// The heap of a growth benchmark kept from one round to the next, and the
// page faults of its rounds.
//
// A growth benchmark times the same work at two sizes and divides. With
// glibc's defaults the allocator hands memory back to the kernel between
// rounds: a block above the mmap threshold (128 KiB, raised to the largest
// such block freed so far) is unmapped when freed, and free memory at the
// top of the heap beyond the trim threshold is returned. A round then
// takes fresh pages, each faulted in on its first touch, and whether it
// does depends on what the rounds before it left: the small size mostly
// takes none, the large one thousands every round, or none at all in a
// process whose earlier rounds (in the order random interleaving chose)
// raised the threshold past its blocks. On the virtual machines that run
// these benchmarks a fresh page costs tens of microseconds, up to 0.2 ms
// under load, where touching it again costs nanoseconds; so a round's time
// follows its fresh pages rather than the code's work. The details of
// 30,000 photos took some 50 ms a round in a process whose rounds took no
// fresh page and four times as long in the next run, whose rounds took
// 4,444 each: the same instructions, two levels of time.
//
// KeepFreedMemory makes the allocator keep what a round frees (no block
// mapped on its own, no trimming), so once the first rounds have grown the
// heap every round reuses pages the process holds and the times compare
// the code's work. PageFaults counts the process's page faults so far; the
// benchmarks report those of their timed parts per round as the counter
// "faults", which stays at 0 once the heap is kept.
#pragma once

#include <malloc.h>
#include <sys/resource.h>

#include <climits>

namespace bench_heap {

// Call first in main, before the benchmarks allocate anything.
inline void KeepFreedMemory() {
  mallopt(M_MMAP_MAX, 0);              // every block from the heap, none mapped on its own
  mallopt(M_TRIM_THRESHOLD, INT_MAX);  // free memory at the top of the heap stays with the process
}

// Minor and major page faults of the process so far.
inline long PageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

}  // namespace bench_heap
