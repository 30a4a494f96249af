# cmake -DDLL=... -DOBJDUMP=... -DWINDRES=... -DVERSION=2.6.2 -DDESCRIPTION=... -P CheckVersionResource.cmake
# Fails unless the DLL's resource directory holds a version resource (type 16) whose
# file and product versions are VERSION, whose original file name is the DLL's own name
# and whose description is DESCRIPTION.
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()
if(NOT dump MATCHES "The \\.rsrc Resource Directory section:\n[^\n]*Type Table[^\n]*\n[^\n]*Entry: ID: 0x000010,")
  message(FATAL_ERROR "${DLL}: no version resource (type 16) in its resource directory")
endif()

# windres reads the resource back as a script.
execute_process(COMMAND ${WINDRES} -i ${DLL} -O rc OUTPUT_VARIABLE script RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "windres cannot read the resources of ${DLL}")
endif()
get_filename_component(file ${DLL} NAME)
string(REPLACE "." ", " numbers "${VERSION}.0")
set(want
  "FILEVERSION ${numbers}\n"
  "PRODUCTVERSION ${numbers}\n"
  "VALUE \"FileVersion\", \"${VERSION}\""
  "VALUE \"ProductVersion\", \"${VERSION}\""
  "VALUE \"OriginalFilename\", \"${file}\""
  "VALUE \"FileDescription\", \"${DESCRIPTION}\"")
foreach(line IN LISTS want)
  string(FIND "${script}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${DLL}: the version resource lacks ${line}\n${script}")
  endif()
endforeach()
message(STATUS "${DLL}: version ${VERSION}, ${DESCRIPTION}")
