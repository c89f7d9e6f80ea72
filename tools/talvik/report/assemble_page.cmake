# Puts the review page together from its three files: the style and the
# script go inline into the page, and the page's content security policy
# names each by its SHA-256 (base64, as the policy writes it), so that the
# browser runs these two and nothing else:
#   cmake -DPAGE=report.html -DSTYLE=report.css -DSCRIPT=report.js
#         [-DMORE_SCRIPT=review.js] -DOUTPUT=assembled.html -P assemble_page.cmake
# MORE_SCRIPT follows SCRIPT in the same block, run after it.

# The base64 text of a digest given in hex digits.
function(hex_to_base64 hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" length)
  set(text "")
  set(at 0)
  while(at LESS length)
    math(EXPR left "${length} - ${at}")
    if(left GREATER_EQUAL 6)
      set(count 6)
    else()
      set(count ${left})
    endif()
    string(SUBSTRING "${hex}" ${at} ${count} group)
    # Short groups are padded with zero bits to three bytes, then the
    # characters they do not fill are '='.
    math(EXPR pad "6 - ${count}")
    string(REPEAT "0" ${pad} zeros)
    math(EXPR value "0x${group}${zeros}")
    foreach(shift 18 12 6 0)
      math(EXPR index "(${value} >> ${shift}) & 63")
      string(SUBSTRING "${alphabet}" ${index} 1 c)
      string(APPEND text "${c}")
    endforeach()
    if(count EQUAL 4)
      string(REGEX REPLACE ".$" "=" text "${text}")
    elseif(count EQUAL 2)
      string(REGEX REPLACE "..$" "==" text "${text}")
    endif()
    math(EXPR at "${at} + ${count}")
  endwhile()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(READ "${PAGE}" page)
file(READ "${STYLE}" style)
file(READ "${SCRIPT}" script)
if(DEFINED MORE_SCRIPT)
  file(READ "${MORE_SCRIPT}" more_script)
  string(APPEND script "${more_script}")
endif()
# An inline block ends at the first "</style" or "</script" in it.
string(TOLOWER "${style}" lower_style)
string(TOLOWER "${script}" lower_script)
if(lower_style MATCHES "</style" OR lower_script MATCHES "</script")
  message(FATAL_ERROR "the review page's style or script holds the text that ends its block")
endif()
foreach(placeholder @TALVIK_REPORT_STYLE@ @TALVIK_REPORT_SCRIPT@
        @TALVIK_REPORT_STYLE_HASH@ @TALVIK_REPORT_SCRIPT_HASH@ @TALVIK_REPORT_DATA@)
  string(FIND "${page}" "${placeholder}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE} lacks ${placeholder}")
  endif()
endforeach()

string(SHA256 style_hex "${style}")
string(SHA256 script_hex "${script}")
hex_to_base64("${style_hex}" style_hash)
hex_to_base64("${script_hex}" script_hash)
string(REPLACE "@TALVIK_REPORT_STYLE_HASH@" "sha256-${style_hash}" page "${page}")
string(REPLACE "@TALVIK_REPORT_SCRIPT_HASH@" "sha256-${script_hash}" page "${page}")
# The blocks last: their text is not searched for placeholders.
string(FIND "${page}" "@TALVIK_REPORT_STYLE@" at)
string(SUBSTRING "${page}" 0 ${at} head)
math(EXPR rest "${at} + 21")
string(SUBSTRING "${page}" ${rest} -1 tail)
set(page "${head}${style}${tail}")
string(FIND "${page}" "@TALVIK_REPORT_SCRIPT@" at)
string(SUBSTRING "${page}" 0 ${at} head)
math(EXPR rest "${at} + 22")
string(SUBSTRING "${page}" ${rest} -1 tail)
set(page "${head}${script}${tail}")

file(WRITE "${OUTPUT}.tmp" "${page}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
