# Run after a test program links (cmake -P): asks it for its tests and writes the
# CTest file that registers them, one entry per suite (EACH_TEST: per test), named
# "program:Suite" ("program:Suite.Test"): suites of one name live in several programs.
#   TEST_EXECUTABLE  the program
#   CTEST_FILE       the file written
#   RESULTS          the folder where each entry's GoogleTest XML goes, one folder per
#                    program
#   WORKING_DIR      the entries' working folder
#   TIMEOUT          seconds an entry may take
#   EACH_TEST        ON for one entry per test
#
# Decided: a suite runs in one process, because a sanitized test program takes about
# 0.3 s to start and end and a suite's set-up (maps built once for its tests) ran
# again for every test: most unit tests took longer that way than their own work.
# The end-to-end programs' tests, which run a minute or more each, keep one entry per
# test so that they spread over the cores. No entry has a skip pattern: CTest's would
# count an entry whose other tests failed as skipped; scripts/test reads the skips
# from the XML instead.
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${status}):\n${listing}${errors}")
endif()

# Bracket arguments that no name can close.
function(quoted text out)
  set(${out} "[==[${text}]==]" PARENT_SCOPE)
endfunction()

get_filename_component(program "${TEST_EXECUTABLE}" NAME)
# The end-to-end tests start first, so that none is left to run alone at the end of a
# run that has no costs measured yet (a fresh build folder).
if(EACH_TEST)
  set(cost 100)
else()
  set(cost 0)
endif()
set(entries "")
function(add_entry name filter)
  string(REPLACE "/" "_" file "${name}")
  quoted("${program}:${name}" qname)
  quoted("${TEST_EXECUTABLE}" qexe)
  quoted("--gtest_filter=${filter}" qfilter)
  quoted("--gtest_output=xml:${RESULTS}/${program}/${file}.xml" qxml)
  quoted("${WORKING_DIR}" qdir)
  string(APPEND entries "add_test(${qname} ${qexe} ${qfilter} ${qxml})\n"
         "set_tests_properties(${qname} PROPERTIES WORKING_DIRECTORY ${qdir} TIMEOUT ${TIMEOUT}"
         " COST ${cost})\n")
  set(entries "${entries}" PARENT_SCOPE)
endfunction()

# The listing: "Suite." (a parameterised one with "  # TypeParam = ..."), then its
# tests indented by two spaces ("  Test" and perhaps "  # GetParam() = ...").
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(suite_has_tests OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^  ([^ #]+)")
    set(test "${CMAKE_MATCH_1}")
    if(EACH_TEST)
      add_entry("${suite}.${test}" "${suite}.${test}")
    elseif(NOT suite_has_tests)
      add_entry("${suite}" "${suite}.*")
    endif()
    set(suite_has_tests ON)
  elseif(line MATCHES "^([^ #]+)\\.")
    set(suite "${CMAKE_MATCH_1}")
    set(suite_has_tests OFF)
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${entries}")
