# The include check (tools/include_check.cc) against small trees of its
# own: a clean one passes; a header-only include of a higher layer (from
# the layer's folder or a subfolder of it), an include of a sibling layer,
# of the tests' helpers and an include cycle each fail, naming what they
# found.
#
#   cmake -DTOOL=<include_check> -DWORK=<scratch dir> -P include_check_test.cmake

function(make_tree name)
  set(root ${WORK}/${name})
  file(REMOVE_RECURSE ${root})
  # low/core is a layer of its own under low, as platform/core is.
  file(WRITE ${root}/layers.txt
       "low/core\nlow low/core\nleft low\nright low\nhigh left right\n"
       "no-include tests\n")
  file(WRITE ${root}/low/core/c.h "#pragma once\n")
  file(WRITE ${root}/low/base.h "#pragma once\n#include <cstdint>\n")
  file(WRITE ${root}/low/base.cc "#include \"low/base.h\"\n")
  file(WRITE ${root}/left/l.h "#pragma once\n#include \"low/base.h\"\n")
  file(WRITE ${root}/right/r.h "#pragma once\n#include \"low/base.h\"\n")
  file(WRITE ${root}/high/h.h "#pragma once\n")
  file(WRITE ${root}/high/h.cc
       "#include \"high/h.h\"\n#include \"left/l.h\"\n#include \"right/r.h\"\n")
  file(WRITE ${root}/right/detail/d.h "#pragma once\n#include \"low/core/c.h\"\n")
  file(WRITE ${root}/tests/helper.h "#pragma once\n")
  # A test may include what it likes.
  file(WRITE ${root}/low/base_test.cc
       "#include \"high/h.h\"\n#include \"tests/helper.h\"\n")
  file(WRITE ${root}/low/detail/more_test.cc "#include \"high/h.h\"\n")
endfunction()

function(expect name want_rc want_text)
  execute_process(COMMAND ${TOOL} ${WORK}/${name} ${WORK}/${name}/layers.txt
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL want_rc)
    message(FATAL_ERROR "${name}: exit ${rc}, not ${want_rc}\n${out}${err}")
  endif()
  string(FIND "${out}${err}" "${want_text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: no \"${want_text}\" in\n${out}${err}")
  endif()
endfunction()

make_tree(clean)
expect(clean 0 "no upward include, no cycle")

make_tree(upward_header)
file(APPEND ${WORK}/upward_header/low/base.h "#include \"high/h.h\"\n")
expect(upward_header 1
       "low/base.h:3: include_check: low includes high/h.h, of layer high")

make_tree(relative_upward)
file(APPEND ${WORK}/relative_upward/left/l.h "#include \"../high/h.h\"\n")
expect(relative_upward 1 "left includes high/h.h")

make_tree(subfolder_upward)
file(WRITE ${WORK}/subfolder_upward/low/detail/up.h
     "#pragma once\n#include \"high/h.h\"\n")
expect(subfolder_upward 1
       "low/detail/up.h:2: include_check: low includes high/h.h, of layer high")

make_tree(nested_layer_upward)
file(APPEND ${WORK}/nested_layer_upward/low/core/c.h "#include \"low/base.h\"\n")
expect(nested_layer_upward 1
       "low/core/c.h:2: include_check: low/core includes low/base.h, of layer low,")

make_tree(sibling_subfolder)
file(APPEND ${WORK}/sibling_subfolder/left/l.h "#include \"right/detail/d.h\"\n")
expect(sibling_subfolder 1 "left includes right/detail/d.h, of layer right,")

make_tree(tests_helper)
file(APPEND ${WORK}/tests_helper/high/h.cc "#include \"tests/helper.h\"\n")
expect(tests_helper 1
       "high/h.cc:4: include_check: high includes tests/helper.h, of tests/, "
       "which no product file may include")

make_tree(relative_tests_helper)
file(APPEND ${WORK}/relative_tests_helper/right/detail/d.h
     "#include \"../../tests/helper.h\"\n")
expect(relative_tests_helper 1 "right includes tests/helper.h, of tests/")

make_tree(sibling)
file(APPEND ${WORK}/sibling/left/l.h "#include \"right/r.h\"\n")
expect(sibling 1 "left includes right/r.h, of layer right, which is not below")

make_tree(cycle)
file(WRITE ${WORK}/cycle/low/other.h "#pragma once\n#include \"low/base.h\"\n")
file(APPEND ${WORK}/cycle/low/base.cc "#include \"low/other.h\"\n")
expect(cycle 1 "include cycle: low/base -> low/other -> low/base")

make_tree(known_cycle)
file(WRITE ${WORK}/known_cycle/low/other.h
     "#pragma once\n#include \"low/base.h\"\n")
file(APPEND ${WORK}/known_cycle/low/base.cc "#include \"low/other.h\"\n")
file(APPEND ${WORK}/known_cycle/layers.txt "known-cycle low/base low/other\n")
expect(known_cycle 0 "known include cycle")

file(REMOVE_RECURSE ${WORK})
