# Installs notepull into bin/ of the install prefix (below DESTDIR), for
# `cmake --install`.  Inputs: NOTEPULL_BUILT, the built executable, and
# NOTEPULL_CONFIG_TOOL, the notepull-config built beside it.
#
# The settings live inside the executable, so a plain copy over an installed
# notepull would throw its configuration away.  The new file is made beside
# the installed one, the installed one's three settings are written into it
# (notepull-config --copy-settings: byte for byte, only when its block is
# laid out as this build's and it was ever configured), and it is renamed
# over the installed one: a run that starts meanwhile finds the old program
# or the new one, whole, never a missing or half-written file (install(TARGETS)
# removes the old file and writes the new one where it stood).  The file is
# otherwise the built one byte for byte, so its size stamp stays true: it is
# never stripped.

set(bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
set(dest "${bin}/notepull")
file(MAKE_DIRECTORY "${bin}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${dest}")

string(RANDOM LENGTH 10 suffix)
set(staged "${bin}/.notepull.install-${suffix}")
file(COPY_FILE "${NOTEPULL_BUILT}" "${staged}" RESULT copied)
if(NOT copied EQUAL 0)
  file(REMOVE "${staged}")
  message(FATAL_ERROR "cannot copy ${NOTEPULL_BUILT} to ${bin}: ${copied}")
endif()
file(CHMOD "${staged}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(EXISTS "${dest}" AND NOT IS_DIRECTORY "${dest}")
  execute_process(
    COMMAND "${NOTEPULL_CONFIG_TOOL}" --copy-settings "${dest}" "${staged}"
    RESULT_VARIABLE carried
    OUTPUT_VARIABLE said ERROR_VARIABLE said
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  if(carried EQUAL 0)
    message(STATUS "Kept the settings of the installed ${dest}")
  elseif(carried EQUAL 4)
    message(STATUS "The installed ${dest} was never configured: "
                   "no settings to keep")
  else()
    # The install goes on: the new notepull is as built, to be configured
    # anew.
    message(WARNING "The settings of the installed ${dest} are not kept: "
                    "${said}\nConfigure the new one with notepull-config or "
                    "notepull /SETUP.")
  endif()
  file(SHA256 "${dest}" installed_sum)
  file(SHA256 "${staged}" staged_sum)
  if(installed_sum STREQUAL staged_sum)
    file(REMOVE "${staged}")
    message(STATUS "Up-to-date: ${dest}")
    return()
  endif()
endif()

message(STATUS "Installing: ${dest}")
file(RENAME "${staged}" "${dest}" RESULT renamed)
if(NOT renamed EQUAL 0)
  file(REMOVE "${staged}")
  message(FATAL_ERROR "cannot put the new notepull in place of ${dest}: "
                      "${renamed}")
endif()
