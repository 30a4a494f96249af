# Build rules shared by every target of the station device layer.

include(GNUInstallDirs)
if(WIN32)
  # Version resources of the DLLs, compiled by the toolchain's windres.
  enable_language(RC)
endif()

# cs_write_if_changed(<file> <content>): writes the file only when it is missing or holds
# something else, so that a configure that changes nothing leaves its time stamp, and the
# targets that depend on it (a linker version script, a .def) are not rebuilt.
function(cs_write_if_changed file content)
  if(EXISTS ${file})
    file(READ ${file} current)
    if(current STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${file} "${content}")
endfunction()

# Warnings for our own code; applied per target so third-party sources keep theirs.
add_library(cs_warnings INTERFACE)
# C and C++ only: the resource compiler takes none of these.
target_compile_options(cs_warnings INTERFACE $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra
  -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror=return-type>)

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

# cs_read_export_list(<file> <names var> <def lines var>): the export names of a list file
# (Name@ArgumentBytes [@ordinal [NONAME]]) and the .def lines that export them.
function(cs_read_export_list file names_var def_var)
  file(STRINGS ${file} export_lines)
  set(names "")
  set(def_lines "")
  foreach(line IN LISTS export_lines)
    string(STRIP "${line}" line)
    if(line AND NOT line MATCHES "^#")
      if(NOT line MATCHES "^(([A-Za-z_][A-Za-z0-9_]*)@[0-9]+)( +@[0-9]+( +NONAME)?)?$")
        message(FATAL_ERROR "${file}: '${line}' is not Name@ArgumentBytes [@ordinal [NONAME]]")
      endif()
      list(APPEND names ${CMAKE_MATCH_2})
      # The plain name, bound to the decorated symbol: a definition whose arguments do
      # not add up to N bytes leaves Name@N undefined and the link fails.
      list(APPEND def_lines "${CMAKE_MATCH_2} = ${CMAKE_MATCH_1}${CMAKE_MATCH_3}")
    endif()
  endforeach()
  set(${names_var} ${names} PARENT_SCOPE)
  set(${def_var} ${def_lines} PARENT_SCOPE)
endfunction()

# cs_add_export_library(<Name> EXPORTS <file> SOURCES ... [LIBS ...] [DESCRIPTION text]
#                       [HEADERS files] [OUTPUT_NAME <file name>] [OUTPUT_DIR <folder>]
#                       [ALLOWED_IMPORTS <dll>...])
# Builds <Name>.dll on Windows and lib<Name>.so on Linux (or under OUTPUT_NAME, in the
# output folder's subfolder OUTPUT_DIR). The export list file names the exported
# functions, one per line as Name@ArgumentBytes, optionally followed by "@ordinal" and
# "NONAME" (Windows: exported by that ordinal, and by the ordinal alone with NONAME); it
# becomes a .def file (plain undecorated __stdcall names, each bound to its decorated
# symbol so that a wrong argument list fails the link) and a linker version script, so
# both platforms export exactly those names. ALLOWED_IMPORTS names the non-system DLLs
# that the export check lets the DLL import.
# Every library also gets what an integrator builds against: the project version (a
# versioned soname on Linux, a VERSIONINFO resource with DESCRIPTION on Windows), and an
# install rule with its headers (default include/<Name>.h), a pkg-config file and an
# imported target CardStation::<Name> in the installed CMake package.
function(cs_add_export_library name)
  cmake_parse_arguments(ARG "" "EXPORTS;DESCRIPTION;OUTPUT_NAME;OUTPUT_DIR"
    "SOURCES;LIBS;HEADERS;ALLOWED_IMPORTS" ${ARGN})
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME ${name})
  endif()
  if(NOT ARG_DESCRIPTION)
    set(ARG_DESCRIPTION "${ARG_OUTPUT_NAME} station device library")
  endif()
  if(NOT ARG_HEADERS AND EXISTS ${PROJECT_SOURCE_DIR}/include/${ARG_OUTPUT_NAME}.h)
    set(ARG_HEADERS ${PROJECT_SOURCE_DIR}/include/${ARG_OUTPUT_NAME}.h)
  endif()
  cs_read_export_list(${ARG_EXPORTS} exports def_lines)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_EXPORTS})

  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE cs_warnings cs_runtime ${ARG_LIBS})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME} PREFIX "")
  if(ARG_OUTPUT_DIR)
    set_target_properties(${name} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${ARG_OUTPUT_DIR}
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/${ARG_OUTPUT_DIR}
      ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/${ARG_OUTPUT_DIR})
  endif()
  if(WIN32)
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${name}.def)
    list(JOIN def_lines "\n  " body)
    cs_write_if_changed(${def} "LIBRARY ${ARG_OUTPUT_NAME}.dll\nEXPORTS\n  ${body}\n")
    target_sources(${name} PRIVATE ${def})
    cs_version_resource(${name} "${ARG_DESCRIPTION}")
    # The import library integrators link: Name@N symbols bound to the plain exports
    # (and to the ordinals of an ordinal-only export).
    cs_import_library(${name} "${def_lines}")
  else()
    set_target_properties(${name} PROPERTIES PREFIX "lib" VERSION ${PROJECT_VERSION}
      SOVERSION ${PROJECT_VERSION_MAJOR})
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
    list(JOIN exports ";\n    " body)
    cs_write_if_changed(${map} "{\n  global:\n    ${body};\n  local: *;\n};\n")
    target_link_options(${name} PRIVATE -Wl,--version-script=${map})
    # Under ThreadSanitizer the runtime comes with the program that loads the library.
    if(NOT CARDSTATION_TSAN)
      target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
  set_property(TARGET ${name} PROPERTY CS_EXPORT_LIST ${ARG_EXPORTS})
  set_property(TARGET ${name} PROPERTY CS_DESCRIPTION "${ARG_DESCRIPTION}")
  set_property(TARGET ${name} PROPERTY CS_HEADERS "${ARG_HEADERS}")
  set_property(GLOBAL APPEND PROPERTY CS_EXPORT_LIBRARIES ${name})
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
  if(WIN32)
    # The version resource: present, with the project version and the DLL's own name.
    add_test(NAME ${name}.version
      COMMAND ${CMAKE_COMMAND} -DDLL=$<TARGET_FILE:${name}> -DOBJDUMP=${CMAKE_OBJDUMP}
        -DWINDRES=${CMAKE_RC_COMPILER} -DVERSION=${PROJECT_VERSION}
        "-DDESCRIPTION=${ARG_DESCRIPTION}" -P ${PROJECT_SOURCE_DIR}/cmake/CheckVersionResource.cmake)
    set_tests_properties(${name}.version PROPERTIES CROSSCOMPILING_EMULATOR "")
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/CardStationInstall.cmake)

# cs_add_gtest(<name> SOURCES ... LIBS ... [LABELS ...] [SETENV VAR=value] [LOCK resource]
# [PREFIX <p>]): a GoogleTest program, run on both platforms (the Windows build runs it
# under Wine through the cross-compiling emulator), with one more environment variable
# when SETENV names it; its tests never run at once with others that name the same LOCK;
# PREFIX goes before each test's name.
function(cs_add_gtest name)
  cmake_parse_arguments(ARG "" "SETENV;LOCK;PREFIX" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE cs_warnings cs_runtime GTest::gtest_main GTest::gmock ${ARG_LIBS})
  set(props ENVIRONMENT "WINEDEBUG=-all")
  if(ARG_SETENV)
    string(REPLACE "=" "=set:" modification "${ARG_SETENV}")
    list(APPEND props ENVIRONMENT_MODIFICATION "${modification}")
  endif()
  if(ARG_LOCK)
    list(APPEND props RESOURCE_LOCK "${ARG_LOCK}")
  endif()
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  set(prefix)
  if(ARG_PREFIX)
    set(prefix TEST_PREFIX ${ARG_PREFIX})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 ${prefix}
    PROPERTIES ${props})
endfunction()
