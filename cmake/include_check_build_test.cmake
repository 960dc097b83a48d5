# The build of a copy of this tree fails at the include check, before any
# layer is compiled, on a header in a new subfolder that includes a higher
# layer, and on a product file that includes the tests' helpers.
#
#   cmake -DSOURCE=<tree> -DWORK=<scratch dir> -DGENERATOR=<generator>
#         -P include_check_build_test.cmake

set(tree ${WORK}/tree)
file(REMOVE_RECURSE ${WORK})
file(COPY ${SOURCE}/ DESTINATION ${tree}
     REGEX "/build(-[^/]*)?$" EXCLUDE
     REGEX "/\\.git$" EXCLUDE)
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${WORK}/build -G ${GENERATOR}
          -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the copy does not configure:\n${out}${err}")
endif()

# Builds the program with `file` holding `text`, the file gone after.
function(expect_failed_build file text want)
  file(WRITE ${tree}/${file} "${text}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${WORK}/build --target notepull
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(REMOVE ${tree}/${file})
  if(rc EQUAL 0)
    message(FATAL_ERROR "${file}: the build passed\n${out}${err}")
  endif()
  string(FIND "${out}${err}" "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${file}: no \"${want}\" in\n${out}${err}")
  endif()
  # Nothing of the product was compiled: the check came first.
  string(FIND "${out}${err}" "Building CXX object CMakeFiles/notepull_" compiled)
  if(NOT compiled EQUAL -1)
    message(FATAL_ERROR "${file}: layers compiled before the check\n${out}${err}")
  endif()
endfunction()

expect_failed_build(catalog/detail/up.h
  "#pragma once\n#include \"archive/extract.h\"\n"
  "catalog/detail/up.h:2: include_check: catalog includes archive/extract.h, of layer archive, which is not below it")
expect_failed_build(report/uses_tests.cc
  "#include \"tests/test_util.h\"\n"
  "report/uses_tests.cc:1: include_check: report includes tests/test_util.h, of tests/, which no product file may include")

file(REMOVE_RECURSE ${WORK})
