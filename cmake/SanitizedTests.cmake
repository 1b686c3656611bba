# The tests of hostile-input parsers, labelled "sanitize". scripts/test.sh
# builds only their programs in build-asan/, and ctest cannot list the tests
# of programs not yet built, so the program names are also written to a file
# at configure time.

# gtest_discover_tests(target ...) with the label "sanitize" added to the
# given PROPERTIES, and target kept for ostrova_write_sanitized_targets.
function(ostrova_sanitized_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
  gtest_discover_tests(${target} ${arg_UNPARSED_ARGUMENTS} PROPERTIES LABELS sanitize ${arg_PROPERTIES})
  set_property(GLOBAL APPEND PROPERTY OSTROVA_SANITIZED_TARGETS ${target})
endfunction()

# Writes the kept program names to path, one a line (called once, after
# every folder has been added).
function(ostrova_write_sanitized_targets path)
  get_property(targets GLOBAL PROPERTY OSTROVA_SANITIZED_TARGETS)
  list(REMOVE_DUPLICATES targets)
  list(JOIN targets "\n" lines)
  file(GENERATE OUTPUT ${path} CONTENT "${lines}\n")
endfunction()
