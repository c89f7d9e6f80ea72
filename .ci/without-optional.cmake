# Read as the toolchain file of a build that must not see the optional
# packages even where they are installed: the Quick start's commands are run
# with it, as on a machine that has only the required ones.
set(CMAKE_DISABLE_FIND_PACKAGE_TIFF ON CACHE BOOL "")
set(CMAKE_DISABLE_FIND_PACKAGE_OpenJPEG ON CACHE BOOL "")
set(CMAKE_DISABLE_FIND_PACKAGE_pybind11 ON CACHE BOOL "")
set(CMAKE_DISABLE_FIND_PACKAGE_OpenCV ON CACHE BOOL "")
set(CMAKE_DISABLE_FIND_PACKAGE_benchmark ON CACHE BOOL "")
set(TALVIK_WITH_LIBDEFLATE OFF CACHE BOOL "")
