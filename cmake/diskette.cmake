# The DOS diskette: a 1.44 MB FAT12 image with the DOS executables and a
# README.TXT in code page 437 with CR LF line ends.
#   cmake -DIMAGE=... -DREADME=... "-DFILES=a.exe;b.exe" -P diskette.cmake
foreach(var IMAGE README FILES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "diskette.cmake: ${var} not given")
  endif()
endforeach()

find_program(MKFS_FAT mkfs.fat PATHS /usr/sbin /sbin REQUIRED)
find_program(MCOPY mcopy REQUIRED)

get_filename_component(dir "${IMAGE}" DIRECTORY)
set(partial "${IMAGE}.part")
file(REMOVE "${partial}")
execute_process(COMMAND "${MKFS_FAT}" -C -n ULMAK "${partial}" 1440
                OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "diskette.cmake: mkfs.fat failed")
endif()

# The README: plain ASCII (a subset of code page 437), LF turned into CR LF.
file(READ "${README}" text)
if(text MATCHES "[^\n\t -~]")
  message(FATAL_ERROR "diskette.cmake: ${README} holds a byte outside printable ASCII")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${dir}/README.TXT" "${text}")

set(ENV{MTOOLS_SKIP_CHECK} 1)
foreach(f IN LISTS FILES ITEMS "${dir}/README.TXT")
  get_filename_component(name "${f}" NAME)
  execute_process(COMMAND "${MCOPY}" -i "${partial}" "${f}" "::${name}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "diskette.cmake: mcopy ${name} failed")
  endif()
endforeach()
file(RENAME "${partial}" "${IMAGE}")
