# The shared object exports exactly the names that the public header declares
# with VEXA_API: the linker version script is generated from the header, and a
# test compares the dynamic symbol table with the same list.

# The header itself and, in the order it includes them, the family headers it
# includes by a path below its own directory ("vexa/core.h"): the umbrella's
# include lines are the one list of the public headers.
function(vexa_public_headers header out_var)
  get_filename_component(dir ${header} DIRECTORY)
  file(STRINGS ${header} includes REGEX "^#include \"vexa/[A-Za-z0-9_]+\\.h\"")
  set(headers ${header})
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" name "${line}")
    if(NOT EXISTS ${dir}/${name})
      message(FATAL_ERROR "${header} includes ${name}, which does not exist")
    endif()
    list(APPEND headers ${dir}/${name})
  endforeach()
  set(${out_var} ${headers} PARENT_SCOPE)
endfunction()

function(vexa_write_if_changed path content)
  file(WRITE ${path}.new "${content}")
  file(COPY_FILE ${path}.new ${path} ONLY_IF_DIFFERENT)
  file(REMOVE ${path}.new)
endfunction()

# The names that the lines of `files` declare with `marker`.
function(vexa_declared_names marker out_var)
  set(lines "")
  foreach(file IN LISTS ARGN)
    file(STRINGS ${file} file_lines REGEX "${marker}")
    list(APPEND lines ${file_lines})
  endforeach()
  set(names "")
  foreach(line IN LISTS lines)
    # A ";" splits a line into list items: only the item with the marker
    # names the routine (a comment after the declaration is another item).
    if(line MATCHES "^#" OR NOT line MATCHES "${marker}")
      continue()
    endif()
    if(line MATCHES "\\(\\*([A-Za-z_][A-Za-z0-9_]*)\\)")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(line MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ ]*\\(")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(line MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ ]*;")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  set(${out_var} ${names} PARENT_SCOPE)
endfunction()

# With INTERNAL <header>: the routines that header declares with
# VEXA_INTERNAL (entry points for the companion libraries, not part of the
# public interface) are exported too, in a version node of their own,
# VEXA_INTERNAL, and the public names in VEXA_PUBLIC; list_file holds all of
# them (every exported routine), list_file.internal the internal ones.
function(vexa_write_version_script header map_file list_file)
  cmake_parse_arguments(ARG "" "INTERNAL" "" ${ARGN})
  vexa_public_headers(${header} headers)
  vexa_declared_names("VEXA_API" names ${headers})
  set(internal "")
  if(ARG_INTERNAL)
    vexa_declared_names("VEXA_INTERNAL" internal ${ARG_INTERNAL})
    list(APPEND headers ${ARG_INTERNAL})
  endif()
  set(map "")
  if(internal)
    string(APPEND map "VEXA_PUBLIC ")
  endif()
  string(APPEND map "{\n  global:\n")
  foreach(name IN LISTS names)
    string(APPEND map "    ${name};\n")
  endforeach()
  string(APPEND map "  local:\n    *;\n};\n")
  if(internal)
    string(APPEND map "VEXA_INTERNAL {\n  global:\n")
    foreach(name IN LISTS internal)
      string(APPEND map "    ${name};\n")
    endforeach()
    string(APPEND map "};\n")
  endif()
  set(all ${names} ${internal})
  list(SORT all)
  list(JOIN all "\n" joined)
  list(JOIN internal "\n" joined_internal)
  # Written only when the content changes: the library's link depends on the
  # script, and a fresh time stamp on every configure would relink it each time.
  vexa_write_if_changed(${map_file} "${map}")
  vexa_write_if_changed(${list_file} "${joined}\n")
  vexa_write_if_changed(${list_file}.internal "${joined_internal}\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${headers})
endfunction()
