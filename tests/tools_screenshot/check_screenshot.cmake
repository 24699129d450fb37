# Runs the screenshot tool on two rooms and on bad arguments.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})

foreach(room 32 81)
  set(out ${SCRATCH}/room${room}.png)
  execute_process(COMMAND ${TOOL} ${room} ${out} --frames 20 RESULT_VARIABLE rc OUTPUT_VARIABLE said ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "screenshot ${room} failed (${rc}): ${err}")
  endif()
  if(NOT said MATCHES "^room ${room} \\(")
    message(FATAL_ERROR "screenshot ${room} said: ${said}")
  endif()
  # A PNG whose header says 640 x 480.
  file(READ ${out} head LIMIT 24 HEX)
  if(NOT head MATCHES "^89504e470d0a1a0a0000000d4948445200000280000001e0$")
    message(FATAL_ERROR "room${room}.png is not a 640 x 480 PNG: ${head}")
  endif()
  file(SIZE ${out} size)
  if(size LESS 3000)
    message(FATAL_ERROR "room${room}.png holds almost nothing (${size} bytes)")
  endif()
endforeach()

# Two different rooms give two different pictures.
file(SHA256 ${SCRATCH}/room32.png a)
file(SHA256 ${SCRATCH}/room81.png b)
if(a STREQUAL b)
  message(FATAL_ERROR "rooms 32 and 81 gave the same picture")
endif()

# Bad arguments: a usage message, status 2, no file.
foreach(args "0;${SCRATCH}/bad.png" "256;${SCRATCH}/bad.png" "12" "12;${SCRATCH}/bad.png;--frames" "12;${SCRATCH}/bad.png;--at;x")
  execute_process(COMMAND ${TOOL} ${args} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 2 OR NOT err MATCHES "usage")
    message(FATAL_ERROR "screenshot ${args}: status ${rc}, ${err}")
  endif()
endforeach()
if(EXISTS ${SCRATCH}/bad.png)
  message(FATAL_ERROR "a refused call wrote a picture")
endif()

# A file that cannot be written: status 1 with the reason.
execute_process(COMMAND ${TOOL} 12 ${SCRATCH}/no/such/folder/x.png RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "cannot write")
  message(FATAL_ERROR "an unwritable file: status ${rc}, ${err}")
endif()
