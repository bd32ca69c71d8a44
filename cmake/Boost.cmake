# Boost.Math, header-only, for the peak laws: the target morvel_boost gives its headers.
#
# A native build finds them where the compiler looks anyway (Debian: libboost-math-dev). A
# cross build for Windows must not search the build machine's /usr/include, which would bring
# in its C library's headers: it gets a folder of its own in the build tree that holds only
# `boost`, a link to the headers found (BOOST_ROOT, or the build machine's Boost).
set(BOOST_ROOT "" CACHE PATH "Folder that holds boost/math (default: found)")
find_path(MORVEL_BOOST_INCLUDE boost/math/special_functions/owens_t.hpp
  HINTS ${BOOST_ROOT} ${BOOST_ROOT}/include
  PATHS /usr/include /usr/local/include
  NO_CMAKE_FIND_ROOT_PATH)
mark_as_advanced(MORVEL_BOOST_INCLUDE)
if(NOT MORVEL_BOOST_INCLUDE)
  message(FATAL_ERROR "peak_law needs Boost.Math's headers (Debian: apt-get install "
    "libboost-math-dev), or BOOST_ROOT set to the folder that holds boost/")
endif()

add_library(morvel_boost INTERFACE)
if(CMAKE_CROSSCOMPILING)
  set(boost_only ${PROJECT_BINARY_DIR}/boost-include)
  file(MAKE_DIRECTORY ${boost_only})
  file(CREATE_LINK ${MORVEL_BOOST_INCLUDE}/boost ${boost_only}/boost SYMBOLIC)
  target_include_directories(morvel_boost SYSTEM INTERFACE ${boost_only})
elseif(NOT MORVEL_BOOST_INCLUDE IN_LIST CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
  target_include_directories(morvel_boost SYSTEM INTERFACE ${MORVEL_BOOST_INCLUDE})
endif()
