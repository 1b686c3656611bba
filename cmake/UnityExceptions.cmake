# Unity builds (scripts/test.sh turns them on with CMAKE_UNITY_BUILD): a
# source that defines OPENSSL_SUPPRESS_DEPRECATED before OpenSSL's headers is
# compiled alone, since in a unit an earlier source has read those headers
# without the define, and every deprecated call would warn.
# ostrova_unity_exceptions() is called once, after every folder has been
# added; it uses _ostrova_targets_below from PrecompiledHeaders.cmake.
function(ostrova_unity_exceptions)
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  _ostrova_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.(c|cpp)$" OR source MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} OUTPUT_VARIABLE path)
      if(NOT EXISTS ${path})
        continue()
      endif()
      file(STRINGS ${path} defines REGEX "^#define OPENSSL_SUPPRESS_DEPRECATED")
      if(defines)
        set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()
