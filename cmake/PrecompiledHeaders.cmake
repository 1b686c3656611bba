# Precompiled headers for the two heavy header sets, GoogleTest and
# wxWidgets, which took most of the compile time of every test and desktop
# source. ostrova_precompile_headers() (called once, after every folder has
# been added) gives each C++ target that uses one of them the precompiled
# header of its kind, so a folder's CMakeLists.txt needs nothing for it.
#
# The header is compiled once per kind by a donor target and reused
# (PRECOMPILE_HEADERS_REUSE_FROM). GCC takes a precompiled header only when
# it was made with the same settings that touch it: the toolkit's flags
# (-pthread, _FILE_OFFSET_BITS), -fPIE for programs against -fPIC for
# libraries, the sanitizers, the optimization. So the kind of a target is
# what it uses (GoogleTest, the toolkit or both) and whether it is a program,
# and each donor links what its users link and is compiled like them.
# OpenSSL's headers stay out: they are cheap, and some sources set
# OPENSSL_SUPPRESS_DEPRECATED before including them.

set(OSTROVA_PCH_GTEST <gtest/gtest.h>)
set(OSTROVA_PCH_WX <wx/wx.h>)
set(OSTROVA_PCH_STANDARD <string> <vector> <map> <memory> <functional> <chrono> <filesystem>)

# The targets that a target's compile usage comes from: what it links, and
# what those pass on. Link-only entries and other generator expressions
# carry no compile usage that matters here. pkg-config's imported targets
# belong to their folder and are not seen from here; their options are in
# the cache (<PREFIX>_CFLAGS_OTHER), listed as "?options:<option>", or
# "?unknown" when not even there.
function(_ostrova_usage_closure target out)
  set(seen "")
  get_target_property(pending ${target} LINK_LIBRARIES)
  if(NOT pending)
    set(pending "")
  endif()
  while(pending)
    list(POP_FRONT pending item)
    if(item MATCHES "^\\$<" OR item IN_LIST seen)
      continue()
    endif()
    if(item MATCHES "^PkgConfig::(.+)$" AND NOT TARGET ${item})
      set(prefix ${CMAKE_MATCH_1})
      if(DEFINED CACHE{${prefix}_CFLAGS_OTHER})
        foreach(option IN LISTS ${prefix}_CFLAGS_OTHER)
          list(APPEND seen "?options:${option}")
        endforeach()
      else()
        list(APPEND seen "?unknown")
      endif()
      continue()
    endif()
    # Not a target here: a library file, or a find module's imported target
    # of a folder (those carry include folders and libraries, no options).
    if(NOT TARGET ${item})
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND pending ${next})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Every target of a folder and of the folders below it.
function(_ostrova_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _ostrova_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The donor of one kind, made the first time a target of that kind is seen.
function(_ostrova_pch_donor kind uses_gtest uses_wx program out)
  set(donor ostrova_pch_${kind})
  if(NOT TARGET ${donor})
    set(source ${PROJECT_BINARY_DIR}/pch/${kind}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Carries the precompiled header of its kind.\n")
    add_library(${donor} OBJECT ${source})
    set(headers ${OSTROVA_PCH_STANDARD})
    if(uses_gtest)
      target_link_libraries(${donor} PRIVATE GTest::gtest)
      list(APPEND headers ${OSTROVA_PCH_GTEST})
    endif()
    if(uses_wx)
      target_link_libraries(${donor} PRIVATE ostrova_wx)
      list(APPEND headers ${OSTROVA_PCH_WX})
    endif()
    if(program)
      # Compiled as the programs' sources are (-fPIE, not -fPIC).
      set_target_properties(${donor} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${donor} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
    endif()
    target_precompile_headers(${donor} PRIVATE ${headers})
  endif()
  set(${out} ${donor} PARENT_SCOPE)
endfunction()

function(ostrova_precompile_headers)
  _ostrova_targets_below(${PROJECT_SOURCE_DIR} targets)
  get_property(common_options DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY COMPILE_OPTIONS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    # Only targets of C++ sources alone, with no precompiled header of their
    # own and no visibility or option of their own that the donor lacks.
    get_target_property(sources ${target} SOURCES)
    set(cxx_sources ${sources})
    list(FILTER cxx_sources INCLUDE REGEX "\\.cpp$")
    set(c_sources ${sources})
    list(FILTER c_sources INCLUDE REGEX "\\.c$")
    get_target_property(own_pch ${target} PRECOMPILE_HEADERS)
    get_target_property(own_reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT cxx_sources OR c_sources OR own_pch OR own_reuse OR visibility OR NOT "${options}" STREQUAL "${common_options}")
      continue()
    endif()
    _ostrova_usage_closure(${target} usage)
    set(uses_gtest OFF)
    set(uses_wx OFF)
    if("GTest::gtest" IN_LIST usage OR "GTest::GTest" IN_LIST usage)
      set(uses_gtest ON)
    endif()
    if("ostrova_wx" IN_LIST usage)
      set(uses_wx ON)
    endif()
    if(NOT uses_gtest AND NOT uses_wx)
      continue()
    endif()
    # Options that a linked library brings besides the kind's own (-pthread
    # from GLib, the toolkit's flags with wxBase alone) would make GCC refuse
    # the header: such a target compiles without it. Definitions of
    # non-system macros (cpp-httplib's) do not matter.
    set(foreign_options OFF)
    set(unseen ${usage})
    list(FILTER unseen INCLUDE REGEX "^\\?")
    list(FILTER unseen EXCLUDE REGEX "^\\?options:-D[A-Za-z]")
    if(unseen)
      set(foreign_options ON)
    endif()
    list(FILTER usage EXCLUDE REGEX "^\\?")
    foreach(item IN LISTS usage)
      if(item MATCHES "^(GTest::|ostrova_wx$)" OR (uses_wx AND item STREQUAL "ostrova_wx_net"))
        continue()
      endif()
      get_target_property(item_options ${item} INTERFACE_COMPILE_OPTIONS)
      if(item_options)
        list(FILTER item_options EXCLUDE REGEX "^-D[A-Za-z]")
        if(item_options)
          set(foreign_options ON)
        endif()
      endif()
    endforeach()
    if(foreign_options)
      continue()
    endif()
    set(kind "")
    if(uses_gtest)
      string(APPEND kind gtest_)
    endif()
    if(uses_wx)
      string(APPEND kind wx_)
    endif()
    set(program OFF)
    if(type STREQUAL "EXECUTABLE")
      set(program ON)
      string(APPEND kind program)
    else()
      string(APPEND kind library)
    endif()
    _ostrova_pch_donor(${kind} ${uses_gtest} ${uses_wx} ${program} donor)
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${donor})
  endforeach()
endfunction()
