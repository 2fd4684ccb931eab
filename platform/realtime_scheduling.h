// Keeping this process, and the programs it starts, out of realtime
// scheduling.
//
// The browser engine raises some of its threads (its IPC receive queue among
// them) to SCHED_RR whenever the process may. A realtime thread that spins on
// an allocator lock whose holder it has preempted keeps its core until the
// kernel's realtime throttling lets the holder run (950 ms of every second),
// and the UI thread, spinning on the same lock, stalls all that time. A
// desktop session grants realtime scheduling only through RealtimeKit, with a
// bound on the CPU time it may take; a process that holds CAP_SYS_NICE (one
// started as root) or a realtime priority limit is granted it directly,
// without one.
#pragma once

#include <string>

namespace platform {

// Gives up what lets this process set realtime scheduling on its own:
// CAP_SYS_NICE (from the calling thread's effective, permitted, inheritable
// and ambient sets, and from the bounding set where CAP_SETPCAP allows, so a
// program started as root does not get it back), and the realtime priority
// limit (RLIMIT_RTPRIO, soft and hard, to 0). Call it first in main, before
// any thread starts: capabilities belong to each thread, and a new thread
// takes its creator's. False with the reason when one of them stays.
bool GiveUpRealtimeScheduling(std::string* error);

}  // namespace platform
