# Included by the install script with CS_FILE, CS_OBJCOPY and CS_OBJDUMP set: moves the
# debug information of the installed binary CS_FILE into .debug/<name>.debug beside it
# and leaves a debug link in its place (gdb finds it there). A file already split (an
# up-to-date install) is left as it is.
execute_process(COMMAND ${CS_OBJDUMP} -h ${CS_FILE} OUTPUT_VARIABLE cs_sections
  RESULT_VARIABLE cs_rc)
if(NOT cs_rc EQUAL 0)
  message(FATAL_ERROR "cannot read the sections of ${CS_FILE}")
endif()
if(NOT cs_sections MATCHES "\\.gnu_debuglink")
  get_filename_component(cs_dir ${CS_FILE} DIRECTORY)
  get_filename_component(cs_name ${CS_FILE} NAME)
  set(cs_debug ${cs_dir}/.debug/${cs_name}.debug)
  file(MAKE_DIRECTORY ${cs_dir}/.debug)
  execute_process(COMMAND ${CS_OBJCOPY} --only-keep-debug ${CS_FILE} ${cs_debug}
    RESULT_VARIABLE cs_rc)
  if(cs_rc EQUAL 0)
    execute_process(COMMAND ${CS_OBJCOPY} --strip-debug --add-gnu-debuglink=${cs_debug}
      ${CS_FILE} RESULT_VARIABLE cs_rc)
  endif()
  if(NOT cs_rc EQUAL 0)
    message(FATAL_ERROR "cannot split the debug information off ${CS_FILE}")
  endif()
  message(STATUS "Debug information: ${cs_debug}")
endif()
