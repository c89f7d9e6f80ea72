# Fails when a Windows x64 binary holds an aligned move of a 32- or 64-byte
# vector to or from the stack: Windows keeps the stack 16-byte aligned only
# and GCC does not realign it for wider spills, so such a move faults
# whenever the frame lands off a 32-byte boundary.
#
# cmake -DBINARY=FILE -DOBJDUMP=objdump -P check_stack_moves.cmake
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${BINARY}
  OUTPUT_VARIABLE code RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT code MATCHES "ret")
  message(FATAL_ERROR "${OBJDUMP} -d failed on ${BINARY}")
endif()
string(REGEX MATCHALL
  "[^\n]*vmov(aps|apd|dqa|dqa32|dqa64)[ \t][^\n]*%[yz]mm[^\n]*\\(%r[sb]p\\)[^\n]*|[^\n]*vmov(aps|apd|dqa|dqa32|dqa64)[ \t][^\n]*\\(%r[sb]p\\)[^\n]*%[yz]mm[^\n]*"
  moves "${code}")
if(moves)
  list(LENGTH moves count)
  list(GET moves 0 first)
  message(FATAL_ERROR "${BINARY}: ${count} aligned wide vector moves on the stack, "
                      "the first:\n${first}")
endif()
