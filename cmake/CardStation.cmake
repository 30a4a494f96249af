# Build rules shared by every target of the station device layer.

# Warnings for our own code; applied per target so third-party sources keep theirs.
add_library(cs_warnings INTERFACE)
target_compile_options(cs_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
  -Wno-sign-conversion -Werror=return-type)

add_library(cs_runtime INTERFACE)
if(WIN32)
  # Every DLL and program is self-contained: only Windows system DLLs in its import table.
  target_link_options(cs_runtime INTERFACE -static -static-libgcc -static-libstdc++)
  target_compile_definitions(cs_runtime INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE
    _WIN32_WINNT=0x0601)
endif()
if(CARDSTATION_SANITIZE)
  target_compile_options(cs_runtime INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(cs_runtime INTERFACE -fsanitize=address,undefined)
endif()

# cs_add_export_library(<Name> EXPORTS <file> SOURCES ... [LIBS ...] [ALLOWED_IMPORTS ...])
# ALLOWED_IMPORTS names the station DLLs that this DLL may import besides Windows' own.
# Builds <Name>.dll on Windows and lib<Name>.so on Linux. The export list file names the
# exported functions, one per line as Name@ArgumentBytes; it becomes a .def file (plain
# undecorated __stdcall names, each bound to its decorated symbol so that a wrong
# argument list fails the link) and a linker version script, so both platforms export
# exactly those names.
function(cs_add_export_library name)
  cmake_parse_arguments(ARG "" "EXPORTS" "SOURCES;LIBS;ALLOWED_IMPORTS" ${ARGN})
  file(STRINGS ${ARG_EXPORTS} export_lines)
  set(exports "")
  set(def_lines "")
  foreach(line IN LISTS export_lines)
    string(STRIP "${line}" line)
    if(line AND NOT line MATCHES "^#")
      if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)@([0-9]+)$")
        message(FATAL_ERROR "${ARG_EXPORTS}: '${line}' is not Name@ArgumentBytes")
      endif()
      list(APPEND exports ${CMAKE_MATCH_1})
      # The plain name, bound to the decorated symbol: a definition whose arguments do
      # not add up to N bytes leaves Name@N undefined and the link fails.
      list(APPEND def_lines "${CMAKE_MATCH_1} = ${line}")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_EXPORTS})

  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE cs_warnings cs_runtime ${ARG_LIBS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include)
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${name} PREFIX "")
  if(WIN32)
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${name}.def)
    list(JOIN def_lines "\n  " body)
    file(WRITE ${def} "LIBRARY ${name}.dll\nEXPORTS\n  ${body}\n")
    target_sources(${name} PRIVATE ${def})
  else()
    set_target_properties(${name} PROPERTIES PREFIX "lib")
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
    list(JOIN exports ";\n    " body)
    file(WRITE ${map} "{\n  global:\n    ${body};\n  local: *;\n};\n")
    target_link_options(${name} PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
  set_property(TARGET ${name} PROPERTY CS_EXPORT_LIST ${ARG_EXPORTS})
  # The export check: exactly these names, undecorated; on Windows no import but the
  # system's DLLs and the allowed ones.
  if(WIN32)
    list(JOIN ARG_ALLOWED_IMPORTS "," allowed)
    add_test(NAME ${name}.exports
      COMMAND ${CMAKE_COMMAND} -DDLL=$<TARGET_FILE:${name}> -DEXPORTS=${ARG_EXPORTS}
        -DOBJDUMP=i686-w64-mingw32-objdump "-DALLOWED_IMPORTS=${allowed}"
        -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
  else()
    add_test(NAME ${name}.exports
      COMMAND ${CMAKE_COMMAND} -DDLL=$<TARGET_FILE:${name}> -DEXPORTS=${ARG_EXPORTS}
        -DNM=nm -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
  endif()
  set_tests_properties(${name}.exports PROPERTIES CROSSCOMPILING_EMULATOR "")
endfunction()

# cs_add_gtest(<name> SOURCES ... LIBS ...): a GoogleTest program, run on both platforms
# (the Windows build runs it under Wine through the cross-compiling emulator).
function(cs_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE cs_warnings cs_runtime GTest::gtest_main GTest::gmock ${ARG_LIBS})
  set(props ENVIRONMENT "WINEDEBUG=-all")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES ${props})
endfunction()

# cs_stdcall_import(<target> <Name>): on Windows, an import library for <Name>.dll made from
# its export list, so that callers compiled against its header (__stdcall, decorated as
# F@N) bind to its plain export names; elsewhere <target> is <Name> itself.
function(cs_stdcall_import target name)
  if(NOT WIN32)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${name})
    return()
  endif()
  get_target_property(export_list ${name} CS_EXPORT_LIST)
  file(STRINGS ${export_list} export_lines)
  set(def_lines "")
  foreach(line IN LISTS export_lines)
    string(STRIP "${line}" line)
    if(line AND NOT line MATCHES "^#")
      list(APPEND def_lines "${line}")
    endif()
  endforeach()
  list(JOIN def_lines "\n  " body)
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
  set(implib ${CMAKE_CURRENT_BINARY_DIR}/lib${target}.a)
  file(WRITE ${def} "LIBRARY ${name}.dll\nEXPORTS\n  ${body}\n")
  add_custom_command(OUTPUT ${implib}
    COMMAND ${CMAKE_DLLTOOL} --kill-at -d ${def} -l ${implib}
    DEPENDS ${def} ${export_list} VERBATIM)
  add_custom_target(${target}_implib DEPENDS ${implib} ${name})
  add_library(${target} INTERFACE)
  add_dependencies(${target} ${target}_implib)
  target_link_libraries(${target} INTERFACE ${implib})
endfunction()
