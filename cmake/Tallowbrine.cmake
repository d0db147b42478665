# Helpers shared by every folder's CMakeLists.txt.
#
# tb_logic_library(name sources...)  a display-free library of a folder (never links wx)
# tb_ui_library(name sources...)     the windows of a folder (links wx); skipped without TB_WITH_UI
# tb_test(name LABEL unit|ui|net SOURCES ... [LIBS ...])
#
# Subsystems call each other both ways, so the executable and the tests link all
# logic libraries as one rescanned group instead of spelling out every edge.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)

set_property(GLOBAL PROPERTY TB_LOGIC_LIBS "")
set_property(GLOBAL PROPERTY TB_UI_LIBS "")

if(TB_WITH_UI)
  find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
  include(${wxWidgets_USE_FILE})
  pkg_check_modules(TB_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
endif()

function(tb_logic_library name)
  add_library(${name} STATIC ${ARGN})
  target_link_libraries(${name} PUBLIC fmt::fmt Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY TB_LOGIC_LIBS ${name})
endfunction()

function(tb_ui_library name)
  if(NOT TB_WITH_UI)
    return()
  endif()
  add_library(${name} STATIC ${ARGN})
  target_link_libraries(${name} PUBLIC ${wxWidgets_LIBRARIES} PkgConfig::TB_GTK fmt::fmt Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY TB_UI_LIBS ${name})
endfunction()

function(tb_finish_libraries)
  get_property(_logic GLOBAL PROPERTY TB_LOGIC_LIBS)
  get_property(_ui GLOBAL PROPERTY TB_UI_LIBS)
  list(JOIN _logic "," _logic_csv)
  add_library(tb_logic INTERFACE)
  target_link_libraries(tb_logic INTERFACE "$<LINK_GROUP:RESCAN,${_logic_csv}>")
  if(TB_WITH_UI)
    set(_all ${_ui} ${_logic})
    list(JOIN _all "," _all_csv)
    add_library(tb_ui INTERFACE)
    target_link_libraries(tb_ui INTERFACE "$<LINK_GROUP:RESCAN,${_all_csv}>" ${wxWidgets_LIBRARIES})
  endif()
endfunction()

find_package(GTest REQUIRED)

function(tb_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(T_LABEL STREQUAL "ui" AND NOT TB_WITH_UI)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_LABEL STREQUAL "ui")
    target_link_libraries(${name} PRIVATE tb_ui tb_test_support GTest::gtest GTest::gmock ${T_LIBS})
  else()
    target_link_libraries(${name} PRIVATE tb_logic tb_test_support GTest::gtest GTest::gmock ${T_LIBS})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL}
    ENVIRONMENT "TB_SOURCE_DIR=${CMAKE_SOURCE_DIR};TB_BINARY_DIR=${CMAKE_BINARY_DIR};TB_TESTDATA=${CMAKE_SOURCE_DIR}/../shared/testdata"
    TIMEOUT 600)
endfunction()

# tb_folder(name): the libraries of one folder from its files: every *.cpp goes
# into the logic library `name`, every *_ui.cpp into `name_ui`. A folder with
# no logic files still gets an empty logic library so links stay uniform.
function(tb_folder name)
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(_logic "")
  set(_ui "")
  foreach(_f ${_all})
    if(_f MATCHES "/main\\.cpp$")
      # the program's entry is built into the executable only
    elseif(_f MATCHES "_ui\\.cpp$")
      list(APPEND _ui ${_f})
    else()
      list(APPEND _logic ${_f})
    endif()
  endforeach()
  if(NOT _logic)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp "// no logic files yet\n")
    set(_logic ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
  endif()
  tb_logic_library(${name} ${_logic})
  if(_ui)
    tb_ui_library(${name}_ui ${_ui})
  endif()
endfunction()
