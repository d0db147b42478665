# The hardening a Debian package gets from dpkg-buildflags: the stack
# protector, FORTIFY, format-string errors, a read-only relocation table bound
# at load (relro, now) and a position-independent program. The program parses
# feeds, HTTP answers and tags from the network.
#
# The caller's own flags (CFLAGS, CXXFLAGS, LDFLAGS or -DCMAKE_*_FLAGS) win:
# each measure they already choose for, either way, is left to them, so a
# package built with dpkg-buildflags gets exactly its own. -DTB_HARDEN=OFF
# leaves every one out. TB_HARDENED says whether all of them are on.
option(TB_HARDEN "Build with the stack protector, FORTIFY, relro and BIND_NOW" ON)
set(TB_HARDENED OFF)
if(TB_HARDEN)
  set(_tb_cc "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}")
  set(_tb_ld "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS} ${CMAKE_MODULE_LINKER_FLAGS} ${_tb_cc}")
  set(_tb_all ON)
  if(NOT _tb_cc MATCHES "-f(no-)?stack-protector")
    add_compile_options(-fstack-protector-strong)
  elseif(NOT _tb_cc MATCHES "-fstack-protector-(strong|all)")
    set(_tb_all OFF)
  endif()
  if(NOT _tb_cc MATCHES "format-security|-Wno-format")
    add_compile_options(-Wformat -Werror=format-security)
  endif()
  # FORTIFY works only with the optimiser (a -O0 build would warn in every
  # file), and a sanitizer (the tests' or the fuzzers') checks the same calls itself.
  if(_tb_cc MATCHES "_FORTIFY_SOURCE")
    if(NOT _tb_cc MATCHES "-D *_FORTIFY_SOURCE=[23]")
      set(_tb_all OFF)
    endif()
  elseif(TB_SANITIZE OR TB_FUZZ)
    set(_tb_all OFF)
  else()
    add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>")
    if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
      set(_tb_all OFF)
    endif()
  endif()
  if(NOT _tb_ld MATCHES "relro")
    add_link_options(LINKER:-z,relro)
  elseif(_tb_ld MATCHES "norelro")
    set(_tb_all OFF)
  endif()
  if(NOT _tb_ld MATCHES "-z[ ,]*(now|lazy)")
    add_link_options(LINKER:-z,now)
  elseif(_tb_ld MATCHES "-z[ ,]*lazy")
    set(_tb_all OFF)
  endif()
  # CMAKE_POSITION_INDEPENDENT_CODE makes the objects position-independent;
  # this makes the program's link a PIE one as well.
  if(NOT _tb_ld MATCHES "-no-pie")
    include(CheckPIESupported)
    check_pie_supported()
  else()
    set(_tb_all OFF)
  endif()
  set(TB_HARDENED ${_tb_all})
endif()
