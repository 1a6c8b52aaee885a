/*
 * Binds the C library calls of a deliverable to the versions of the router's baseline glibc.
 *
 * A program or library linked against a newer glibc records the newest version of every call it
 * makes; the router's older glibc then refuses to load it ("version GLIBC_2.34 not found") although
 * it has the call under its first version. Every deliverable is linked with --wrap=NAME for the calls
 * below (cmake/Deliverables.cmake), so each reference -- from our objects and from the static C++
 * runtime alike -- reaches __wrap_NAME here, which calls NAME at the baseline version.
 *
 *   stat, fstat, lstat, fstatat   glibc 2.33 made these real functions; before, <sys/stat.h>
 *                                 inlined them as __xstat(_STAT_VER, ...), which still exists.
 *   pthread_..., dl...            glibc 2.34 moved them from libpthread and libdl into libc under a
 *                                 new version; the baseline versions are those of libpthread.so.0
 *                                 and libdl.so.2, which every deliverable therefore also names.
 *   __libc_single_threaded        no baseline form (new in 2.32): the C++ runtime reads it to skip
 *                                 atomic reference counts; here it always says "threads may exist".
 *   _dl_find_object               no baseline form (new in 2.35): the unwinder of the C++ runtime
 *                                 asks it for an address's unwind table; here it is answered from
 *                                 dl_iterate_phdr, as unwinders did before.
 *   pthread_cond_clockwait        no baseline form (new in 2.30): the C++ runtime's condition
 *                                 variable waits with it on the steady clock; here the same span is
 *                                 waited on the real-time clock with pthread_cond_timedwait, as the
 *                                 runtime itself does on an older glibc (a clock step shortens or
 *                                 lengthens that one wait; the runtime checks the steady clock after).
 *
 * Every name here is hidden: nothing of this file leaves a deliverable.
 */
#define _GNU_SOURCE 1

#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <time.h>

#ifndef CELLROUTER_GLIBC_BASELINE
#error "CELLROUTER_GLIBC_BASELINE names the baseline symbol version, e.g. \"GLIBC_2.17\""
#endif

#if !defined(__aarch64__)
#error "the baseline bindings below are those of aarch64 (stat version 0, first glibc 2.17)"
#endif

#define HIDDEN __attribute__((visibility("hidden")))
/* `local` becomes a reference to `name` at the baseline version. */
#define BIND(local, name) __asm__(".symver " #local "," #name "@" CELLROUTER_GLIBC_BASELINE)

/* The stat interface version of the generic Linux ABI (aarch64). */
enum { kStatVersion = 0 };

extern int base_xstat(int, const char *, struct stat *);
extern int base_fxstat(int, int, struct stat *);
extern int base_lxstat(int, const char *, struct stat *);
extern int base_fxstatat(int, int, const char *, struct stat *, int);
BIND(base_xstat, __xstat);
BIND(base_fxstat, __fxstat);
BIND(base_lxstat, __lxstat);
BIND(base_fxstatat, __fxstatat);

HIDDEN int __wrap_stat(const char *path, struct stat *buf) { return base_xstat(kStatVersion, path, buf); }
HIDDEN int __wrap_fstat(int fd, struct stat *buf) { return base_fxstat(kStatVersion, fd, buf); }
HIDDEN int __wrap_lstat(const char *path, struct stat *buf) { return base_lxstat(kStatVersion, path, buf); }
HIDDEN int __wrap_fstatat(int dirfd, const char *path, struct stat *buf, int flags) {
  return base_fxstatat(kStatVersion, dirfd, path, buf, flags);
}

/* Calls that keep their prototype: the wrapper forwards to the baseline version. */
#define FORWARD(ret, name, params, args) \
  extern ret base_##name params;         \
  BIND(base_##name, name);               \
  HIDDEN ret __wrap_##name params { return base_##name args; }

FORWARD(int, pthread_create, (pthread_t * t, const pthread_attr_t *a, void *(*f)(void *), void *arg),
        (t, a, f, arg))
FORWARD(int, pthread_join, (pthread_t t, void **r), (t, r))
FORWARD(int, pthread_detach, (pthread_t t), (t))
FORWARD(int, pthread_once, (pthread_once_t * o, void (*f)(void)), (o, f))
FORWARD(int, pthread_key_create, (pthread_key_t * k, void (*d)(void *)), (k, d))
FORWARD(int, __pthread_key_create, (pthread_key_t * k, void (*d)(void *)), (k, d))
FORWARD(int, pthread_key_delete, (pthread_key_t k), (k))
FORWARD(void *, pthread_getspecific, (pthread_key_t k), (k))
FORWARD(int, pthread_setspecific, (pthread_key_t k, const void *v), (k, v))
FORWARD(int, pthread_sigmask, (int how, const sigset_t *set, sigset_t *old), (how, set, old))
FORWARD(int, pthread_kill, (pthread_t t, int sig), (t, sig))
FORWARD(int, pthread_setname_np, (pthread_t t, const char *n), (t, n))
FORWARD(int, pthread_getname_np, (pthread_t t, char *n, size_t len), (t, n, len))
FORWARD(int, pthread_attr_setstacksize, (pthread_attr_t * a, size_t s), (a, s))
FORWARD(int, pthread_mutexattr_init, (pthread_mutexattr_t * a), (a))
FORWARD(int, pthread_mutexattr_settype, (pthread_mutexattr_t * a, int t), (a, t))
FORWARD(int, pthread_mutexattr_destroy, (pthread_mutexattr_t * a), (a))
FORWARD(int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
FORWARD(int, pthread_rwlock_init, (pthread_rwlock_t * l, const pthread_rwlockattr_t *a), (l, a))
FORWARD(int, pthread_rwlock_destroy, (pthread_rwlock_t * l), (l))
FORWARD(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
FORWARD(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
FORWARD(int, pthread_rwlock_tryrdlock, (pthread_rwlock_t * l), (l))
FORWARD(int, pthread_rwlock_trywrlock, (pthread_rwlock_t * l), (l))
FORWARD(int, pthread_rwlock_unlock, (pthread_rwlock_t * l), (l))
FORWARD(int, pthread_cancel, (pthread_t t), (t))
FORWARD(int, pthread_timedjoin_np, (pthread_t t, void **r, const struct timespec *at), (t, r, at))
FORWARD(int, pthread_tryjoin_np, (pthread_t t, void **r), (t, r))
FORWARD(void *, dlopen, (const char *f, int mode), (f, mode))
FORWARD(int, dlclose, (void *h), (h))
FORWARD(void *, dlsym, (void *h, const char *n), (h, n))
FORWARD(char *, dlerror, (void), ())
FORWARD(int, dladdr, (const void *a, Dl_info *i), (a, i))

HIDDEN char __wrap___libc_single_threaded = 0;

FORWARD(int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t *m, const struct timespec *at),
        (c, m, at))

HIDDEN int __wrap_pthread_cond_clockwait(pthread_cond_t *c, pthread_mutex_t *m, clockid_t clock,
                                         const struct timespec *at) {
  if (clock == CLOCK_REALTIME) return base_pthread_cond_timedwait(c, m, at);
  if (clock != CLOCK_MONOTONIC) return EINVAL;
  struct timespec mono, real;
  if (clock_gettime(CLOCK_MONOTONIC, &mono) != 0 || clock_gettime(CLOCK_REALTIME, &real) != 0) return EINVAL;
  /* The span still to wait, never negative, and capped so the deadline cannot overflow. */
  const time_t kMaxSpan = (time_t)1 << 30; /* about 34 years */
  time_t sec = 0;
  long nsec = 0;
  if (at->tv_sec > mono.tv_sec || (at->tv_sec == mono.tv_sec && at->tv_nsec > mono.tv_nsec)) {
    sec = at->tv_sec - mono.tv_sec;
    nsec = at->tv_nsec - mono.tv_nsec;
    if (nsec < 0) {
      nsec += 1000000000L;
      --sec;
    }
    if (sec > kMaxSpan) sec = kMaxSpan;
  }
  struct timespec until = {real.tv_sec + sec, real.tv_nsec + nsec};
  if (until.tv_nsec >= 1000000000L) {
    until.tv_nsec -= 1000000000L;
    ++until.tv_sec;
  }
  return base_pthread_cond_timedwait(c, m, &until);
}

struct FindObject {
  uintptr_t pc;
  struct dl_find_object *out;
  int found;
};

static int find_object_in(struct dl_phdr_info *info, size_t size, void *data) {
  struct FindObject *f = data;
  (void)size;
  uintptr_t start = UINTPTR_MAX, end = 0;
  int contains = 0;
  const void *eh_frame = NULL;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) *ph = &info->dlpi_phdr[i];
    uintptr_t lo = info->dlpi_addr + ph->p_vaddr;
    if (ph->p_type == PT_LOAD) {
      uintptr_t hi = lo + ph->p_memsz;
      if (f->pc >= lo && f->pc < hi) contains = 1;
      if (lo < start) start = lo;
      if (hi > end) end = hi;
    } else if (ph->p_type == PT_GNU_EH_FRAME) {
      eh_frame = (const void *)lo;
    }
  }
  if (!contains) return 0;
  f->out->dlfo_flags = 0;
  f->out->dlfo_map_start = (void *)start;
  f->out->dlfo_map_end = (void *)end;
  f->out->dlfo_link_map = NULL;
  f->out->dlfo_eh_frame = (void *)eh_frame;
  f->found = 1;
  return 1;
}

HIDDEN int __wrap__dl_find_object(void *pc, struct dl_find_object *result) {
  struct FindObject f = {(uintptr_t)pc, result, 0};
  dl_iterate_phdr(find_object_in, &f);
  return f.found ? 0 : -1;
}
