# The review page: report.html, report.css and report.js (with review.js,
# the decisions, after it in the same block) put together into one page (assemble_page.cmake) in the build tree, which the tool builds in
# as report_template.cpp and the Python package ships; both regenerated
# whenever one of the three changes.
set(TALVIK_REPORT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/report.html
    ${CMAKE_CURRENT_LIST_DIR}/report.css ${CMAKE_CURRENT_LIST_DIR}/report.js
    ${CMAKE_CURRENT_LIST_DIR}/review.js)
set(TALVIK_REPORT_TEMPLATE ${PROJECT_BINARY_DIR}/tools/report.html CACHE INTERNAL
    "The review page's template, shared by the tool and the Python package")
add_custom_command(OUTPUT ${TALVIK_REPORT_TEMPLATE}
  COMMAND ${CMAKE_COMMAND} -DPAGE=${CMAKE_CURRENT_LIST_DIR}/report.html
          -DSTYLE=${CMAKE_CURRENT_LIST_DIR}/report.css
          -DSCRIPT=${CMAKE_CURRENT_LIST_DIR}/report.js -DMORE_SCRIPT=${CMAKE_CURRENT_LIST_DIR}/review.js
          -DOUTPUT=${TALVIK_REPORT_TEMPLATE}
          -P ${CMAKE_CURRENT_LIST_DIR}/assemble_page.cmake
  DEPENDS ${TALVIK_REPORT_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/assemble_page.cmake
  COMMENT "Putting the review page together" VERBATIM)
add_custom_target(talvik_report_page DEPENDS ${TALVIK_REPORT_TEMPLATE})

function(talvik_embed_report_template target)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/report_template.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${TALVIK_REPORT_TEMPLATE} -DOUTPUT=${output}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_template.cmake
    DEPENDS ${TALVIK_REPORT_TEMPLATE} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_template.cmake
    COMMENT "Embedding the review page's template" VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
