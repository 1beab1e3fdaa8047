# Compiler settings shared by every target, and the helpers that declare tests,
# so each subsystem's CMakeLists stays a list of its sources.

add_compile_options(-Wall -Wextra)
# The default build is the optimised one with debug information; -O3 vectorises the engine's
# per-bin loops that -O2 leaves scalar (about 6 % fewer instructions a render, the same results).
add_compile_options($<$<CONFIG:RelWithDebInfo>:-O3>)
# A multiply and an add stay two roundings wherever a target has fused multiply-adds: the
# vector kernels repeat their plain forms' roundings, and a build for a newer processor gives
# the same results. Kernels that fuse do it with their own intrinsics.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffp-contract=off)
endif()
if(QLN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QLN_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

find_package(Threads REQUIRED)

# qln_add_test(<name> SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest executable; its cases are registered with CTest one by one.
function(qln_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    PROPERTIES LABELS "${T_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# qln_add_library(<name> [RECURSE] LIBS ... [INCLUDES ...])
# A static library of every .cpp/.c file in the current directory (and below with RECURSE);
# an interface library while the directory holds headers only.
function(qln_add_library name)
  cmake_parse_arguments(L "RECURSE" "" "LIBS;INCLUDES" ${ARGN})
  if(L_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  if(NOT L_INCLUDES)
    set(L_INCLUDES ${QLN_COMPONENTS_DIR})
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${L_INCLUDES})
    target_link_libraries(${name} PUBLIC ${L_LIBS} Threads::Threads)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${L_INCLUDES})
    target_link_libraries(${name} INTERFACE ${L_LIBS} Threads::Threads)
  endif()
endfunction()

# qln_add_test_dir(<prefix> LIBS ... [LABELS ...]): one test executable per .cpp file of the
# current directory, named <prefix>_<file>, so a file being written cannot break its neighbours.
function(qln_add_test_dir prefix)
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(src ${srcs})
    get_filename_component(stem ${src} NAME_WE)
    qln_add_test(${prefix}_${stem} SOURCES ${src} LIBS ${T_LIBS} LABELS ${T_LABELS})
  endforeach()
endfunction()

# qln_add_all_subdirs(): add every directory below the current one that has a CMakeLists.txt,
# so that test, benchmark and fuzz directories join the build by existing.
function(qln_add_all_subdirs)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(l ${lists})
    get_filename_component(d ${l} DIRECTORY)
    add_subdirectory(${d})
  endforeach()
endfunction()
