# The include check (tools/include_check.cc) against small trees of its
# own: a clean one passes; a header-only include of a higher layer, an
# include of a sibling layer and an include cycle each fail, naming what
# they found.
#
#   cmake -DTOOL=<include_check> -DWORK=<scratch dir> -P include_check_test.cmake

function(make_tree name)
  set(root ${WORK}/${name})
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/layers.txt "low\nleft low\nright low\nhigh left right\n")
  file(WRITE ${root}/low/base.h "#pragma once\n#include <cstdint>\n")
  file(WRITE ${root}/low/base.cc "#include \"low/base.h\"\n")
  file(WRITE ${root}/left/l.h "#pragma once\n#include \"low/base.h\"\n")
  file(WRITE ${root}/right/r.h "#pragma once\n#include \"low/base.h\"\n")
  file(WRITE ${root}/high/h.h "#pragma once\n")
  file(WRITE ${root}/high/h.cc
       "#include \"high/h.h\"\n#include \"left/l.h\"\n#include \"right/r.h\"\n")
  # A test may include what it likes.
  file(WRITE ${root}/low/base_test.cc "#include \"high/h.h\"\n")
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
