# The module table of the abort report (platform/core/runtime.cc): a run-time
# error names the source file it was raised in by its number in this
# table, counted from 1.  The table is written from the product's source
# list at configure time (the sources are globbed, so a new file reruns
# this).  Numbers already given out stay: the files below keep theirs, and
# every other product source follows them in layer and name order.  A file
# that moves keeps its place in the list under its new path, and a new
# file, which takes the next number, goes on the end of the list once it
# has one, so that a file added to a lower layer later shifts no number.
# A listed file that no longer exists stops the configuration, so the list
# cannot drift from the tree.
#
#   notepull_module_table(OUT SOURCE_ROOT LAYER...)

set(NOTEPULL_NUMBERED_MODULES
  driver/notepull.cc
  report/error_log.cc
  driver/file_spec.cc
  driver/run_program.cc
  catalog/catalog.cc
  catalog/entry_writer.cc
  archive/extract.cc
  archive/window_exec.cc
  config/config.cc
  setup/setup_form.cc
  config/exe_size.cc
  screen/screen.cc
  screen/field_editor.cc
  screen/font.cc
  screen/screen_png.cc
  platform/core/runtime.cc
  platform/fs/link_rules.cc
  platform/fs/attributes.cc
  platform/fs/drives.cc
  platform/fs/paths.cc
  platform/fs/search.cc
  platform/core/dos.cc
  platform/proc/exec.cc
  platform/fs/replace_copy.cc
  platform/fs/dir_lock.cc
  platform/fs/workdir.cc
  platform/tty/bios.cc
  platform/tty/console.cc
  platform/tty/keyboard.cc
  platform/tty/terminal.cc
  platform/tty/terminal_writer.cc
  platform/session.cc
  platform/tty/cp437.cc
  platform/fs/dos_attrib.cc
  platform/fs/file_ops.cc
  platform/tty/glyphs.cc
  platform/tty/key_decoder.cc
  platform/proc/scratch_dir.cc
  platform/tty/signals.cc
  report/error_text.cc
  catalog/catalog_changes.cc
  catalog/line_scan.cc
  archive/member_index.cc
  driver/progress.cc
  driver/report_on_exit.cc
  platform/fs/drive_table.cc
  platform/fs/stored_attrib.cc
  platform/tty/ctrl_break.cc
  platform/proc/background.cc
  platform/core/sys.cc
  platform/core/session_state.cc
  catalog/append_note.cc
  catalog/append_rule.cc
  catalog/catalog_append.cc
  catalog/catalog_result.cc
  catalog/catalog_rewrite.cc
  catalog/change_plan.cc
  report/fatal.cc
  platform/fs/byte_file.cc
  platform/fs/text_file.cc
)

function(notepull_module_table out root)
  set(modules ${NOTEPULL_NUMBERED_MODULES})
  foreach(m ${modules})
    if(NOT EXISTS ${root}/${m})
      message(FATAL_ERROR "cmake/module_table.cmake lists ${m}, which does not exist")
    endif()
  endforeach()
  foreach(layer ${ARGN})
    file(GLOB sources RELATIVE ${root} ${root}/${layer}/*.cc)
    list(SORT sources)
    foreach(f ${sources})
      if(NOT f MATCHES "_test\\.cc$" AND NOT f STREQUAL "driver/main.cc")
        list(FIND modules ${f} at)
        if(at EQUAL -1)
          list(APPEND modules ${f})
        endif()
      endif()
    endforeach()
  endforeach()
  set(text "// Written by cmake/module_table.cmake from the source list.\n")
  foreach(m ${modules})
    string(APPEND text "\"${m}\",\n")
  endforeach()
  file(CONFIGURE OUTPUT ${out} CONTENT "${text}" @ONLY)
endfunction()
