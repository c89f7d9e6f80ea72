# Installation and the ZIP package for a Windows host: talvik.dll, its
# import libraries (libtalvik.dll.a for MinGW-w64, talvik.lib for the
# Microsoft linker), the module definition file, talvik.h and the C example
# with its build lines. `cpack` in the build folder writes
# packages/talvik-VERSION-win64.zip.

install(TARGETS talvik
  RUNTIME DESTINATION bin
  ARCHIVE DESTINATION lib)
install(FILES src/api/talvik.def DESTINATION lib)
install(FILES include/talvik/talvik.h DESTINATION include/talvik)
install(FILES examples/segment_palm.c examples/read_pgm.h DESTINATION example)
install(FILES packaging/windows/README.txt DESTINATION .)

# The Microsoft linker's import library, in the short import format its own
# tools write, from the module definition file.
find_program(TALVIK_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15
             llvm-dlltool-14)
if(TALVIK_LLVM_DLLTOOL)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/talvik.lib
    COMMAND ${TALVIK_LLVM_DLLTOOL} -m i386:x86-64 -D talvik.dll
            -d ${PROJECT_SOURCE_DIR}/src/api/talvik.def -l ${PROJECT_BINARY_DIR}/talvik.lib
    DEPENDS ${PROJECT_SOURCE_DIR}/src/api/talvik.def
    COMMENT "Import library talvik.lib for the Microsoft linker")
  add_custom_target(talvik_msvc_import_library ALL DEPENDS ${PROJECT_BINARY_DIR}/talvik.lib)
  install(FILES ${PROJECT_BINARY_DIR}/talvik.lib DESTINATION lib)
else()
  message(STATUS "talvik.lib left out: llvm-dlltool not found (Debian: llvm); "
                 "libtalvik.dll.a serves MinGW-w64")
endif()

set(CPACK_PACKAGE_NAME talvik)
set(CPACK_PACKAGE_VENDOR "Talvik")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Palm segmentation in grey images of one hand")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
