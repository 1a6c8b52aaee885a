# Install components and packages.
#
#   router       every deliverable (cellrouter_deliverable_* / cellrouter_plugin) and the router
#                marker (below): the root file system overlay a router build stages with
#                  DESTDIR=ROOT cmake --install BUILD --prefix /usr --component router
#   dev          the C headers of the platform stand-ins and of the cellular library
#   workstation  the box and the store tool, for a person's machine
#
# `cpack` in a cross build makes the router overlay as a tarball (paths start at usr/); in a
# workstation build it makes a Debian package of the workstation tools.
install(DIRECTORY ${CELLROUTER_TREE_ROOT}/platform/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT dev FILES_MATCHING PATTERN "*.h")
if(EXISTS ${CELLROUTER_TREE_ROOT}/modemkit/include)
  install(DIRECTORY ${CELLROUTER_TREE_ROOT}/modemkit/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          COMPONENT dev FILES_MATCHING PATTERN "*.h")
endif()

# The box's data (scenarios, the demo's configuration, its copy of the pages) for an installed
# routerbox and modemsim, which find it relative to their own folder (../share/cellrouter from bin).
set(CELLROUTER_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/cellrouter)
file(RELATIVE_PATH CELLROUTER_DATA_FROM_PROGRAMS ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/cellrouter)

function(_cellrouter_workstation_install)
  # The box runs its ebtables front from beside routerbox.
  foreach(t routerbox_tool routerbox_ebtables modemsim kvstore_tool)
    if(TARGET ${t})
      install(TARGETS ${t} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT workstation)
      set_property(GLOBAL APPEND PROPERTY CELLROUTER_INSTALLED_FILES
                   "workstation ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${t}>")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL _cellrouter_workstation_install)

# The router marker (CELLROUTER_ROUTER_MARKER, set with the support library that checks it): the file
# that tells the router's programs they run on a router and may change the machine (support/
# router_guard.h). It lies in the router's own folder of the prefix (/usr/lib/cellrouter, where the
# plug-ins are), which only the router component installs: so the staged root and the rootfs tarball
# carry it, and neither the workstation package nor a build tree has it. Its destination is written
# relative to the router's prefix (/usr, CPACK_PACKAGING_INSTALL_PREFIX), so that a marker moved out of
# the prefix (-DCELLROUTER_ROUTER_MARKER=/etc/...) still lands at its absolute path with --prefix /usr;
# CPack's archive, though, holds only the files under the prefix.
function(_cellrouter_marker_install)
  get_filename_component(dir ${CELLROUTER_ROUTER_MARKER} DIRECTORY)
  get_filename_component(name ${CELLROUTER_ROUTER_MARKER} NAME)
  file(RELATIVE_PATH dest ${CPACK_PACKAGING_INSTALL_PREFIX} ${dir})
  # The path is made plain (no "usr/..") before the file is installed: CPack's archives leave out a
  # file recorded under a path that climbs out of the prefix.
  install(CODE "get_filename_component(_cellrouter_marker_dir \"\${CMAKE_INSTALL_PREFIX}/${dest}\" ABSOLUTE)
file(INSTALL DESTINATION \"\${_cellrouter_marker_dir}\" TYPE FILE RENAME \"${name}\"
     PERMISSIONS OWNER_READ GROUP_READ WORLD_READ FILES \"${CELLROUTER_TREE_ROOT}/cmake/router-marker\")"
          COMPONENT router)
  string(REGEX REPLACE "^/" "" rel ${CELLROUTER_ROUTER_MARKER})
  set_property(GLOBAL APPEND PROPERTY CELLROUTER_ROOT_FILES "router ${rel}")
endfunction()
cmake_language(DEFER CALL _cellrouter_marker_install)

set(CPACK_PACKAGE_NAME cellrouter)
set(CPACK_PACKAGE_VENDOR cellrouter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Device-side services of a cellular router")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
if(CMAKE_CROSSCOMPILING)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL router)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_ARCHIVE_FILE_NAME cellrouter-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR}-rootfs)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL workstation)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_DEBIAN_PACKAGE_NAME cellrouter-tools)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "cellrouter developers <cellrouter@localhost>")
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "cellrouter workstation tools
 routerbox (the router in a box the services run and are tested in), its modem simulator modemsim
 and the configuration store tool kvstore. The router's own services are not in this package: the
 box runs them from a staged root or the router's unpacked rootfs tarball (routerbox run --root DIR,
 routerbox demo --root DIR), or from a build tree.")
  # What the box uses at run time (see scripts/install-deps); the workstation tools link the shared
  # C++ runtime (only the router's deliverables carry it inside).
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6, libstdc++6, libgcc-s1, liblmdb0, libfuse3-3, fuse3, lxcfs, busybox, bridge-utils, iptables, ebtables, sysstat, net-tools, iproute2")
endif()
include(CPack)
