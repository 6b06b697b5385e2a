# One static library per module; every source file in the module's folder
# belongs to it, so adding a file needs no edit here. A module with no
# sources yet is a header-only (interface) target. EXCLUDE takes a regular
# expression of files that are built elsewhere.
function(vesk_module name dir)
  cmake_parse_arguments(ARG "" "EXCLUDE" "" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  if(ARG_EXCLUDE)
    list(FILTER _srcs EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/native)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    set(VESK_MODULE_SCOPE PUBLIC PARENT_SCOPE)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/native)
    set(VESK_MODULE_SCOPE INTERFACE PARENT_SCOPE)
  endif()
endfunction()
