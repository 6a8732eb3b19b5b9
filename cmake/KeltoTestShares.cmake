# Run by CTest (not at configure time): lists the cases of one test program and registers the
# program as a few CTest tests, each running one share of its cases in one process through
# GoogleTest's sharding (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX; case i runs in share i mod n, so
# the cases of one suite, often alike in cost, spread over all shares). kelto_add_test writes
# the include file that calls this whenever the program is newer than the list written last.

# kelto_write_test_shares(PROGRAM <file> NAME <name> OUTPUT <file> CASES_PER_SHARE <n>
#                         TIMEOUT <s> DISCOVERY_TIMEOUT <s> [LABELS ...] [ENVIRONMENT ...])
function(kelto_write_test_shares)
  cmake_parse_arguments(ARG "" "PROGRAM;NAME;OUTPUT;CASES_PER_SHARE;TIMEOUT;DISCOVERY_TIMEOUT;WORKING_DIRECTORY"
                        "LABELS;ENVIRONMENT" ${ARGN})
  execute_process(COMMAND "${ARG_PROGRAM}" --gtest_list_tests
                  WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}"
                  TIMEOUT ${ARG_DISCOVERY_TIMEOUT}
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    # A program that cannot list its cases still gets a test, one that fails and says why.
    file(WRITE "${ARG_OUTPUT}"
         "add_test([==[${ARG_NAME}.list]==] [==[${ARG_PROGRAM}]==] --gtest_list_tests)\n")
    message(WARNING "${ARG_PROGRAM} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
    return()
  endif()

  # Suites start a line; their cases follow, indented by two spaces.
  string(REGEX MATCHALL "(^|\n)  [^ \n]" cases "${listing}")
  list(LENGTH cases count)
  if(count EQUAL 0)
    file(WRITE "${ARG_OUTPUT}" "")
    return()
  endif()
  math(EXPR shares "(${count} + ${ARG_CASES_PER_SHARE} - 1) / ${ARG_CASES_PER_SHARE}")

  # A bracket argument is one argument: its semicolons separate the items of the property.
  set(labels "")
  if(ARG_LABELS)
    set(labels " LABELS [==[${ARG_LABELS}]==]")
  endif()
  set(environment "")
  if(ARG_ENVIRONMENT)
    set(environment "${ARG_ENVIRONMENT};")
  endif()
  set(content "")
  foreach(index RANGE 1 ${shares})
    math(EXPR shard "${index} - 1")
    set(test "${ARG_NAME}.${index}/${shares}")
    string(APPEND content
           "add_test([==[${test}]==] [==[${ARG_PROGRAM}]==])\n"
           "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${ARG_WORKING_DIRECTORY}]==]"
           " TIMEOUT ${ARG_TIMEOUT}${labels}"
           " ENVIRONMENT [==[${environment}GTEST_TOTAL_SHARDS=${shares};GTEST_SHARD_INDEX=${shard}]==])\n")
  endforeach()
  file(WRITE "${ARG_OUTPUT}" "${content}")
endfunction()
