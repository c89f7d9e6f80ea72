# A Windows build installs and packs what a Windows host links (a ZIP).
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/install_windows.cmake)
  return()
endif()

# Installation and Debian packages.
#
# Components: runtime (libtalvik.so.N), development (headers, the linker
# name, the C++ archive, the CMake package and talvik.pc), tool (the talvik
# program) and python (the package, when it is built). `cpack -G DEB` makes
# one Debian package of each.

install(TARGETS talvik EXPORT talvikTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
          NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(TARGETS talvik_cpp EXPORT talvikTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES include/talvik/talvik.h include/talvik/talvik.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/talvik COMPONENT development)

set(TALVIK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/talvik)
install(EXPORT talvikTargets NAMESPACE talvik::
  DESTINATION ${TALVIK_CMAKE_DIR} COMPONENT development)
include(CMakePackageConfigHelpers)
configure_package_config_file(cmake/talvikConfig.cmake.in
  ${PROJECT_BINARY_DIR}/talvikConfig.cmake
  INSTALL_DESTINATION ${TALVIK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/talvikConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/talvikConfig.cmake
              ${PROJECT_BINARY_DIR}/talvikConfigVersion.cmake
  DESTINATION ${TALVIK_CMAKE_DIR} COMPONENT development)

# talvik.pc finds the prefix from its own folder (${pcfiledir}), so the
# configure-time prefix is never written into it.
set(TALVIK_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
foreach(dir IN ITEMS TALVIK_PC_DIR CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the prefix for a relocatable "
                        "talvik.pc, not ${${dir}}")
  endif()
endforeach()
file(RELATIVE_PATH TALVIK_PC_TO_PREFIX /prefix/${TALVIK_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" TALVIK_PC_TO_PREFIX "${TALVIK_PC_TO_PREFIX}")
configure_file(cmake/talvik.pc.in ${PROJECT_BINARY_DIR}/talvik.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/talvik.pc
  DESTINATION ${TALVIK_PC_DIR} COMPONENT development)

# Debian packages. The library dependencies come from dpkg-shlibdeps; the
# development package needs the library of its own version.
set(CPACK_PACKAGE_NAME talvik)
set(CPACK_PACKAGE_VENDOR "Talvik")
set(CPACK_PACKAGE_CONTACT "Talvik developers <talvik@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Palm segmentation in grey images of one hand")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtalvik${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "Palm segmentation in grey images of one hand - shared library\n"
    "The C library of five functions behind talvik/talvik.h.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtalvik-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libtalvik${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "Palm segmentation in grey images of one hand - development files\n"
    "Headers, the C++ interface's static library, the CMake package\n"
    "(talvik::talvik, talvik::cpp) and the pkg-config file.")
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME talvik)
set(CPACK_COMPONENT_TOOL_DESCRIPTION
    "Palm segmentation in grey images of one hand - command-line tool\n"
    "The talvik program: segments image files and folders of them.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-talvik)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, python3-numpy")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION
    "Palm segmentation in grey images of one hand - Python package\n"
    "The talvik package on NumPy arrays, with batch segmentation on Dask.")
# The components that exist in this build; the tests' own targets install
# nothing.
set(CPACK_COMPONENTS_ALL runtime development)
if(TARGET talvik_tool)
  list(APPEND CPACK_COMPONENTS_ALL tool)
endif()
if(TARGET _talvik)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
include(CPack)
