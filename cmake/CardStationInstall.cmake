# What `cmake --install` puts under the prefix: every library made by
# cs_add_export_library with its headers and pkg-config file, the programs, the CMake
# package CardStation and, on Linux, the readers' udev rule. Debug information is split
# off into .debug/<file>.debug beside each installed binary.

include(CMakePackageConfigHelpers)

set(CS_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/CardStation)

# The VERSIONINFO resource of <name>'s DLL (Windows only). The file names are taken when
# the build is generated, so an OUTPUT_NAME set after the library is made is the one
# the resource names.
function(cs_version_resource name description)
  set(CS_NAME "$<TARGET_FILE_BASE_NAME:${name}>")
  set(CS_FILE "$<TARGET_FILE_NAME:${name}>")
  set(CS_DESCRIPTION "${description}")
  string(REPLACE "." "," CS_VERSION_COMMAS "${PROJECT_VERSION}.0")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc)
  configure_file(${CS_CMAKE_DIR}/VersionInfo.rc.in ${rc}.in @ONLY)
  file(GENERATE OUTPUT ${rc} INPUT ${rc}.in)
  target_sources(${name} PRIVATE ${rc})
endfunction()

# The linker's import library for a .def of "Name = Name@N" lines holds only the plain
# names, while a caller compiled against the header asks for Name@N. dlltool --kill-at
# writes one that binds each Name@N to the plain export; it replaces the linker's, so
# programs in this tree and integrators link the same file. The DLL's name comes from -D,
# its file name, which may differ from the target's name.
function(cs_import_library name def_lines)
  set(decorated "")
  foreach(line IN LISTS def_lines)
    string(REGEX REPLACE "^.* = " "" line "${line}")
    string(APPEND decorated "  ${line}\n")
  endforeach()
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${name}.import.def)
  cs_write_if_changed(${def} "EXPORTS\n${decorated}")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} --kill-at -d ${def} -D $<TARGET_FILE_NAME:${name}>
      -l $<TARGET_LINKER_FILE:${name}>
    VERBATIM)
endfunction()

# Strips the installed copy of <target> in <destination> and keeps its debug
# information beside it.
function(cs_install_split_debug target destination)
  if(NOT CMAKE_OBJCOPY OR NOT CMAKE_OBJDUMP)
    return()
  endif()
  install(CODE "
    set(CS_FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\")
    set(CS_OBJCOPY \"${CMAKE_OBJCOPY}\")
    set(CS_OBJDUMP \"${CMAKE_OBJDUMP}\")
    include(\"${CS_CMAKE_DIR}/SplitDebug.cmake\")")
endfunction()

# The subfolder of the library output folder that <target> is built into ("" for the
# folder itself), so that builds sharing a file name install apart as they are built.
function(cs_output_subdir target out)
  if(WIN32)
    get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
    set(base ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  else()
    get_target_property(dir ${target} LIBRARY_OUTPUT_DIRECTORY)
    set(base ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
  endif()
  set(sub "")
  if(dir AND NOT dir MATCHES "\\$<")
    file(RELATIVE_PATH sub ${base} ${dir})
    if(sub MATCHES "^\\.\\.")
      set(sub "")
    endif()
  endif()
  set(${out} "${sub}" PARENT_SCOPE)
endfunction()

function(cs_install_library name)
  cs_output_subdir(${name} sub)
  set(libdir ${CMAKE_INSTALL_LIBDIR})
  set(bindir ${CMAKE_INSTALL_BINDIR})
  set(rpath "$ORIGIN")
  if(sub)
    string(APPEND libdir "/${sub}")
    string(APPEND bindir "/${sub}")
    set(rpath "$ORIGIN:$ORIGIN/..")
  endif()
  if(NOT WIN32)
    set_target_properties(${name} PROPERTIES INSTALL_RPATH "${rpath}")
  endif()
  install(TARGETS ${name} EXPORT CardStationTargets
    RUNTIME DESTINATION ${bindir}
    LIBRARY DESTINATION ${libdir}
    ARCHIVE DESTINATION ${libdir}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  if(WIN32)
    cs_install_split_debug(${name} ${bindir})
  else()
    cs_install_split_debug(${name} ${libdir})
  endif()

  get_target_property(headers ${name} CS_HEADERS)
  if(headers)
    install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  endif()

  # pkg-config, written at install time for the prefix installed to; only for a library
  # that installs a header to build against (not the ZELT stand-in, which is there for the
  # ZELT build alone).
  if(NOT headers)
    return()
  endif()
  get_target_property(CS_DESCRIPTION ${name} CS_DESCRIPTION)
  get_target_property(output ${name} OUTPUT_NAME)
  set(pc ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc.in)
  cs_write_if_changed(${pc} "prefix=@CS_PREFIX@
libdir=\${prefix}/${libdir}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: ${name}
Description: ${CS_DESCRIPTION}
Version: ${PROJECT_VERSION}
Libs: -L\${libdir} -l${output}
Cflags: -I\${includedir}
")
  install(CODE "
    set(CS_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(CS_PC \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/${name}.pc\")
    message(STATUS \"Installing: \${CS_PC}\")
    configure_file(\"${pc}\" \"\${CS_PC}\" @ONLY)")
endfunction()

# Runs once the whole tree is read, so every library made anywhere is known.
function(cs_finish_install)
  get_property(libraries GLOBAL PROPERTY CS_EXPORT_LIBRARIES)
  foreach(name IN LISTS libraries)
    cs_install_library(${name})
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/include/StationCall.h ${PROJECT_SOURCE_DIR}/include/ReaderResult.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

  foreach(program station-sim cardstation)
    if(TARGET ${program})
      install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
      cs_install_split_debug(${program} ${CMAKE_INSTALL_BINDIR})
    endif()
  endforeach()

  if(NOT WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/udev/60-cardstation-readers.rules
      DESTINATION lib/udev/rules.d)
  endif()

  if(libraries)
    install(EXPORT CardStationTargets NAMESPACE CardStation:: DESTINATION ${CS_PACKAGE_DIR})
  endif()
  configure_package_config_file(${CS_CMAKE_DIR}/CardStationConfig.cmake.in
    ${PROJECT_BINARY_DIR}/CardStationConfig.cmake INSTALL_DESTINATION ${CS_PACKAGE_DIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/CardStationConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/CardStationConfig.cmake
    ${PROJECT_BINARY_DIR}/CardStationConfigVersion.cmake DESTINATION ${CS_PACKAGE_DIR})
endfunction()

set(CS_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL cs_finish_install)
