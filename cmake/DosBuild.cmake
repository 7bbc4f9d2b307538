# The DOS executables: tiny-model MZ programs built with the distribution's
# g++ in 16-bit mode, our own start-up code and run time (platform/dos) and
# a linker script that also writes the MZ header.
#
#   add_dos_executable(NAME [TEST_PROGRAM] [STACK_SIZE bytes] sources...)
#       builds ${CMAKE_BINARY_DIR}/dos/NAME.EXE as part of the default build
#       (target dos_NAME), linked with the start-up code, the run time and
#       the screen, keyboard and file functions of platform/dos. The stack
#       is 16 KB unless given: the pop-up windows keep a 4 KB copy of the
#       screen on the stack, and they nest (a help window over a dialog).
#       TEST_PROGRAM marks a program that only the tests run: it is left
#       out of the dos-size report (the layout tests still check it).
#   add_dos_size_report(NAME [LIMIT bytes])
#       with LIMIT, a test dos_size_<name> that fails when NAME.EXE is LIMIT
#       bytes or more. The target dos-size prints the sizes of every DOS
#       executable of the product.
#
# Each source is compiled by a custom command with a depfile, so an edit of
# any header it includes rebuilds it.
#
# With ULMAK_DOS_PREBUILT naming the dos/ folder of another build tree of
# the same sources (the sanitizer build uses the normal build's), nothing
# is compiled: add_dos_executable stands for the executable already there,
# and the tests that run DOS executables run those.
include_guard(GLOBAL)

get_filename_component(ULMAK_DOS_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(ULMAK_DOS_PLATFORM "${ULMAK_DOS_ROOT}/platform/dos")
set(ULMAK_DOS_PREBUILT "" CACHE PATH
  "A folder of DOS executables built by another build tree of these sources; empty: build them here")
if(ULMAK_DOS_PREBUILT)
  get_filename_component(ULMAK_DOS_OUT "${ULMAK_DOS_PREBUILT}" ABSOLUTE)
else()
  set(ULMAK_DOS_OUT "${CMAKE_BINARY_DIR}/dos")
endif()
set(ULMAK_DOS_BUILD_FILE "${CMAKE_CURRENT_LIST_FILE}")

if(ULMAK_DOS_PREBUILT)
  function(add_dos_executable name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "TEST_PROGRAM" "STACK_SIZE" "")
    set(exe "${ULMAK_DOS_OUT}/${name}.EXE")
    if(NOT EXISTS "${exe}")
      message(FATAL_ERROR "ULMAK_DOS_PREBUILT: ${exe} is missing; build the DOS executables in that tree first")
    endif()
    add_custom_target(dos_${name})
    if(arg_TEST_PROGRAM)
      set_property(GLOBAL APPEND PROPERTY ULMAK_DOS_TEST_EXECUTABLES "${exe}")
    else()
      set_property(GLOBAL APPEND PROPERTY ULMAK_DOS_EXECUTABLES "${exe}")
    endif()
    set_property(GLOBAL APPEND PROPERTY ULMAK_DOS_TARGETS dos_${name})
  endfunction()
  function(dos_executable_path out_var name)
    set(${out_var} "${ULMAK_DOS_OUT}/${name}.EXE" PARENT_SCOPE)
  endfunction()
  # The sizes are the other tree's to report and check.
  function(add_dos_size_report name)
  endfunction()
  return()
endif()

find_program(ULMAK_DOS_CXX NAMES g++ REQUIRED)
find_program(ULMAK_DOS_LD NAMES ld REQUIRED)
find_program(ULMAK_DOS_OBJCOPY NAMES objcopy REQUIRED)

set(ULMAK_DOS_CXXFLAGS
  -m16 -march=i486 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie
  -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-stack-protector
  -fcf-protection=none -msoft-float -mpreferred-stack-boundary=2
  -ffunction-sections -fdata-sections -std=gnu++20 -Wall -Wextra
  -DULMAK_DOS -I${ULMAK_DOS_ROOT})
if(ULMAK_WERROR)
  list(APPEND ULMAK_DOS_CXXFLAGS -Werror)
endif()

set(ULMAK_DOS_LDFLAGS
  -m elf_i386 --gc-sections --orphan-handling=error --no-warn-rwx-segments)

# _ulmak_dos_compile(<out_var> <object dir> <source>): a custom command
# that compiles (or assembles, for .S) one source; the object's path goes
# to out_var.
function(_ulmak_dos_compile out_var objdir src)
  get_filename_component(src "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  file(RELATIVE_PATH rel "${ULMAK_DOS_ROOT}" "${src}")
  if(rel MATCHES "^\\.\\./")
    get_filename_component(rel "${src}" NAME)
  endif()
  set(obj "${objdir}/${rel}.o")
  get_filename_component(dir "${obj}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  add_custom_command(
    OUTPUT "${obj}"
    COMMAND ${ULMAK_DOS_CXX} ${ULMAK_DOS_CXXFLAGS} -MD -MF "${obj}.d" -MT "${obj}"
            -c "${src}" -o "${obj}"
    DEPENDS "${src}" "${ULMAK_DOS_BUILD_FILE}"
    DEPFILE "${obj}.d"
    COMMENT "DOS: compiling ${rel}"
    VERBATIM)
  set(${out_var} "${obj}" PARENT_SCOPE)
endfunction()

# Start-up code, run time and the DOS side of the screen, keyboard and file
# seam, compiled once and linked into every program (--gc-sections drops
# what a program does not call).
_ulmak_dos_compile(ULMAK_DOS_CRT0_OBJ "${ULMAK_DOS_OUT}/obj/runtime" "${ULMAK_DOS_PLATFORM}/crt0.S")
set(ULMAK_DOS_RUNTIME_OBJS)
foreach(src runtime.cpp screen_dos.cpp file_dos.cpp disk_dos.cpp fill_read_dos.cpp fill_read.S)
  _ulmak_dos_compile(obj "${ULMAK_DOS_OUT}/obj/runtime" "${ULMAK_DOS_PLATFORM}/${src}")
  list(APPEND ULMAK_DOS_RUNTIME_OBJS "${obj}")
endforeach()
add_custom_target(dos_runtime DEPENDS "${ULMAK_DOS_CRT0_OBJ}" ${ULMAK_DOS_RUNTIME_OBJS})

set(ULMAK_DOS_DEFAULT_STACK 16384)

function(add_dos_executable name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "TEST_PROGRAM" "STACK_SIZE" "")
  set(sources ${arg_UNPARSED_ARGUMENTS})
  if(NOT sources)
    message(FATAL_ERROR "add_dos_executable(${name}): no sources")
  endif()
  if(NOT arg_STACK_SIZE)
    set(arg_STACK_SIZE ${ULMAK_DOS_DEFAULT_STACK})
  endif()
  # --defsym before -T, so that the script sees the symbol defined.
  set(ldflags ${ULMAK_DOS_LDFLAGS} --defsym "__stack_request=${arg_STACK_SIZE}"
              -T "${ULMAK_DOS_PLATFORM}/dos.ld")

  set(objdir "${ULMAK_DOS_OUT}/obj/${name}")
  set(objs)
  foreach(src IN LISTS sources)
    _ulmak_dos_compile(obj "${objdir}" "${src}")
    list(APPEND objs "${obj}")
  endforeach()

  set(elf "${objdir}/${name}.elf")
  set(exe "${ULMAK_DOS_OUT}/${name}.EXE")
  add_custom_command(
    OUTPUT "${exe}"
    BYPRODUCTS "${elf}" "${elf}.map"
    COMMAND ${ULMAK_DOS_LD} ${ldflags} -Map "${elf}.map" -o "${elf}"
            "${ULMAK_DOS_CRT0_OBJ}" ${objs} ${ULMAK_DOS_RUNTIME_OBJS}
    COMMAND ${ULMAK_DOS_OBJCOPY} -O binary "${elf}" "${exe}"
    DEPENDS ${objs} "${ULMAK_DOS_CRT0_OBJ}" ${ULMAK_DOS_RUNTIME_OBJS}
            "${ULMAK_DOS_PLATFORM}/dos.ld" "${ULMAK_DOS_BUILD_FILE}"
    COMMENT "DOS: linking ${name}.EXE"
    VERBATIM)
  add_custom_target(dos_${name} ALL DEPENDS "${exe}")
  add_dependencies(dos_${name} dos_runtime)
  if(arg_TEST_PROGRAM)
    set_property(GLOBAL APPEND PROPERTY ULMAK_DOS_TEST_EXECUTABLES "${exe}")
  else()
    set_property(GLOBAL APPEND PROPERTY ULMAK_DOS_EXECUTABLES "${exe}")
  endif()
  set_property(GLOBAL APPEND PROPERTY ULMAK_DOS_TARGETS dos_${name})
endfunction()

# The path of a DOS executable built by add_dos_executable.
function(dos_executable_path out_var name)
  set(${out_var} "${ULMAK_DOS_OUT}/${name}.EXE" PARENT_SCOPE)
endfunction()

function(add_dos_size_report name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LIMIT" "")
  if(NOT TARGET dos_${name})
    message(FATAL_ERROR "add_dos_size_report(${name}): no add_dos_executable(${name})")
  endif()
  if(arg_LIMIT AND ULMAK_TESTS)
    string(TOLOWER "${name}" lower)
    add_test(NAME dos_size_${lower}
             COMMAND ${CMAKE_COMMAND} -DLIMIT=${arg_LIMIT} "-DFILES=${ULMAK_DOS_OUT}/${name}.EXE"
                     -P "${ULMAK_DOS_ROOT}/cmake/dos_size.cmake")
  endif()
endfunction()

# dos-size: the size of every DOS executable, read from the files and
# their MZ headers. Defined once all programs are known.
function(_ulmak_dos_size_target)
  get_property(exes GLOBAL PROPERTY ULMAK_DOS_EXECUTABLES)
  get_property(targets GLOBAL PROPERTY ULMAK_DOS_TARGETS)
  string(REPLACE ";" "|" exes_arg "${exes}")
  add_custom_target(dos-size
    COMMAND ${CMAKE_COMMAND} "-DFILES=${exes_arg}" -P "${ULMAK_DOS_ROOT}/cmake/dos_size.cmake"
    VERBATIM)
  if(targets)
    add_dependencies(dos-size ${targets})
  endif()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _ulmak_dos_size_target)
