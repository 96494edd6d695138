# Runs two builds of the triangulation list program and fails unless both
# print the same, non-empty output.
foreach(program FIRST SECOND)
  execute_process(COMMAND ${${program}} OUTPUT_VARIABLE out_${program} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${${program}} exited with ${rc}")
  endif()
endforeach()
string(LENGTH "${out_FIRST}" length)
if(length EQUAL 0)
  message(FATAL_ERROR "${FIRST} printed nothing")
endif()
if(NOT out_FIRST STREQUAL out_SECOND)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/triangulation_first.txt "${out_FIRST}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/triangulation_second.txt "${out_SECOND}")
  message(FATAL_ERROR "the two builds give different triangulations; see "
                      "${CMAKE_CURRENT_BINARY_DIR}/triangulation_first.txt and _second.txt")
endif()
message(STATUS "${length} bytes of lists agree")
