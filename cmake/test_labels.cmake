# The ctest labels of the gtest cases, so that the quick ones run alone
# (ctest -L quick, scripts/test.sh --quick):
#
#   e2e    runs the built program as a process of its own: every case of a
#          *_e2e_test.cc file, and the cases elsewhere named below
#   slow   takes more than about a second (named below)
#   quick  the rest
#
# A case has e2e, slow, both, or quick alone.  The e2e files are told by
# their name and read for their suite names, so a new file or suite needs
# no edit here; a test source changed re-runs the configuration for that.

# Suites, or single cases, outside the *_e2e_test.cc files that run the
# program as a process.
set(NOTEPULL_E2E_ELSEWHERE
  RealProgramTest                                  # driver/faults_test.cc
  KilledBatchTest                                  # driver/faults_test.cc
  BadInputTest.DizThatIsNoRegularFileGivesTheDefaultEntry)

# The cases that take more than about a second (ctest -j4 on a 15-core
# machine).
set(NOTEPULL_SLOW_TESTS
  ManyArchivesTest.SigkillAtRandomMomentsLeavesOldOrNewEntries
  ManyArchivesTest.TwoBatchesStartedTogetherLeaveWhatOneLeaves
  ManyArchivesTest.SecondBatchOnATerminalSaysItWaits
  ManyArchivesTest.AnEditorSavingDuringTheBatchLosesNothing
  KilledBatchTest.SigkillAtRandomMomentsLeavesAWholeCatalog
  KilledBatchTest.SigtermAtRandomMomentsEndsAsCtrlBreakDoes
  ProgressEndToEnd.CtrlCEndsTheBatchWithTheFilesDoneSoFar
  RealUseTest.StartsNeverDisturbTheArchiversRunningElsewhere
  EntryWriterTest.KilledAtAnyMomentLeavesAWholeCatalog
  HangupTest.EveryWayOutLeavesNothingBehindOneArchiverAtATime
  HangupTest.EveryWayOutLeavesNothingBehindEightAtOnce
  CatalogChangesTest.EachGroupLeavesWhatPerFileWorkLeaves  # 1 to 11 s: syncs
  SearchTest.LookAgainSeesAChangeSinceFindNextFoundIt)     # sleeps 1.1 s

# The suite names of the gtest sources `files`, into `out`.
function(notepull_suites_of out)
  set(suites)
  foreach(file ${ARGN})
    file(STRINGS ${file} lines REGEX "^(TYPED_)?TEST(_F|_P)?\\(")
    foreach(line ${lines})
      if(line MATCHES "^[A-Z_]+\\( *([A-Za-z0-9_]+)")
        list(APPEND suites ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(${out} ${suites} PARENT_SCOPE)
endfunction()

# The gtest filter patterns of `names` (suites or Suite.Case): a suite's
# plain, parameterised (Prefix/Suite.Case/Param) and typed (Suite/0.Case)
# cases.
function(notepull_patterns_of out)
  set(patterns)
  foreach(name ${ARGN})
    if(name MATCHES "\\.")
      list(APPEND patterns ${name} "*/${name}/*")
    else()
      list(APPEND patterns "${name}.*" "*/${name}.*" "${name}/*")
    endif()
  endforeach()
  list(JOIN patterns ":" joined)
  set(${out} ${joined} PARENT_SCOPE)
endfunction()

# Discovers the cases of the gtest executable `target`, built from the
# test sources that follow, with their labels.
function(notepull_discover_tests target)
  set(e2e_files)
  set(other_files)
  foreach(file ${ARGN})
    if(file MATCHES "_e2e_test\\.cc$")
      list(APPEND e2e_files ${file})
    else()
      list(APPEND other_files ${file})
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGN})

  notepull_suites_of(e2e_suites ${e2e_files})
  notepull_suites_of(other_suites ${other_files})
  # A suite of an e2e file that is also defined elsewhere would take the
  # cases there along.
  foreach(suite ${e2e_suites})
    if(suite IN_LIST other_suites)
      message(FATAL_ERROR "test suite ${suite} is in an *_e2e_test.cc file "
                          "and in another: give one of them another name")
    endif()
  endforeach()
  set(e2e ${e2e_suites} ${NOTEPULL_E2E_ELSEWHERE})

  # The slow cases of e2e suites, and the others.
  set(slow_e2e)
  set(slow_other)
  foreach(name ${NOTEPULL_SLOW_TESTS})
    string(REGEX REPLACE "\\..*" "" suite ${name})
    if(suite IN_LIST e2e OR name IN_LIST e2e)
      list(APPEND slow_e2e ${name})
    else()
      list(APPEND slow_other ${name})
    endif()
  endforeach()

  notepull_patterns_of(e2e_filter ${e2e})
  notepull_patterns_of(slow_filter ${NOTEPULL_SLOW_TESTS})
  notepull_patterns_of(slow_e2e_filter ${slow_e2e})
  notepull_patterns_of(slow_other_filter ${slow_other})

  # Each case once: quick, e2e, slow e2e, slow other.
  set(kinds quick e2e slow_e2e slow)
  set(filter_quick "*-${e2e_filter}:${slow_filter}")
  set(filter_e2e "${e2e_filter}-${slow_filter}")
  set(filter_slow_e2e "${slow_e2e_filter}")
  set(filter_slow "${slow_other_filter}")
  set(labels_quick quick)
  set(labels_e2e e2e)
  set(labels_slow_e2e e2e slow)
  set(labels_slow slow)

  set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  set(script "# Written by cmake/test_labels.cmake.\n")
  foreach(kind ${kinds})
    if(NOT filter_${kind})
      continue()
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
      TEST_FILTER "${filter_${kind}}"
      TEST_LIST ${target}_${kind}_cases)
    # The labels go on after the discovered cases are read; a list is no
    # value gtest_discover_tests's PROPERTIES can pass.
    string(APPEND script
      "if(${target}_${kind}_cases)\n"
      "  set_tests_properties(\${${target}_${kind}_cases} PROPERTIES LABELS \"${labels_${kind}}\")\n"
      "endif()\n")
  endforeach()
  file(WRITE ${label_script} "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()
