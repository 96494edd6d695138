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

function(vexa_write_version_script header map_file list_file)
  vexa_public_headers(${header} headers)
  set(lines "")
  foreach(file IN LISTS headers)
    file(STRINGS ${file} file_lines REGEX "VEXA_API")
    list(APPEND lines ${file_lines})
  endforeach()
  set(names "")
  foreach(line IN LISTS lines)
    # A ";" splits a line into list items: only the item with VEXA_API names
    # the routine (a comment after the declaration is another item).
    if(line MATCHES "^#" OR NOT line MATCHES "VEXA_API")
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
  set(map "{\n  global:\n")
  foreach(name IN LISTS names)
    string(APPEND map "    ${name};\n")
  endforeach()
  string(APPEND map "  local:\n    *;\n};\n")
  list(JOIN names "\n" joined)
  # Written only when the content changes: the library's link depends on the
  # script, and a fresh time stamp on every configure would relink it each time.
  vexa_write_if_changed(${map_file} "${map}")
  vexa_write_if_changed(${list_file} "${joined}\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${headers})
endfunction()
