# quorline_library(<name> [DEPS <targets>...])
# One static library per source folder: every .cpp in the folder (and its
# subfolders, except a subfolder with a CMakeLists.txt of its own, which is a
# library of its own) belongs to it. Link dependencies are PUBLIC so users inherit them.
# A folder without sources yet becomes an interface library, so that others
# can already name it.
function(quorline_library name)
  cmake_parse_arguments(QL "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  set(target ql_${name})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  # A program's entry is never part of a library.
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
  foreach(list_file ${own_lists})
    get_filename_component(sub "${list_file}" DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${sub}/")
    list(FILTER headers EXCLUDE REGEX "^${sub}/")
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources} ${headers})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/Quorline")
    target_link_libraries(${target} PUBLIC ${QL_DEPS})
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/Quorline")
    target_link_libraries(${target} INTERFACE ${QL_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY QUORLINE_LIBRARIES ${target})
endfunction()
