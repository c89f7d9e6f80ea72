# Fails when the library holds a fused multiply-add: every level must round
# each product and each sum on its own, as the reference kernels do, and the
# AVX-512 flags allow the compiler to use them.
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[ \t]v?f(n)?m(add|sub|addsub|subadd)[0-9][0-9][0-9][a-z]*[ \t]" found "${listing}")
list(LENGTH found count)
if(count GREATER 0)
  list(REMOVE_DUPLICATES found)
  message(FATAL_ERROR "${count} fused multiply-adds in ${LIBRARY}: ${found}")
endif()
