// The kernel's uptime clock in host ticks, as the platform's <mach/mach_time.h> offers it. One tick
// lasts numer / denom nanoseconds (mach_timebase_info); on the newer processors that is 125 / 3 ns,
// a 24 MHz clock. Everything that reads host time (the audio HAL, the audio server and its driver
// plug-ins) reads this one clock, which the simulated host can replace with its virtual one.
#pragma once

#include <stdint.h>

#if defined(__cplusplus) && defined(__clang__) && __clang_major__ >= 20
#define MACH_TIME_NONBLOCKING [[clang::nonblocking]]
#else
#define MACH_TIME_NONBLOCKING
#endif

typedef int kern_return_t;
#define KERN_SUCCESS 0
#define KERN_INVALID_ARGUMENT 4

struct mach_timebase_info {
    uint32_t numer;
    uint32_t denom;
};
typedef struct mach_timebase_info* mach_timebase_info_t;
typedef struct mach_timebase_info mach_timebase_info_data_t;

#ifdef __cplusplus
extern "C" {
#endif

// Host ticks since boot. Safe on real-time threads.
uint64_t mach_absolute_time(void) MACH_TIME_NONBLOCKING;
// The length of one tick: numer / denom nanoseconds.
kern_return_t mach_timebase_info(mach_timebase_info_t info) MACH_TIME_NONBLOCKING;

#ifdef __cplusplus
}
#endif
