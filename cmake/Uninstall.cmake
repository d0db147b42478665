# Takes away every file the last `cmake --install` of a build put in place,
# as its manifest lists them, then the program's own folders it emptied:
#   [DESTDIR=<stage>] cmake -DMANIFEST=<build>/install_manifest.txt -P cmake/Uninstall.cmake
# The shared folders (bin/, share/applications/ and the like) stay. In a live
# prefix (no DESTDIR) the desktop's caches are refreshed, and a desktop
# database left describing no entry at all goes with its folder's last one.
if(NOT MANIFEST OR NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "nothing to uninstall: ${MANIFEST} does not exist (it is written by an install from this build)")
endif()
# The manifest names the files as they are once the staged folder is in
# place (no DESTDIR): a staged install is uninstalled with its DESTDIR again.
file(STRINGS "${MANIFEST}" _listed)
set(_files "")
foreach(_file IN LISTS _listed)
  list(APPEND _files "$ENV{DESTDIR}${_file}")
endforeach()
set(_entry_folders "")
foreach(_file IN LISTS _files)
  if(IS_SYMLINK "${_file}" OR EXISTS "${_file}")
    message(STATUS "Removing: ${_file}")
    file(REMOVE "${_file}")
    if(EXISTS "${_file}" OR IS_SYMLINK "${_file}")
      message(FATAL_ERROR "could not remove ${_file}")
    endif()
  endif()
  get_filename_component(_dir "${_file}" DIRECTORY)
  if(_file MATCHES "/share/applications/[^/]+\\.desktop$")
    list(APPEND _entry_folders "${_dir}")
  endif()
  # The program's own folder, lib/tallowbrine/ and those below it.
  while(_dir MATCHES "/lib/tallowbrine(/.*)?$" AND IS_DIRECTORY "${_dir}")
    file(GLOB _left "${_dir}/*" "${_dir}/.*")
    if(_left)
      break()
    endif()
    file(REMOVE_RECURSE "${_dir}")
    get_filename_component(_dir "${_dir}" DIRECTORY)
  endwhile()
endforeach()

if("$ENV{DESTDIR}" STREQUAL "")
  include("${CMAKE_CURRENT_LIST_DIR}/DesktopCaches.cmake")
  list(REMOVE_DUPLICATES _entry_folders)
  foreach(_apps IN LISTS _entry_folders)
    get_filename_component(_prefix "${_apps}/../.." ABSOLUTE)
    tb_refresh_desktop_caches("${_prefix}")
    file(GLOB _entries "${_apps}/*.desktop" "${_apps}/*/*.desktop")
    if(NOT _entries AND EXISTS "${_apps}/mimeinfo.cache")
      file(REMOVE "${_apps}/mimeinfo.cache")
    endif()
  endforeach()
endif()
file(REMOVE "${MANIFEST}")
