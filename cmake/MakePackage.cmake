# Builds the Linux package OUT: a .tar.gz whose one top folder NAME holds the
# program folder as it is shipped (the stripped program, its MODULES in lib/,
# and docs/). Never a
# copy's own files (installed.txt, settings, database): the updater refuses them.
# Strips one shipped binary in place.
function(tb_strip file)
  if(STRIP)
    execute_process(COMMAND "${STRIP}" --strip-unneeded "${file}" RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "strip failed on ${file}")
    endif()
  endif()
endfunction()

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/${NAME}")
file(COPY "${PROGRAM}" DESTINATION "${STAGE}/${NAME}")
get_filename_component(_exe "${PROGRAM}" NAME)
tb_strip("${STAGE}/${NAME}/${_exe}")
# The program opens its modules from lib/ beside itself.
foreach(_module ${MODULES})
  file(COPY "${_module}" DESTINATION "${STAGE}/${NAME}/lib")
  get_filename_component(_module_name "${_module}" NAME)
  tb_strip("${STAGE}/${NAME}/lib/${_module_name}")
endforeach()
# The user's readme and manuals; the developers' notes (*.md) stay behind.
if(EXISTS "${DOCS}")
  file(COPY "${DOCS}" DESTINATION "${STAGE}/${NAME}" PATTERN "*.md" EXCLUDE)
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar czf "${OUT}.part" --format=gnutar "${NAME}"
  WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "could not write ${OUT}")
endif()
file(RENAME "${OUT}.part" "${OUT}")
file(REMOVE_RECURSE "${STAGE}")
