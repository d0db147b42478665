# tb_refresh_desktop_caches(PREFIX): after an install or an uninstall in a
# live prefix, the desktop database (which GIO reads to offer a program for a
# type of file) and the icon cache, where the prefix has one: a stale cache
# would hide the icon, while a folder without one is read as it is. A failure
# is only reported: the files themselves are in place.
function(tb_refresh_desktop_caches prefix)
  set(_apps "${prefix}/share/applications")
  find_program(_tb_udd update-desktop-database)
  if(_tb_udd AND IS_DIRECTORY "${_apps}")
    execute_process(COMMAND "${_tb_udd}" -q "${_apps}" RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(WARNING "update-desktop-database ${_apps} failed")
    endif()
  endif()
  set(_icons "${prefix}/share/icons/hicolor")
  find_program(_tb_gtk gtk-update-icon-cache)
  if(_tb_gtk AND EXISTS "${_icons}/icon-theme.cache")
    execute_process(COMMAND "${_tb_gtk}" -q -t -f "${_icons}" RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(WARNING "gtk-update-icon-cache ${_icons} failed")
    endif()
  endif()
endfunction()
