# Runs the program's smoke walk in a folder of its own and checks the exit code it ends with.
string(RANDOM LENGTH 8 suffix)
set(home "${CMAKE_CURRENT_BINARY_DIR}/smoke-home-${suffix}")
file(MAKE_DIRECTORY "${home}/config" "${home}/runtime")
file(CHMOD "${home}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{XDG_CONFIG_HOME} "${home}/config")
set(ENV{XDG_RUNTIME_DIR} "${home}/runtime")
# The program's own folders (keys, customisation, logs), which default to the executable's.
set(ENV{TARVEX_HOME} "${home}")
execute_process(COMMAND "${PROGRAM}" --data-dir "${home}/data" --smoke "${SHOTS}"
                RESULT_VARIABLE code)
file(REMOVE_RECURSE "${home}")
if(NOT code STREQUAL "${EXPECTED}")
  message(FATAL_ERROR "The program ended with ${code}, not ${EXPECTED}")
endif()
