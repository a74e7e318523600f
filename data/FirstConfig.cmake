# Writes a first settings file naming the built-in simulated supply, so that a fresh
# program folder starts without a port error. An existing file is the user's: kept.
# Usage: cmake -DTOOL=<kelvane-mkconfig> -DCONFIG=<Config.dat> -P FirstConfig.cmake
if(NOT EXISTS "${CONFIG}")
  execute_process(COMMAND "${TOOL}" "${CONFIG}" SIM RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "could not write ${CONFIG}")
  endif()
endif()
