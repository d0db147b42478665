# Writes OUT with the short commit of HEAD in SOURCE_DIR (empty when the tree
# is not a git checkout). The file is rewritten only when its text changes,
# so a build whose HEAD did not move rebuilds nothing.
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --short=7 HEAD
  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 0 OR NOT commit MATCHES "^[0-9a-f]+$")
  set(commit "")
endif()
string(SUBSTRING "${commit}" 0 7 commit)
set(text "// Generated at build time: the commit this build was made from, empty\n// without a git checkout.\n#pragma once\n\n#define TB_BUILD_COMMIT \"${commit}\"\n")
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
