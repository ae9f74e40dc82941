// Counts heap allocations per thread in a program it is preloaded into (LD_PRELOAD), for the
// benchmarks that ask how many allocations a steady stream costs each second. Every malloc,
// calloc, realloc and aligned allocation is counted against the calling thread and passed on
// to the C library's own allocator. Between ZVMAF_ALLOC_FROM and ZVMAF_ALLOC_TO seconds after
// the program started, it writes to the file ZVMAF_ALLOC_OUT one line per thread name (threads
// of one name summed): allocations per second over that window, and the name.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

// Threads by id in an open-addressed table; a slot once taken keeps its thread.
#define kSlots 4096
static _Atomic int32_t gTids[kSlots];
static _Atomic uint64_t gCounts[kSlots];
static __thread int gSlot = -1;

static void Count(void) {
  if (gSlot < 0) {
    const int32_t tid = (int32_t)syscall(SYS_gettid);
    for (uint32_t i = 0, at = (uint32_t)tid * 2654435761u % kSlots; i < kSlots; ++i, at = (at + 1) % kSlots) {
      int32_t seen = atomic_load(&gTids[at]);
      if (seen == 0 && atomic_compare_exchange_strong(&gTids[at], &seen, tid)) seen = tid;
      if (seen == tid) {
        gSlot = (int)at;
        break;
      }
    }
    if (gSlot < 0) return;
  }
  atomic_fetch_add_explicit(&gCounts[gSlot], 1, memory_order_relaxed);
}

void* malloc(size_t size) {
  Count();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  Count();
  return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
  Count();
  return __libc_realloc(block, size);
}
void* memalign(size_t alignment, size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
  Count();
  void* block = __libc_memalign(alignment, size);
  if (block == NULL) return ENOMEM;
  *out = block;
  return 0;
}

struct Snapshot {
  int32_t tids[kSlots];
  uint64_t counts[kSlots];
};
static struct Snapshot gFrom;

static void Take(struct Snapshot* into) {
  for (int i = 0; i < kSlots; ++i) {
    into->tids[i] = atomic_load(&gTids[i]);
    into->counts[i] = atomic_load(&gCounts[i]);
  }
}

static void NameOf(int32_t tid, char* name, size_t size) {
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%d/comm", tid);
  const int fd = open(path, O_RDONLY);
  ssize_t got = fd >= 0 ? read(fd, name, size - 1) : -1;
  if (fd >= 0) close(fd);
  if (got <= 0) {
    snprintf(name, size, "(ended)");
    return;
  }
  name[got] = 0;
  char* end = strchr(name, '\n');
  if (end != NULL) *end = 0;
}

static void Report(double seconds, const char* out) {
  static struct Snapshot to;
  Take(&to);
  enum { kNames = 256 };
  static char names[kNames][32];
  static uint64_t sums[kNames];
  int used = 0;
  uint64_t total = 0;
  for (int i = 0; i < kSlots; ++i) {
    if (to.tids[i] == 0) continue;
    const uint64_t before = gFrom.tids[i] == to.tids[i] ? gFrom.counts[i] : 0;
    const uint64_t made = to.counts[i] - before;
    if (made == 0) continue;
    char name[32];
    NameOf(to.tids[i], name, sizeof name);
    int n = 0;
    while (n < used && strcmp(names[n], name) != 0) ++n;
    if (n == used) {
      if (used == kNames) continue;
      snprintf(names[used++], sizeof names[0], "%s", name);
      sums[n] = 0;
    }
    sums[n] += made;
    total += made;
  }
  FILE* file = fopen(out, "w");
  if (file == NULL) return;
  fprintf(file, "%.1f total\n", (double)total / seconds);
  for (int n = 0; n < used; ++n) fprintf(file, "%.1f %s\n", (double)sums[n] / seconds, names[n]);
  fclose(file);
}

static void Sleep(double seconds) {
  struct timespec wait = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

static void* Reporter(void* unused) {
  (void)unused;
  pthread_setname_np(pthread_self(), "AllocCount");
  const double from = atof(getenv("ZVMAF_ALLOC_FROM"));
  const double to = atof(getenv("ZVMAF_ALLOC_TO"));
  Sleep(from);
  Take(&gFrom);
  Sleep(to - from);
  Report(to - from, getenv("ZVMAF_ALLOC_OUT"));
  return NULL;
}

__attribute__((constructor)) static void Start(void) {
  if (getenv("ZVMAF_ALLOC_OUT") == NULL || getenv("ZVMAF_ALLOC_FROM") == NULL || getenv("ZVMAF_ALLOC_TO") == NULL) {
    return;
  }
  pthread_t thread;
  if (pthread_create(&thread, NULL, Reporter, NULL) == 0) pthread_detach(thread);
}
