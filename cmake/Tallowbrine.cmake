# Helpers shared by every folder's CMakeLists.txt.
#
# tb_folder(name [DEPENDS folder...])
#     the libraries of one folder: every *.cpp goes into the display-free logic
#     library `name`, every *_ui.cpp into `name_ui`. DEPENDS names the folders
#     whose headers this one includes, all on lower floors (tests/layering
#     checks that); their libraries are linked, so a folder links what it
#     uses and nothing above it.
# tb_test(name LABEL unit|ui|net SOURCES ... [LIBS ...])
#     a test of the folder it sits in: links that folder's library (and its
#     `_ui` library for a window test) plus LIBS; a `unit` test joins the
#     target tb_unit_tests.
#
# wx's include paths and definitions go on the `_ui` libraries only, so a
# logic file that includes <wx/...> does not compile.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
# Compiled into each user: one shared library fewer to load at every start.
set(TB_FMT fmt::fmt-header-only)

if(TB_WITH_UI)
  find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
  pkg_check_modules(TB_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
  # What wxWidgets_USE_FILE would put on every target, as a target of its own.
  add_library(tb_wx INTERFACE)
  target_include_directories(tb_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(tb_wx INTERFACE ${wxWidgets_DEFINITIONS})
  if(wxWidgets_CXX_FLAGS)
    separate_arguments(_tb_wx_flags UNIX_COMMAND "${wxWidgets_CXX_FLAGS}")
    target_compile_options(tb_wx INTERFACE ${_tb_wx_flags})
  endif()
  target_link_libraries(tb_wx INTERFACE ${wxWidgets_LIBRARIES} PkgConfig::TB_GTK)
endif()

# tb_soname(target library_path DEFINE): DEFINE="libfoo.so.N" for a library
# the target opens with dlopen by its soname (libfoo.so.N.M.K -> libfoo.so.N).
function(tb_soname target path define)
  file(REAL_PATH "${path}" _real)
  get_filename_component(_name "${_real}" NAME)
  string(REGEX REPLACE "^(.*\\.so\\.[0-9]+).*$" "\\1" _soname "${_name}")
  target_compile_definitions(${target} PRIVATE ${define}="${_soname}")
endfunction()

# Library name of a folder: "platform/net" -> "platform_net".
function(tb_library_of folder out)
  string(REPLACE "/" "_" _name "${folder}")
  set(${out} ${_name} PARENT_SCOPE)
endfunction()

function(tb_folder name)
  cmake_parse_arguments(F "" "" "DEPENDS" ${ARGN})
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
  add_library(${name} STATIC ${_logic})
  target_link_libraries(${name} PUBLIC ${TB_FMT} Threads::Threads)
  set(_deps "")
  foreach(_dep ${F_DEPENDS})
    tb_library_of(${_dep} _lib)
    list(APPEND _deps ${_lib})
  endforeach()
  target_link_libraries(${name} PUBLIC ${_deps})
  set_property(GLOBAL PROPERTY TB_DEPS_${name} "${_deps}")
  if(_ui AND TB_WITH_UI)
    add_library(${name}_ui STATIC ${_ui})
    target_link_libraries(${name}_ui PUBLIC ${name} tb_wx)
    # The windows of the folders below, where they have any.
    foreach(_lib ${_deps})
      if(TARGET ${_lib}_ui)
        target_link_libraries(${name}_ui PUBLIC ${_lib}_ui)
      endif()
    endforeach()
  endif()
endfunction()

# The tests come with their tools (`make test` installs GoogleTest): a build
# for running the program alone leaves them out.
find_package(GTest QUIET)
find_package(Python3 QUIET COMPONENTS Interpreter)
if(GTest_FOUND AND Python3_FOUND)
  set(TB_TESTS ON)
else()
  set(TB_TESTS OFF)
endif()

# Every test program of the `unit` label (`make test-sanitize` builds this
# target alone).
if(TB_TESTS)
  add_custom_target(tb_unit_tests)
endif()

function(tb_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(T_LABEL STREQUAL "ui" AND NOT TB_WITH_UI)
    return()
  endif()
  # tests/platform/net -> platform_net
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  tb_library_of(${_rel} _lib)
  set(_libs "")
  if(TARGET ${_lib})
    list(APPEND _libs ${_lib})
  endif()
  if(T_LABEL STREQUAL "ui" AND TARGET ${_lib}_ui)
    list(APPEND _libs ${_lib}_ui)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${_libs} ${T_LIBS} tb_test_support GTest::gtest GTest::gmock)
  # The sanitizer run builds what it runs only.
  if(T_LABEL STREQUAL "unit")
    add_dependencies(tb_unit_tests ${name})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  # The modules' folder by the library path too: a sanitizer's dlopen wrapper
  # does not search the test's own run path.
  # A run whose every test passed but some skipped for a missing input ends
  # with 77 (tests/support/test_main.cpp): ctest lists it as skipped.
  set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL} SKIP_RETURN_CODE 77
    ENVIRONMENT "TB_SOURCE_DIR=${CMAKE_SOURCE_DIR};TB_BINARY_DIR=${CMAKE_BINARY_DIR};TB_TESTDATA=${CMAKE_SOURCE_DIR}/../shared/testdata;LD_LIBRARY_PATH=${TB_MODULE_DIR}"
    TIMEOUT 600)
endfunction()
