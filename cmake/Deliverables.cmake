# What makes a library, plug-in or program a deliverable: something the router can load as it is.
#
#   cellrouter_deliverable_library(TARGET)   a shared library of the platform or the cellular stack
#   cellrouter_plugin(TARGET)                a modem plug-in the host loads with dlopen
#   cellrouter_deliverable_program(TARGET)   a program that runs on the router
#   cellrouter_install_tree(COMPONENT SOURCE DESTINATION)
#                                            the files of a source folder (pages, data) installed as
#                                            they are, under DESTINATION (relative to the prefix)
#
# Each one
#   - links the C++ runtime statically (no libstdc++.so / libgcc_s.so on the router; libraries and
#     plug-ins keep its names to themselves with --exclude-libs, so no C++ symbol leaves them);
#   - is built for size: every function and object in its own section, unused ones dropped at link
#     time, and 4 KiB page alignment (the aarch64 default of 64 KiB pads every file to a multiple);
#   - on aarch64, binds the C library calls whose default version is newer than the router's
#     baseline to their baseline versions (cmake/glibc_baseline.c) and names libpthread and libdl,
#     which held those calls before glibc 2.34; a program also starts through the baseline
#     __libc_start_main (cmake/glibc_baseline_start.c);
#   - is installed (GNUInstallDirs): libraries to LIBDIR, plug-ins to CELLROUTER_PLUGIN_INSTALL_DIR,
#     programs to BINDIR (SBINDIR for daemons, see CELLROUTER_DAEMONS), and is listed in
#     CELLROUTER_DELIVERABLES for the ABI and size checks.
include(GNUInstallDirs)
# The tree's root, for its scripts (also when a layer is configured on its own).
get_filename_component(CELLROUTER_TREE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

set(CELLROUTER_PLUGIN_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cellrouter" CACHE STRING
    "Where the modem plug-ins are installed (relative to the prefix)")
# How an installed daemon finds the plug-ins: the plug-in folder relative to the daemons' folder
# (../lib/cellrouter from sbin), so a staged root (DESTDIR) works as well as the router's own; else the
# install location compiled in. The build tree has the same layout (plug-ins in lib/cellrouter beside
# bin/), so the built daemon finds the built plug-ins by the same rule.
cmake_path(ABSOLUTE_PATH CELLROUTER_PLUGIN_INSTALL_DIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX} NORMALIZE
           OUTPUT_VARIABLE CELLROUTER_PLUGIN_INSTALL_FULL_DIR)
file(RELATIVE_PATH CELLROUTER_PLUGIN_DIR_FROM_PROGRAMS ${CMAKE_INSTALL_FULL_SBINDIR}
     ${CELLROUTER_PLUGIN_INSTALL_FULL_DIR})
cmake_path(ABSOLUTE_PATH CELLROUTER_PLUGIN_DIR_FROM_PROGRAMS BASE_DIRECTORY ${CMAKE_BINARY_DIR}/bin NORMALIZE
           OUTPUT_VARIABLE CELLROUTER_PLUGIN_BUILD_DIR)
cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${CELLROUTER_PLUGIN_BUILD_DIR} NORMALIZE _cellrouter_plugins_inside)
if(NOT _cellrouter_plugins_inside)
  message(WARNING "The plug-in folder ${CELLROUTER_PLUGIN_INSTALL_DIR} lies too far from ${CMAKE_INSTALL_SBINDIR} "
                  "to mirror in the build tree: the built wwanhostd needs --plugin-dir ${CMAKE_BINARY_DIR}/lib")
  set(CELLROUTER_PLUGIN_BUILD_DIR ${CMAKE_BINARY_DIR}/lib)
endif()

# The router's web server serves /usr/www: the pages installed there (the dashboard page, which shows
# usagemond's documents) are part of the router's file system.
set(CELLROUTER_WWW_INSTALL_DIR "www" CACHE STRING
    "Where the web interface's pages are installed (relative to the prefix: /usr/www on the router)")

# Programs a router starts from its init scripts rather than a person from a shell.
set(CELLROUTER_DAEMONS wwanhostd usagemond wanguard CACHE STRING "Programs installed to SBINDIR")

# The oldest glibc symbol version the shipped libraries may need: the first glibc of the target
# architecture (aarch64 began with 2.17).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CELLROUTER_GLIBC_BASELINE "GLIBC_2.17")
else()
  set(CELLROUTER_GLIBC_BASELINE "")
endif()
# (The sanitizer runtimes intercept these calls by name; a sanitizer build keeps the defaults.)
if(CELLROUTER_GLIBC_BASELINE AND NOT CELLROUTER_SANITIZE)
  set(_cellrouter_bind_baseline ON)
else()
  set(_cellrouter_bind_baseline OFF)
endif()

# The calls the baseline object wraps; every reference to NAME in a deliverable (its own objects
# and the static C++ runtime alike) goes to __wrap_NAME, which calls the baseline version.
set(CELLROUTER_GLIBC_WRAPPED
    stat fstat lstat fstatat
    pthread_create pthread_join pthread_detach pthread_once pthread_key_create __pthread_key_create
    pthread_key_delete pthread_getspecific pthread_setspecific pthread_sigmask pthread_kill
    pthread_setname_np pthread_getname_np pthread_attr_setstacksize pthread_mutexattr_init
    pthread_mutexattr_settype pthread_mutexattr_destroy pthread_mutex_trylock
    pthread_rwlock_init pthread_rwlock_destroy pthread_rwlock_rdlock pthread_rwlock_wrlock
    pthread_rwlock_tryrdlock pthread_rwlock_trywrlock pthread_rwlock_unlock
    pthread_cancel pthread_timedjoin_np pthread_tryjoin_np
    dlopen dlclose dlsym dlerror dladdr
    pthread_cond_clockwait
    __libc_single_threaded _dl_find_object)

# Every object of the tree is split into sections, not only a deliverable's own: a deliverable also
# links static libraries of ours (support, the programs' *_core libraries), whose unused functions and
# data the linker's gc-sections can then leave out as well.
add_compile_options(-ffunction-sections -fdata-sections)

if(_cellrouter_bind_baseline)
  add_library(cellrouter_glibc_baseline OBJECT ${CMAKE_CURRENT_LIST_DIR}/glibc_baseline.c)
  target_compile_definitions(cellrouter_glibc_baseline PRIVATE
                             CELLROUTER_GLIBC_BASELINE="${CELLROUTER_GLIBC_BASELINE}")
  # Programs also start through the baseline __libc_start_main (see the file).
  add_library(cellrouter_glibc_baseline_start OBJECT ${CMAKE_CURRENT_LIST_DIR}/glibc_baseline_start.c)
  target_compile_definitions(cellrouter_glibc_baseline_start PRIVATE
                             CELLROUTER_GLIBC_BASELINE="${CELLROUTER_GLIBC_BASELINE}")
endif()

# std::terminate's handler without the runtime's demangler (see the file); every deliverable with the
# static C++ runtime links it.
if(NOT CELLROUTER_SANITIZE)
  add_library(cellrouter_cxx_terminate OBJECT ${CMAKE_CURRENT_LIST_DIR}/cxx_terminate.cpp)
  set_property(TARGET cellrouter_cxx_terminate PROPERTY POSITION_INDEPENDENT_CODE ON)
endif()

set(CELLROUTER_CXX_LOCAL_MAP ${CMAKE_CURRENT_LIST_DIR}/cxx-local.map)

define_property(GLOBAL PROPERTY CELLROUTER_DELIVERABLES BRIEF_DOCS "Shipped targets"
                FULL_DOCS "Every library, plug-in and program that ships, for the ABI and size checks")

# How a deliverable is compiled and linked (also for a test program that must be linked the same way).
function(cellrouter_link_for_router target kind)
  target_link_options(${target} PRIVATE LINKER:--gc-sections LINKER:-z,max-page-size=4096
                      LINKER:-z,common-page-size=4096)
  # A sanitizer build is a test build and ships nothing: its runtime wants the shared C++ runtime
  # (a static copy in every plug-in is an allocation LeakSanitizer sees left behind at dlclose).
  if(NOT CELLROUTER_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:cellrouter_cxx_terminate>)
  endif()
  if(NOT kind STREQUAL "program")
    target_link_options(${target} PRIVATE LINKER:--exclude-libs,ALL)
    # The C interface is all a library exports; template code of the C++ library instantiated in
    # our own objects has default visibility, so a library without its own version script gets one
    # that keeps every C++ name local.
    get_target_property(opts ${target} LINK_OPTIONS)
    if(NOT opts MATCHES "version-script")
      target_link_options(${target} PRIVATE LINKER:--version-script=${CELLROUTER_CXX_LOCAL_MAP})
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CELLROUTER_CXX_LOCAL_MAP})
    endif()
  endif()
  if(_cellrouter_bind_baseline)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:cellrouter_glibc_baseline>)
    foreach(name ${CELLROUTER_GLIBC_WRAPPED})
      target_link_options(${target} PRIVATE LINKER:--wrap=${name})
    endforeach()
    # The baseline versions of the thread and loader calls live in these two before glibc 2.34.
    # (By file name: since glibc 2.34 -lpthread and -ldl find only empty static archives.)
    target_link_libraries(${target} PRIVATE -Wl,--push-state,--no-as-needed -l:libpthread.so.0 -l:libdl.so.2
                          -Wl,--pop-state)
    if(kind STREQUAL "program")
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:cellrouter_glibc_baseline_start>)
      target_link_options(${target} PRIVATE LINKER:--wrap=__libc_start_main)
    endif()
  endif()
endfunction()

function(_cellrouter_shipped target kind)
  cellrouter_link_for_router(${target} ${kind})
  set_property(TARGET ${target} PROPERTY CELLROUTER_KIND ${kind})
  set_property(GLOBAL APPEND PROPERTY CELLROUTER_DELIVERABLES ${target})
endfunction()

# Once every component is read: BUILD/deliverables.txt lists each deliverable with its kind, its file
# and, for libraries and plug-ins, the libraries of ours it links (which it must name as NEEDED), for
# scripts/check-deliverables
# and scripts/size-report; the ABI check runs as a test.
function(_cellrouter_deliverable_manifest)
  get_property(targets GLOBAL PROPERTY CELLROUTER_DELIVERABLES)
  set(lines "baseline ${CELLROUTER_GLIBC_BASELINE}\nstrip ${CMAKE_STRIP}\n")
  foreach(t ${targets})
    get_target_property(kind ${t} CELLROUTER_KIND)
    get_target_property(libs ${t} LINK_LIBRARIES)
    set(needs "")
    # A program cannot link with a name left undefined; a shared library can, and must then name
    # every library of ours it links so the loader brings it along.
    if(kind STREQUAL "program")
      set(libs "")
    endif()
    foreach(l ${libs})
      if(TARGET ${l} AND l IN_LIST targets)
        get_target_property(type ${l} TYPE)
        if(type STREQUAL "SHARED_LIBRARY")
          list(APPEND needs "$<TARGET_SONAME_FILE_NAME:${l}>")
        endif()
      endif()
    endforeach()
    list(JOIN needs "," needs)
    string(APPEND lines "${kind} $<TARGET_FILE:${t}> ${needs}\n")
  endforeach()
  # Files installed as they are (cellrouter_install_tree, the workstation tools): "file COMPONENT PATH",
  # PATH relative to the prefix.
  get_property(files GLOBAL PROPERTY CELLROUTER_INSTALLED_FILES)
  foreach(f ${files})
    string(APPEND lines "file ${f}\n")
  endforeach()
  # Files of the root file system outside the prefix (the router marker): "rootfile COMPONENT PATH",
  # PATH relative to the root.
  get_property(files GLOBAL PROPERTY CELLROUTER_ROOT_FILES)
  foreach(f ${files})
    string(APPEND lines "rootfile ${f}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/deliverables.txt CONTENT "${lines}")
  if(NOT CELLROUTER_SANITIZE)
    add_test(NAME deliverables_abi
             COMMAND ${CELLROUTER_TREE_ROOT}/scripts/check-deliverables ${CMAKE_BINARY_DIR}/deliverables.txt)
    set_tests_properties(deliverables_abi PROPERTIES LABELS abi)
  endif()
  add_test(NAME install_staged
           COMMAND ${CELLROUTER_TREE_ROOT}/scripts/check-install ${CMAKE_BINARY_DIR} ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(install_staged PROPERTIES LABELS install)
  if(CMAKE_CROSSCOMPILING)
    _cellrouter_emulated_tests()
    # The router build's daemon and plug-ins in boxes of the workstation build (label "boxed").
    add_test(NAME boxed.aarch64_wwanhostd
             COMMAND ${CELLROUTER_TREE_ROOT}/scripts/boxed-aarch64 ${CELLROUTER_HOST_BUILD} ${CMAKE_BINARY_DIR})
    set_tests_properties(boxed.aarch64_wwanhostd PROPERTIES LABELS boxed SKIP_RETURN_CODE 77 TIMEOUT 600)
  endif()
endfunction()

set(CELLROUTER_HOST_BUILD "${CMAKE_SOURCE_DIR}/build/default" CACHE PATH
    "A workstation build whose routerbox runs the boxed tests of a cross build")

# Programs whose tests build router boxes themselves: a box needs fresh mount and network
# namespaces, which a process under qemu-user cannot enter (qemu's own threads share the file
# system state, and the kernel refuses unshare(CLONE_NEWNS) to a process with threads). They, and
# every boxtest_* program, are left to the workstation build: the box's own tests (routerbox_test_*,
# the box is a workstation tool), the demo's and usagemond's end-to-end runs on the box's links (the
# end-to-end run and the signal seams from the simulator to the metrics and modemstatus).
set(CELLROUTER_EMULATION_SKIP host_test_demo wwanhost_test_demo usagemond_test_e2e usagemond_test_seams_signal)

function(_cellrouter_collect_targets dir out)
  get_property(here DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _cellrouter_collect_targets(${sub} more)
    list(APPEND here ${more})
  endforeach()
  set(${out} ${here} PARENT_SCOPE)
endfunction()

# In a cross build, every plain test program (NAME_test*, not a boxtest) is also one test labelled
# "emulated" that runs the whole program under the emulator: `ctest -L emulated`. The target
# emulated_tests builds just those and the deliverables (what CI needs of a cross build).
function(_cellrouter_emulated_tests)
  _cellrouter_collect_targets(${CMAKE_SOURCE_DIR} targets)
  get_property(deliverables GLOBAL PROPERTY CELLROUTER_DELIVERABLES)
  add_custom_target(emulated_tests)
  # Test programs linked as deliverables are (their tests carry the label "abi").
  get_property(checks GLOBAL PROPERTY CELLROUTER_ROUTER_CHECKS)
  add_dependencies(emulated_tests ${deliverables} ${checks})
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE" AND t MATCHES "_test" AND NOT t MATCHES "boxtest"
       AND NOT t MATCHES "^routerbox_test" AND NOT t IN_LIST CELLROUTER_EMULATION_SKIP)
      add_test(NAME emulated.${t} COMMAND ${t} --gtest_brief=1)
      add_dependencies(emulated_tests ${t})
      set_tests_properties(emulated.${t} PROPERTIES LABELS emulated TIMEOUT 600)
    endif()
  endforeach()
endfunction()
# The test programs' own code (the tests, not the code under test, which the libraries and object
# libraries they link carry with the build's flags) is compiled without optimization in an optimized
# build: most of the build's time goes into the test files, and optimizing them buys nothing.
set(CELLROUTER_TEST_OPTIMIZE "-O0" CACHE STRING
    "Optimization flag of the test programs' own sources in an optimized build (empty: the build's own)")
function(_cellrouter_test_optimization)
  if(NOT CELLROUTER_TEST_OPTIMIZE OR CMAKE_BUILD_TYPE STREQUAL "Debug")
    return()
  endif()
  _cellrouter_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE" AND t MATCHES "(_test|_boxtest)")
      set_property(TARGET ${t} APPEND PROPERTY COMPILE_OPTIONS ${CELLROUTER_TEST_OPTIMIZE})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL _cellrouter_test_optimization)

# (Packaging first: its deferred install rules of the workstation tools go into the manifest too.)
include(${CMAKE_CURRENT_LIST_DIR}/Packaging.cmake)

cmake_language(DEFER CALL _cellrouter_deliverable_manifest)

function(cellrouter_deliverable_library target)
  _cellrouter_shipped(${target} library)
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP COMPONENT router)
  # The link-time name (libNAME.so) belongs to the headers: only who builds against us needs it.
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_ONLY COMPONENT dev)
endfunction()

function(cellrouter_plugin target)
  _cellrouter_shipped(${target} plugin)
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CELLROUTER_PLUGIN_BUILD_DIR})
  install(TARGETS ${target} LIBRARY DESTINATION ${CELLROUTER_PLUGIN_INSTALL_DIR} COMPONENT router)
endfunction()

function(cellrouter_deliverable_program target)
  _cellrouter_shipped(${target} program)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  if(name IN_LIST CELLROUTER_DAEMONS)
    set(dest ${CMAKE_INSTALL_SBINDIR})
  else()
    set(dest ${CMAKE_INSTALL_BINDIR})
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${dest} COMPONENT router)
endfunction()

function(cellrouter_install_tree component source destination)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${source} ${source}/*)
  install(DIRECTORY ${source}/ DESTINATION ${destination} COMPONENT ${component} USE_SOURCE_PERMISSIONS)
  foreach(f ${files})
    set_property(GLOBAL APPEND PROPERTY CELLROUTER_INSTALLED_FILES "${component} ${destination}/${f}")
  endforeach()
endfunction()
