/*
 * Starts a program through the baseline version of __libc_start_main.
 *
 * The C start file of glibc 2.34 and later (Scrt1.o) calls __libc_start_main, which links as
 * __libc_start_main@GLIBC_2.34: a router with an older glibc refuses to run such a program. Every
 * program is linked with --wrap=__libc_start_main (cmake/Deliverables.cmake), so the start file's
 * call reaches __wrap___libc_start_main here, which calls the baseline version instead.
 *
 * The two versions differ in who runs the program's own constructors. The start file passes no
 * init function (it leaves that to the new version); the baseline version, on the router's old
 * glibc, runs only the init function it is given -- the loader runs just the program's preinit
 * array, never its constructors -- so here it gets one that does what the old start files'
 * __libc_csu_init did in a dynamic program: its _init, then its init array. A newer glibc's
 * baseline version calls the init function it is given in place of its own pass over the same
 * arrays, so the constructors run once either way. Destructors need nothing: the loader's exit handler runs
 * the program's fini array on every glibc (the old __libc_csu_fini did nothing in a dynamic program).
 *
 * Every name here is hidden: nothing of this file leaves a program.
 */
#include <stddef.h>

#ifndef CELLROUTER_GLIBC_BASELINE
#error "CELLROUTER_GLIBC_BASELINE names the baseline symbol version, e.g. \"GLIBC_2.17\""
#endif

#define HIDDEN __attribute__((visibility("hidden")))

typedef int (*main_fn)(int, char **, char **);
typedef void (*init_fn)(int, char **, char **);

extern int base_libc_start_main(main_fn main, int argc, char **argv, init_fn init, void (*fini)(void),
                                void (*rtld_fini)(void), void *stack_end);
__asm__(".symver base_libc_start_main,__libc_start_main@" CELLROUTER_GLIBC_BASELINE);

/* Bounds of the program's init array (the linker defines them) and its .init code (crti.o). */
extern init_fn __init_array_start[] HIDDEN;
extern init_fn __init_array_end[] HIDDEN;
extern void _init(void);

static void run_constructors(int argc, char **argv, char **envp) {
  _init();
  size_t n = (size_t)(__init_array_end - __init_array_start);
  for (size_t i = 0; i < n; ++i) __init_array_start[i](argc, argv, envp);
}

HIDDEN int __wrap___libc_start_main(main_fn main, int argc, char **argv, init_fn init, void (*fini)(void),
                                    void (*rtld_fini)(void), void *stack_end) {
  (void)init; /* always null from the start file that calls this */
  (void)fini;
  return base_libc_start_main(main, argc, argv, run_constructors, NULL, rtld_fini, stack_end);
}
