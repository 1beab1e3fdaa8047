# qln_add_max_external(<target> CLASS <class name> SOURCES ... [LIBS ...]): a Max external,
# "<class name>.so" in <build>/externals, linked against the stand-in and exporting only main.
set(QLN_EXTERNALS_DIR ${CMAKE_BINARY_DIR}/externals CACHE INTERNAL "")
set(_qln_external_exports ${CMAKE_CURRENT_LIST_DIR}/external_exports.map CACHE INTERNAL "")

function(qln_add_max_external target)
  cmake_parse_arguments(E "" "CLASS" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${E_SOURCES})
  target_link_libraries(${target} PRIVATE qlnmax ${E_LIBS})
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".so" OUTPUT_NAME "${E_CLASS}"
    LIBRARY_OUTPUT_DIRECTORY ${QLN_EXTERNALS_DIR}
    LINK_DEPENDS ${_qln_external_exports})
  # the version script keeps every symbol but main inside the external (and binds its own
  # references to its own definitions), whatever the sources or static libraries declare
  target_link_options(${target} PRIVATE "-Wl,--version-script=${_qln_external_exports}")
  if(NOT QLN_SANITIZE AND NOT QLN_TSAN)
    target_link_options(${target} PRIVATE "-Wl,--no-undefined")
  endif()
endfunction()
