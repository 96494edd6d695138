# Build steps of the multi-level library (see dispatch.cmake), run with -P.
#
# MODE=copy: renames the symbols of one copy's objects (OBJECTS, separated by
#   |) into OUT, keeping each object's path below TARGET_DIR, and writes to
#   LIST the exported routines the copy defines. LEVEL 0, the baseline: each
#   object's definitions of exported routines take the prefix vexa_level0_
#   (its references to routines of other objects keep the public name, so a
#   library that takes single objects from the archive calls the public entry
#   points). Other levels: every defined global symbol takes vexa_level<N>_;
#   such a copy must define none of the exported data.
# MODE=slots: from the LIST files of levels 0, 3 and 4 in DIR, writes OUT: the
#   slot table, each level's routines and one jump per exported routine.

function(read_exports out_var)
  file(STRINGS ${EXPORTS} names)
  set(${out_var} ${names} PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "copy")
  string(REPLACE "|" ";" objects "${OBJECTS}")
  read_exports(exports)
  foreach(name IN LISTS exports)
    set(exported_${name} ON)
  endforeach()
  execute_process(COMMAND ${NM} -A -g --defined-only ${objects}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on the level-${LEVEL} objects")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(routines "")
  set(data "")
  set(all_map "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^(.+): *[0-9a-fA-F]* ([A-Za-z]) ([^ ]+)$")
      continue()
    endif()
    set(object ${CMAKE_MATCH_1})
    set(kind ${CMAKE_MATCH_2})
    set(name ${CMAKE_MATCH_3})
    if(exported_${name})
      if(kind MATCHES "^[TtWi]$")
        list(APPEND routines ${name})
        string(MD5 key ${object})
        string(APPEND map_${key} "${name} vexa_level${LEVEL}_${name}\n")
      else()
        list(APPEND data ${name})
      endif()
    endif()
    if(NOT LEVEL EQUAL 0 AND NOT seen_${name})
      # A name several objects define weakly (an inline function) is renamed
      # once, alike in each, and so are the references to it.
      set(seen_${name} ON)
      string(APPEND all_map "${name} vexa_level${LEVEL}_${name}\n")
    endif()
  endforeach()
  if(NOT LEVEL EQUAL 0)
    # A group of sections that the final link keeps once per name (an inline
    # function, a constructor's complete and base objects together) is known
    # by its signature, which may be a local symbol of its own: renamed too,
    # or the link would keep one copy's group for both.
    execute_process(COMMAND ${READELF} -g -W ${objects} OUTPUT_VARIABLE groups RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "readelf failed on the level-${LEVEL} objects")
    endif()
    string(REGEX MATCHALL "`.group' \\[[^]\n]+\\]" signatures "${groups}")
    foreach(signature IN LISTS signatures)
      string(REGEX REPLACE "^`.group' \\[(.+)\\]$" "\\1" name "${signature}")
      if(NOT seen_${name})
        set(seen_${name} ON)
        string(APPEND all_map "${name} vexa_level${LEVEL}_${name}\n")
      endif()
    endforeach()
  endif()
  if(NOT LEVEL EQUAL 0 AND data)
    message(FATAL_ERROR "the level-${LEVEL} copy defines exported data (${data}): "
                        "leave its definition out under VEXA_LEVEL_COPY")
  endif()
  if(NOT LEVEL EQUAL 0)
    file(WRITE ${OUT}.map "${all_map}")
  endif()
  foreach(object IN LISTS objects)
    string(REGEX REPLACE ".*/${TARGET_DIR}/" "" rel ${object})
    set(target ${OUT}/${rel})
    get_filename_component(target_dir ${target} DIRECTORY)
    file(MAKE_DIRECTORY ${target_dir})
    if(LEVEL EQUAL 0)
      string(MD5 key ${object})
      set(map_file ${target}.map)
      file(WRITE ${map_file} "${map_${key}}")
    else()
      set(map_file ${OUT}.map)
    endif()
    execute_process(COMMAND ${OBJCOPY} --redefine-syms=${map_file} ${object} ${target}
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "objcopy failed on ${object}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES routines)
  list(SORT routines)
  list(JOIN routines "\n" joined)
  file(WRITE ${LIST} "${joined}\n")
  return()
endif()

if(MODE STREQUAL "slots")
  read_exports(exports)
  foreach(level 0 3 4)
    file(STRINGS ${DIR}/level${level}.names names)
    foreach(name IN LISTS names)
      set(defined_${level}_${name} ON)
    endforeach()
  endforeach()
  # The exported routines, in the order of the export list; the rest of the
  # list is the exported data, which has no slot.
  set(slots "")
  foreach(name IN LISTS exports)
    if(defined_0_${name})
      list(APPEND slots ${name})
    endif()
  endforeach()
  list(LENGTH slots count)
  set(declarations "")
  set(baseline_row "")
  set(rows "")
  set(names "")
  set(jumps "")
  set(index 0)
  foreach(name IN LISTS slots)
    string(APPEND declarations "void vexa_level0_${name}();\n")
    string(APPEND baseline_row "    vexa_level0_${name},\n")
    string(APPEND names "    \"${name}\",\n")
    math(EXPR offset "8 * ${index}")
    string(APPEND jumps "    .globl ${name}\n    .type ${name}, @function\n    .p2align 4\n"
                        "${name}:\n    endbr64\n    jmp *vexa_kernel_slots+${offset}(%rip)\n"
                        "    .size ${name}, .-${name}\n")
    math(EXPR index "${index} + 1")
  endforeach()
  foreach(level 0 3 4)
    string(APPEND rows "    // level ${level}\n")
    foreach(name IN LISTS slots)
      # A routine that only the baseline copy holds (the level query itself)
      # is the baseline's in every row.
      if(defined_${level}_${name} AND NOT level EQUAL 0)
        string(APPEND declarations "void vexa_level${level}_${name}();\n")
        string(APPEND rows "    vexa_level${level}_${name},\n")
      else()
        string(APPEND rows "    vexa_level0_${name},\n")
      endif()
    endforeach()
  endforeach()
  set(content "// Written by the build: the kernel slots of the multi-level library.
#include <cstddef>

extern \"C\" {
${declarations}
void (*vexa_kernel_slots[])() = {
${baseline_row}};
}

namespace vexa::detail {
extern const std::size_t kernel_slot_count = ${count};
extern const char *const kernel_slot_names[] = {
${names}};
extern void (*const kernel_level_tables[])() = {
${rows}};
}  // namespace vexa::detail

// One jump per exported routine through its slot: all argument registers,
// the stack and the return address stay as the caller left them.
asm(R\"(
    .text
${jumps})\");
")
  file(WRITE ${OUT} "${content}")
  return()
endif()

message(FATAL_ERROR "unknown MODE ${MODE}")
