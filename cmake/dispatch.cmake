# One library that runs the vector kernels of the best instruction-set level
# the processor supports (see kernel/util/kernel_level.hpp).
#
# A portable build compiles the library's sources three times: for the x86-64
# baseline (the vexa_objects target itself), for x86-64-v3 and for x86-64-v4.
# In the v3 and v4 copies every defined symbol is renamed with the level's
# prefix, so the copies never meet: each internal call stays inside its copy
# and every inner loop is inlined as in a native build of that level. The
# exported data (hooks, constants) is defined by the baseline copy only. Each
# exported routine becomes a jump through a slot that the load-time choice
# fills; the baseline copy's own definitions of those routines take the
# baseline prefix.
#
# Builds for one target (VEXA_NATIVE, VEXA_ARCH_FLAGS or -march= in the
# flags) and link-time-optimised builds (whose objects hold no machine code to
# rename) keep the single copy. Sets VEXA_LIBRARY_OBJECTS to what the shared
# and the static library are made of.
option(VEXA_DISPATCH "Hold the vector kernels for x86-64, x86-64-v3 and x86-64-v4 in a portable build and choose at load" ON)

string(TOUPPER "${CMAKE_BUILD_TYPE}" vexa_build_type)
set(vexa_all_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${vexa_build_type}}")
set(VEXA_DISPATCHING OFF)
if(VEXA_DISPATCH AND NOT VEXA_NATIVE AND NOT VEXA_ARCH_FLAGS
   AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64"
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
   AND NOT vexa_all_flags MATCHES "-march=|-flto"
   AND NOT CMAKE_INTERPROCEDURAL_OPTIMIZATION
   AND CMAKE_NM AND CMAKE_OBJCOPY AND CMAKE_READELF)
  set(VEXA_DISPATCHING ON)
endif()

if(NOT VEXA_DISPATCHING)
  set(VEXA_LIBRARY_OBJECTS $<TARGET_OBJECTS:vexa_objects>)
  return()
endif()

set(vexa_dispatch_dir ${PROJECT_BINARY_DIR}/dispatch)
set(vexa_dispatch_script ${PROJECT_SOURCE_DIR}/cmake/dispatch_copies.cmake)
get_target_property(vexa_baseline_sources vexa_objects SOURCES)
# The level choice and the slots exist once, in the baseline copy.
set(vexa_level_file ${PROJECT_SOURCE_DIR}/kernel/util/kernel_level.cpp)
set_property(SOURCE ${vexa_level_file} APPEND PROPERTY COMPILE_DEFINITIONS VEXA_KERNEL_DISPATCH)
set(vexa_level_sources ${vexa_baseline_sources})
list(REMOVE_ITEM vexa_level_sources ${vexa_level_file})

# The object a copy's renamed source lands in, named as the build names
# objects: the source's path below the project, then .o.
function(vexa_dispatch_outputs sources level out_var)
  set(outputs "")
  foreach(src IN LISTS sources)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    list(APPEND outputs ${vexa_dispatch_dir}/level${level}/${rel}.o)
  endforeach()
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()

# The flags of each level copy. The x86-64-v4 copy is tuned for the first
# processors of that level rather than for every x86-64: with the generic
# tuning its 2-d adjoint at m = 7 ran 11-25% slower than -march=native (on
# an AVX-512 Zen), with this tuning as fast (bench/kernel_levels.py).
set(vexa_level_flags_3 -march=x86-64-v3)
set(vexa_level_flags_4 -march=x86-64-v4 -mtune=icelake-server)

set(VEXA_LIBRARY_OBJECTS "")
set(vexa_level_lists "")
foreach(level 0 3 4)
  if(level EQUAL 0)
    set(target vexa_objects)
    set(sources ${vexa_baseline_sources})
  else()
    set(target vexa_objects_v${level})
    set(sources ${vexa_level_sources})
    add_library(${target} OBJECT ${sources})
    # Everything the baseline copy is compiled with, then the level.
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:vexa_objects,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:vexa_objects,COMPILE_DEFINITIONS>
                                                 VEXA_LEVEL_COPY)
    target_compile_options(${target} PRIVATE ${vexa_level_flags_${level}})
    target_link_libraries(${target} PRIVATE PkgConfig::FFTW3)
  endif()
  vexa_dispatch_outputs("${sources}" ${level} outputs)
  set(list_file ${vexa_dispatch_dir}/level${level}.names)
  add_custom_command(
    OUTPUT ${outputs} ${list_file}
    COMMAND ${CMAKE_COMMAND} -DMODE=copy -DLEVEL=${level} -DNM=${CMAKE_NM}
            -DOBJCOPY=${CMAKE_OBJCOPY} -DREADELF=${CMAKE_READELF} -DEXPORTS=${PROJECT_BINARY_DIR}/vexa.exports
            -DTARGET_DIR=${target}.dir -DOUT=${vexa_dispatch_dir}/level${level}
            -DLIST=${list_file} "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:${target}>,|>"
            -P ${vexa_dispatch_script}
    DEPENDS ${target} $<TARGET_OBJECTS:${target}> ${vexa_dispatch_script}
            ${PROJECT_BINARY_DIR}/vexa.exports
    COMMENT "Renaming the symbols of the level-${level} kernels"
    VERBATIM)
  list(APPEND VEXA_LIBRARY_OBJECTS ${outputs})
  list(APPEND vexa_level_lists ${list_file})
endforeach()
set_source_files_properties(${VEXA_LIBRARY_OBJECTS} PROPERTIES GENERATED ON EXTERNAL_OBJECT ON)

set(vexa_slots_source ${vexa_dispatch_dir}/kernel_slots.cpp)
add_custom_command(
  OUTPUT ${vexa_slots_source}
  COMMAND ${CMAKE_COMMAND} -DMODE=slots -DEXPORTS=${PROJECT_BINARY_DIR}/vexa.exports
          -DDIR=${vexa_dispatch_dir} -DOUT=${vexa_slots_source} -P ${vexa_dispatch_script}
  DEPENDS ${vexa_level_lists} ${vexa_dispatch_script} ${PROJECT_BINARY_DIR}/vexa.exports
  COMMENT "Writing the kernel slots and the exported routines' jumps"
  VERBATIM)
add_library(vexa_dispatch_objects OBJECT ${vexa_slots_source})
target_link_libraries(vexa_dispatch_objects PRIVATE PkgConfig::FFTW3)
list(APPEND VEXA_LIBRARY_OBJECTS $<TARGET_OBJECTS:vexa_dispatch_objects>)
