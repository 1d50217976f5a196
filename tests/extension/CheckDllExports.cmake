# Reads the export table of the built DLL, as the host's loader sees it, and fails unless it
# names exactly the three entry points, undecorated.
# cmake -DOBJDUMP=... -DDLL=... -P CheckDllExports.cmake
execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} could not read ${DLL}")
endif()
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" names "${table}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" exports "${names}")
list(TRANSFORM exports REPLACE "^\\[ *[0-9]+\\] " "")
list(SORT exports)
set(expected Create Delete GetExtensionInfo)
if(NOT exports STREQUAL expected)
  message(FATAL_ERROR "${DLL} exports \"${exports}\", expected \"${expected}\"")
endif()
message(STATUS "${DLL} exports ${exports}")
