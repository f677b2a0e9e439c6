# Runs one Windows test program under the cross-compiling emulator (Wine) and prints its
# report: QtTest's own output does not reach a pipe there, so it goes to a file first.
# -DEMULATOR=... -DEXE=... -DREPORT=...
file(REMOVE "${REPORT}")
execute_process(COMMAND ${EMULATOR} "${EXE}" -o "${REPORT},txt" RESULT_VARIABLE code)
if(EXISTS "${REPORT}")
  file(READ "${REPORT}" text)
  message("${text}")
else()
  message("no report from ${EXE}")
endif()
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${EXE}: exit code ${code}")
endif()
