# The libvips the native layer is built on, as the target vesk_vips: the
# bundled one (mozjpeg inside; scripts/setup fetches it into third_party/)
# copied beside the executables, or Debian's with VESK_SYSTEM_LIBVIPS.
# Only the native layer and test or benchmark code that makes fixtures with
# libvips link it; the programs load the native layer at run time.
if(VESK_SYSTEM_LIBVIPS)
  pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)
  add_library(vesk_vips INTERFACE)
  target_link_libraries(vesk_vips INTERFACE PkgConfig::VIPS)
  set(VESK_VIPS_FILES "")
  return()
endif()

set(_root ${CMAKE_SOURCE_DIR}/third_party/libvips/node_modules/@img)
set(_lib ${_root}/sharp-libvips-linux-x64/lib/libvips-cpp.so.8.18.7)
set(_inc ${_root}/sharp-libvips-dev/include)
if(NOT EXISTS ${_lib} OR NOT EXISTS ${_inc}/vips/vips.h)
  message(FATAL_ERROR "The bundled libvips is missing: run scripts/setup, "
                      "or configure with -DVESK_SYSTEM_LIBVIPS=ON for Debian's.")
endif()
# Copied at configure time so the imported location exists before anything
# links it; tests and the native layer then load the same file.
file(COPY ${_lib} DESTINATION ${VESK_RUNTIME_DIR})
get_filename_component(_name ${_lib} NAME)
add_library(vesk_vips SHARED IMPORTED GLOBAL)
set_target_properties(vesk_vips PROPERTIES
  IMPORTED_LOCATION ${VESK_RUNTIME_DIR}/${_name}
  IMPORTED_SONAME ${_name}
  INTERFACE_INCLUDE_DIRECTORIES
    "${_inc};${_inc}/glib-2.0;${_root}/sharp-libvips-linux-x64/lib/glib-2.0/include")
set(VESK_VIPS_FILES ${VESK_RUNTIME_DIR}/${_name})
