# The program's identity in generated headers under <build>/generated/base:
# build_version.h (version, HTTP agent, machine) written when CMake runs, and
# build_commit.h (the commit of HEAD) refreshed by every build through the
# target tb_build_commit; a library whose files include it depends on it.
set(TB_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
include_directories(${TB_GENERATED_DIR})

string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" _tb_arch)
if(_tb_arch STREQUAL "amd64" OR _tb_arch STREQUAL "x64")
  set(_tb_arch "x86_64")
elseif(_tb_arch STREQUAL "arm64")
  set(_tb_arch "aarch64")
endif()
set(TB_BUILD_ARCH ${_tb_arch})
configure_file(${CMAKE_SOURCE_DIR}/cmake/build_version.h.in ${TB_GENERATED_DIR}/base/build_version.h @ONLY)

add_custom_target(tb_build_commit
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUT=${TB_GENERATED_DIR}/base/build_commit.h
          -P ${CMAKE_SOURCE_DIR}/cmake/BuildCommit.cmake
  BYPRODUCTS ${TB_GENERATED_DIR}/base/build_commit.h
  VERBATIM)
