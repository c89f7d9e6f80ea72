# The review page's template, built into a target as report_template.cpp:
# regenerated whenever report.html changes.
set(TALVIK_REPORT_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/report.html CACHE INTERNAL
    "The review page's template, shared by the tool and the Python package")
function(talvik_embed_report_template target)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/report_template.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${TALVIK_REPORT_TEMPLATE} -DOUTPUT=${output}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_template.cmake
    DEPENDS ${TALVIK_REPORT_TEMPLATE} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_template.cmake
    COMMENT "Embedding the review page's template" VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
