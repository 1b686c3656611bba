# ostrova_add_window_test(target [LABELS label...] <gtest_discover_tests arguments>)
#
# Registers the tests of a program that shows windows, in-process or through
# a real program: label "gui" (and "sanitize", so that scripts/test.sh runs
# them again in the sanitized build), a time-out of 300 s so that a modal
# loop nobody answers fails the test instead of hanging the run, and no leak
# report (GTK keeps its memory to the end of the process). The programs start
# their own Xvfb (tests/support/gui), so no display is needed here.
#
# gtest_discover_tests flattens list-valued PROPERTIES, so the two labels are
# set by a script that ctest reads after the discovered tests.
function(ostrova_add_window_test target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LABELS")
  get_property(count GLOBAL PROPERTY OSTROVA_WINDOW_TEST_COUNT)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(GLOBAL PROPERTY OSTROVA_WINDOW_TEST_COUNT ${count})
  set(list_var "ostrova_window_tests_${count}")
  gtest_discover_tests(${target} ${arg_UNPARSED_ARGUMENTS} TEST_LIST ${list_var})

  set(labels gui sanitize ${arg_LABELS})
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_window_tests_${count}.cmake")
  file(WRITE ${script}
    "if(${list_var})\n"
    "  set_tests_properties(\${${list_var}} PROPERTIES LABELS \"${labels}\" TIMEOUT 300\n"
    "    ENVIRONMENT_MODIFICATION \"ASAN_OPTIONS=set:detect_leaks=0\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  set_property(GLOBAL APPEND PROPERTY OSTROVA_SANITIZED_TARGETS ${target})
endfunction()
