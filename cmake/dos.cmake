# GATE.COM and the DOS test helpers: every source compiled by the host's g++
# in 16-bit mode (GATE_DOS_CXX_FLAGS, and GATE_DOS_LTO_FLAGS but for the
# compiler's own helpers), linked through g++ (which runs the link-time
# optimization and then ld) with platform/dos/com.ld to an image at 100h (and
# a map file beside it), then written out flat as the .COM. ld drops
# unreferenced sections only when it writes ELF, hence the two steps rather
# than ld --oformat binary.
# Included by the root CMakeLists.txt; the programs land in the build folder.

find_program(GATE_DOS_OBJCOPY NAMES objcopy REQUIRED)
find_program(GATE_DOS_OBJDUMP NAMES objdump REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(GATE_DOS_DIR ${CMAKE_BINARY_DIR}/dos)
set(GATE_DOS_LINKER_SCRIPT ${PROJECT_SOURCE_DIR}/platform/dos/com.ld)
set(GATE_DOS_OUTPUTS)
# Called by the compiler's code generation after the link-time optimization
# has chosen what to keep, or (assembly_constants.cpp) only the carrier of
# the assembly entries' symbols (and fossil_constants.cpp, FOSSIL.COM's):
# compiled without it.
set(GATE_DOS_NO_LTO_SOURCES
  ${PROJECT_SOURCE_DIR}/platform/dos/memory_functions.cpp
  ${PROJECT_SOURCE_DIR}/platform/dos/integer_division.cpp
  ${PROJECT_SOURCE_DIR}/platform/dos/assembly_constants.cpp
  ${PROJECT_SOURCE_DIR}/tests/dos/fossil_constants.cpp)

# One object per source, shared by every program that links it.
function(gate_dos_object source result)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
  set(object ${GATE_DOS_DIR}/obj/${relative}.o)
  get_property(known GLOBAL PROPERTY GATE_DOS_OBJECTS)
  if(NOT object IN_LIST known)
    set_property(GLOBAL APPEND PROPERTY GATE_DOS_OBJECTS ${object})
    if(source MATCHES "\\.S$")
      set(flags ${GATE_DOS_ASM_FLAGS})
    elseif(source IN_LIST GATE_DOS_NO_LTO_SOURCES)
      set(flags ${GATE_DOS_CXX_FLAGS})
    else()
      set(flags ${GATE_DOS_CXX_FLAGS} ${GATE_DOS_LTO_FLAGS})
    endif()
    get_filename_component(directory ${object} DIRECTORY)
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
      COMMAND ${CMAKE_CXX_COMPILER} ${flags} -I${PROJECT_SOURCE_DIR} -I${PROJECT_SOURCE_DIR}/platform/dos/include
              -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/dos_flags.cmake
      DEPFILE ${object}.d
      COMMENT "Compiling ${relative} for DOS"
      COMMAND_EXPAND_LISTS VERBATIM)
  endif()
  set(${result} ${object} PARENT_SCOPE)
endfunction()

# gate_dos_program(<output path> <stack bytes> <sources>... [KEEP <symbol>...]
#                  [RESIDENT <symbol>...] [RESIDENT_CHECK] [PACKED])
# A KEEP symbol is named to the link as if something outside the program
# called it: the link keeps it, and the link-time optimization keeps its whole
# body for callers it cannot see, whatever the program's own calls pass.
# A RESIDENT symbol of the program's own, a function that goes on running
# after a child program has returned or a constant that such a function
# reads: com.ld places it in the resident part, a function's strings with it.
# RESIDENT_CHECK fails the link when code that runs after a child program,
# or a constant or data that such code reads, lies outside the resident part
# of the image (cmake/check_resident.py, which reads the relocations that
# every DOS link keeps in its ELF, never in the .COM).
# PACKED writes the transient part into the .COM packed, behind the unpacker
# (platform/dos/unpack.S, cmake/pack_com.py), and starts the program with
# packed_start.S in place of start.S; the ELF and its map stay the image as
# it runs. The image as linked lies beside the .COM (<output>.image).
function(gate_dos_program output stack_bytes)
  cmake_parse_arguments(PARSE_ARGV 2 arg "RESIDENT_CHECK;PACKED" "" "KEEP;RESIDENT")
  set(check)
  if(arg_RESIDENT_CHECK)
    set(check COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/check_resident.py ${output}.elf
                      ${GATE_DOS_OBJDUMP})
  endif()
  set(keep)
  foreach(symbol IN LISTS arg_KEEP)
    list(APPEND keep -Wl,--undefined=${symbol})
  endforeach()
  set(sources ${arg_UNPARSED_ARGUMENTS})
  set(write COMMAND ${GATE_DOS_OBJCOPY} -O binary ${output}.elf ${output})
  set(unpacker)
  if(arg_PACKED)
    list(TRANSFORM sources REPLACE "/platform/dos/start\\.S$" "/platform/dos/packed_start.S")
    set(unpacker ${GATE_DOS_UNPACKER} ${PROJECT_SOURCE_DIR}/cmake/pack_com.py)
    set(write COMMAND ${GATE_DOS_OBJCOPY} -O binary ${output}.elf ${output}.image
              COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/pack_com.py ${output}.elf ${output}.image
                      ${GATE_DOS_UNPACKER} ${output})
  endif()
  set(objects)
  foreach(source IN LISTS sources)
    gate_dos_object(${source} object)
    list(APPEND objects ${object})
  endforeach()
  # A source named twice (a platform source that is also a shared one) is linked once.
  list(REMOVE_DUPLICATES objects)
  get_filename_component(name ${output} NAME)
  set(resident_directory ${GATE_DOS_DIR}/ld/${name})
  set(resident_sections)
  set(resident_data_sections)
  foreach(symbol IN LISTS arg_RESIDENT)
    string(APPEND resident_sections "    *(.text.${symbol} .text.${symbol}.*)\n")
    string(APPEND resident_data_sections "    *(.rodata.${symbol} .rodata.${symbol}.* .data.${symbol} .data.${symbol}.*)\n")
  endforeach()
  file(CONFIGURE OUTPUT ${resident_directory}/program_resident.ld CONTENT "${resident_sections}" @ONLY)
  file(CONFIGURE OUTPUT ${resident_directory}/program_resident_data.ld CONTENT "${resident_data_sections}" @ONLY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_CXX_COMPILER} ${GATE_DOS_CXX_FLAGS} ${GATE_DOS_LTO_FLAGS} -nostartfiles -static
            -Wl,--fatal-warnings,--gc-sections,--build-id=none,-z,noexecstack,--no-warn-rwx-segments
            -Wl,--defsym=STACK_BYTES=${stack_bytes} -Wl,-L,${resident_directory} -Wl,--emit-relocs
            -Wl,-T,${GATE_DOS_LINKER_SCRIPT} -Wl,-Map,${output}.map
            ${keep} -o ${output}.elf ${objects}
    ${check}
    ${write}
    DEPENDS ${objects} ${unpacker} ${GATE_DOS_LINKER_SCRIPT} ${resident_directory}/program_resident.ld
            ${resident_directory}/program_resident_data.ld
            ${PROJECT_SOURCE_DIR}/cmake/dos_flags.cmake
            ${PROJECT_SOURCE_DIR}/cmake/check_resident.py
    COMMENT "Linking ${name}"
    COMMAND_EXPAND_LISTS VERBATIM)
  set_property(GLOBAL APPEND PROPERTY GATE_DOS_OUTPUTS ${output})
endfunction()

# The unpacker's bytes, which pack_com.py writes into a packed program.
gate_dos_object(${PROJECT_SOURCE_DIR}/platform/dos/unpack.S unpack_object)
set(GATE_DOS_UNPACKER ${GATE_DOS_DIR}/unpack.bin)
add_custom_command(OUTPUT ${GATE_DOS_UNPACKER}
  COMMAND ${GATE_DOS_OBJCOPY} -O binary -j .text ${unpack_object} ${GATE_DOS_UNPACKER}
  DEPENDS ${unpack_object}
  COMMENT "Writing the unpacker's bytes" VERBATIM)
add_test(NAME pack_com
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/pack_com_test.py ${PROJECT_SOURCE_DIR}/cmake
          ${GATE_DOS_UNPACKER})

set(GATE_DOS_PLATFORM_SOURCES
  ${PROJECT_SOURCE_DIR}/platform/dos/start.S
  ${PROJECT_SOURCE_DIR}/platform/dos/software_interrupt.S
  ${PROJECT_SOURCE_DIR}/platform/dos/dos_handlers.S
  ${PROJECT_SOURCE_DIR}/platform/dos/cpu.cpp
  ${PROJECT_SOURCE_DIR}/platform/dos/memory_functions.cpp
  ${PROJECT_SOURCE_DIR}/platform/dos/integer_division.cpp
  ${PROJECT_SOURCE_DIR}/platform/dos/assembly_constants.cpp
  ${PROJECT_SOURCE_DIR}/platform/regs.cpp)
set(GATE_DOS_TEST_SUPPORT
  ${PROJECT_SOURCE_DIR}/tests/dos/dos_io.cpp
  ${PROJECT_SOURCE_DIR}/tests/dos/machine_state.cpp)

# The gate's stack, which it keeps while LOOP runs: the deepest use that any
# DOS scenario showed (306 bytes before the run up to LOOP went out of line,
# 266 now; rounded up to 384) and a
# margin for what DOSBox does not show: a real BIOS's and DOS's own use, and
# the interrupt handlers of the BIOS and of resident programs, which run on
# whatever stack they interrupt. Every scenario fails whose run reaches into
# the margin (tests/dos/harness.py --stack-margin).
set(GATE_DOS_STACK_BYTES 896)
set(GATE_DOS_STACK_MARGIN 512)

# The gate: the core and the shared platform services unchanged, with its
# program in dos/, over platform/dos/.
gate_dos_program(${CMAKE_BINARY_DIR}/GATE.COM ${GATE_DOS_STACK_BYTES}
  ${GATE_DOS_PLATFORM_SOURCES}
  ${PROJECT_SOURCE_DIR}/platform/dos/isr_entry.S
  ${PROJECT_SOURCE_DIR}/platform/dos/interrupt_entry.cpp
  ${PROJECT_SOURCE_DIR}/platform/dos/start_program.cpp ${PROJECT_SOURCE_DIR}/platform/environment.cpp
  ${PROJECT_SOURCE_DIR}/dos/main.cpp ${GATE_DOS_USAGE_SOURCE}
  ${GATE_CORE_SOURCES} ${GATE_SHARED_PLATFORM_SOURCES}
  # store::FarPut, whose replacement of a held handle the gate never asks
  # for (it stores every line under a new handle) but which is part of it.
  KEEP _ZN5store6FarPutERtRK13CountedStringRsS4_
  # gate::RunGate, which ends the program after LOOP has run.
  RESIDENT _ZN4gate7RunGateERKNS_10DropFormatEh
  RESIDENT_CHECK PACKED)

foreach(helper IN ITEMS hello:HELLO pre:PRE loop:LOOP save_screen:SAVESCR eat:EAT primitives:PRIMS)
  string(REPLACE ":" ";" parts ${helper})
  list(GET parts 0 source)
  list(GET parts 1 name)
  set(extra)
  if(source STREQUAL "primitives")
    # PRIMS.COM also measures the pause on the emulated timer.
    set(extra ${PROJECT_SOURCE_DIR}/platform/pause.cpp)
  endif()
  gate_dos_program(${GATE_DOS_DIR}/${name}.COM 2048
    ${GATE_DOS_PLATFORM_SOURCES} ${GATE_DOS_TEST_SUPPORT} ${extra} ${PROJECT_SOURCE_DIR}/tests/dos/${source}.cpp)
endforeach()

# HANDLERS.COM: the run's INT 23h and INT 24h handlers, installed by the
# run-time as the gate installs them and entered as DOS enters them.
gate_dos_program(${GATE_DOS_DIR}/HANDLERS.COM 2048
  ${GATE_DOS_PLATFORM_SOURCES} ${GATE_DOS_TEST_SUPPORT}
  ${PROJECT_SOURCE_DIR}/platform/run_time.cpp ${PROJECT_SOURCE_DIR}/platform/dos_services.cpp
  ${PROJECT_SOURCE_DIR}/platform/dos/interrupt_entry.cpp
  ${PROJECT_SOURCE_DIR}/tests/dos/raise.S ${PROJECT_SOURCE_DIR}/tests/dos/handlers.cpp)

# STACKCHK.COM: run after the gate, reads what the gate left in its stack
# area. Its own start-up and nothing of the platform's, which would write
# its .bss and stack over the gate's: it writes nothing beyond its small
# image, which ends below the gate's data.
gate_dos_program(${GATE_DOS_DIR}/STACKCHK.COM 0
  ${PROJECT_SOURCE_DIR}/platform/dos/assembly_constants.cpp ${PROJECT_SOURCE_DIR}/tests/dos/stack_check.S)

# TAKEEMS.COM: takes all but a page or two of the expanded memory, with the
# platform's EMS calls.
gate_dos_program(${GATE_DOS_DIR}/TAKEEMS.COM 2048
  ${GATE_DOS_PLATFORM_SOURCES} ${GATE_DOS_TEST_SUPPORT}
  ${PROJECT_SOURCE_DIR}/platform/ems.cpp ${PROJECT_SOURCE_DIR}/platform/dos_services.cpp
  ${PROJECT_SOURCE_DIR}/tests/dos/take_ems.cpp)

# FOSSIL.COM: a FOSSIL that stays resident, serving COM1 through COM3's UART,
# for the scenarios of a board whose port is a FOSSIL's.
gate_dos_program(${GATE_DOS_DIR}/FOSSIL.COM 1024
  ${GATE_DOS_PLATFORM_SOURCES} ${GATE_DOS_TEST_SUPPORT}
  ${PROJECT_SOURCE_DIR}/platform/dos_services.cpp
  ${PROJECT_SOURCE_DIR}/tests/dos/fossil.cpp
  ${PROJECT_SOURCE_DIR}/tests/dos/fossil_handler.S
  ${PROJECT_SOURCE_DIR}/tests/dos/fossil_constants.cpp)

# ECHO.COM: the serial driver alone (with its front end ZAR) over the same
# platform as the gate, echoing COM1 back to the harness.
file(GLOB GATE_DOS_SERIAL_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/serial/*.cpp)
gate_dos_program(${GATE_DOS_DIR}/ECHO.COM 2048
  ${GATE_DOS_PLATFORM_SOURCES} ${GATE_DOS_TEST_SUPPORT}
  ${PROJECT_SOURCE_DIR}/platform/dos/isr_entry.S
  ${PROJECT_SOURCE_DIR}/platform/dos/interrupt_entry.cpp
  ${PROJECT_SOURCE_DIR}/platform/dos/start_program.cpp ${PROJECT_SOURCE_DIR}/platform/environment.cpp
  ${GATE_DOS_SERIAL_SOURCES} ${GATE_SHARED_PLATFORM_SOURCES}
  ${PROJECT_SOURCE_DIR}/tests/dos/echo.cpp)

# RESFAULT.COM: code after its child that reads a transient constant and a
# datum in .bss: right after the call to StartProgram, and after a call that
# reaches it through another function (a call, or a jump at its end), from
# code below both; linked without the check, which the tests run and which
# must name each.
gate_dos_program(${GATE_DOS_DIR}/RESFAULT.COM 2048
  ${GATE_DOS_PLATFORM_SOURCES} ${PROJECT_SOURCE_DIR}/platform/dos/start_program.cpp ${PROJECT_SOURCE_DIR}/platform/environment.cpp
  ${PROJECT_SOURCE_DIR}/tests/dos/resident_fault.cpp
  KEEP ReadAfterARunThroughAnother KEEP ReadAfterARunByAJump
  RESIDENT RunChildThroughAnother RESIDENT RunChildByAJump)
foreach(check IN ITEMS "sees_reads:ProgramMain" "follows_callers_of_callers:ReadAfterARunThroughAnother"
                       "follows_jumps_to_a_function:ReadAfterARunByAJump")
  string(REPLACE ":" ";" parts ${check})
  list(GET parts 0 name)
  list(GET parts 1 function)
  add_test(NAME resident_check_${name}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/check_resident.py ${GATE_DOS_DIR}/RESFAULT.COM.elf
            ${GATE_DOS_OBJDUMP})
  set_tests_properties(resident_check_${name} PROPERTIES
    PASS_REGULAR_EXPRESSION "${function} at 0x[0-9a-f]+ runs once the block has shrunk for a child program and reads")
endforeach()

# One target for every custom command, so that no object is built twice at once.
get_property(outputs GLOBAL PROPERTY GATE_DOS_OUTPUTS)
add_custom_target(gate_dos ALL DEPENDS ${outputs})

# End-to-end runs under DOSBox, one test per scenario, in parallel.
find_program(GATE_DOSBOX NAMES dosbox)
set(GATE_DOS_HARNESS ${PROJECT_SOURCE_DIR}/tests/dos/harness.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${GATE_DOS_HARNESS}
  ${PROJECT_SOURCE_DIR}/tests/dos/expanded_memory_scenarios.py)
execute_process(COMMAND ${Python3_EXECUTABLE} ${GATE_DOS_HARNESS} --list
  OUTPUT_VARIABLE scenarios OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "tests/dos/harness.py --list failed")
endif()
string(REPLACE "\n" ";" scenarios "${scenarios}")
foreach(scenario IN LISTS scenarios)
  add_test(NAME dos.${scenario}
    COMMAND ${Python3_EXECUTABLE} ${GATE_DOS_HARNESS} --scenario ${scenario}
            --dosbox "${GATE_DOSBOX}" --helpers ${GATE_DOS_DIR} --gate ${CMAKE_BINARY_DIR}/GATE.COM
            --work ${GATE_DOS_DIR}/runs --stack-margin ${GATE_DOS_STACK_MARGIN})
  set_tests_properties(dos.${scenario} PROPERTIES TIMEOUT 90)
endforeach()

# GATE.COM's size, its memory while LOOP runs and its deepest stack use,
# beside their goals (bench/dos_figures.sh).
add_custom_target(dos_figures
  COMMAND sh ${PROJECT_SOURCE_DIR}/bench/dos_figures.sh ${CMAKE_BINARY_DIR} ${GATE_DOS_STACK_MARGIN}
  DEPENDS gate_dos USES_TERMINAL VERBATIM)

# ECHO.COM's run under DOSBox: every byte value both ways, DTR and the flushes.
set(GATE_DOS_ECHO_HARNESS ${PROJECT_SOURCE_DIR}/tests/dos/echo_harness.py)
add_test(NAME dos.echo_every_byte_dtr_and_flushes
  COMMAND ${Python3_EXECUTABLE} ${GATE_DOS_ECHO_HARNESS} --dosbox "${GATE_DOSBOX}" --helpers ${GATE_DOS_DIR}
          --work ${GATE_DOS_DIR}/runs)
set_tests_properties(dos.echo_every_byte_dtr_and_flushes PROPERTIES TIMEOUT 90)

# The DOS archive, as boards carry doors: GATE and the version's digits as an
# 8.3 name (GATE100.ZIP), holding GATE.COM, its manual for the sysop GATE.TXT
# (dos/GATE.TXT: code page 437, at most 79 columns), FILE_ID.DIZ (the board's
# file-list description: at most 10 lines of 45 columns, plain ASCII), the
# sample door batch DOOR.BAT and the licence LICENSE.TXT. The texts get CR LF
# line ends from cmake/dos_text.py, which fails the build on a character code
# page 437 cannot show or a line too long.
find_program(GATE_ZIP NAMES zip REQUIRED)
string(REPLACE "." "" GATE_DOS_VERSION_DIGITS ${PROJECT_VERSION})
set(GATE_DOS_ARCHIVE_NAME GATE${GATE_DOS_VERSION_DIGITS})
string(LENGTH ${GATE_DOS_ARCHIVE_NAME} length)
if(length GREATER 8)
  message(FATAL_ERROR "${GATE_DOS_ARCHIVE_NAME}.ZIP is no 8.3 name: the version ${PROJECT_VERSION} has too many digits")
endif()
set(GATE_DOS_ARCHIVE ${CMAKE_BINARY_DIR}/${GATE_DOS_ARCHIVE_NAME}.ZIP)
set(archive_dir ${GATE_DOS_DIR}/archive)
configure_file(${PROJECT_SOURCE_DIR}/dos/FILE_ID.DIZ.in ${GATE_DOS_DIR}/FILE_ID.DIZ.txt @ONLY)
set(dos_text ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/dos_text.py)
add_custom_command(OUTPUT ${GATE_DOS_ARCHIVE}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${archive_dir}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${archive_dir}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/GATE.COM ${archive_dir}/GATE.COM
  COMMAND ${dos_text} ${archive_dir}/GATE.TXT ${PROJECT_SOURCE_DIR}/dos/GATE.TXT
  COMMAND ${dos_text} ${archive_dir}/FILE_ID.DIZ ${GATE_DOS_DIR}/FILE_ID.DIZ.txt
          --most-lines 10 --most-columns 45 --ascii
  COMMAND ${dos_text} ${archive_dir}/DOOR.BAT ${PROJECT_SOURCE_DIR}/dos/DOOR.BAT --ascii
  COMMAND ${dos_text} ${archive_dir}/LICENSE.TXT ${PROJECT_SOURCE_DIR}/LICENSE --ascii
  COMMAND ${CMAKE_COMMAND} -E rm -f ${GATE_DOS_ARCHIVE}
  # -k: names, attributes and the "made by" field as a DOS archiver writes them.
  COMMAND ${GATE_ZIP} -q -X -k -9 -j ${GATE_DOS_ARCHIVE} ${archive_dir}/GATE.COM ${archive_dir}/GATE.TXT
          ${archive_dir}/FILE_ID.DIZ ${archive_dir}/DOOR.BAT ${archive_dir}/LICENSE.TXT
  DEPENDS gate_dos ${CMAKE_BINARY_DIR}/GATE.COM ${PROJECT_SOURCE_DIR}/cmake/dos_text.py
          ${PROJECT_SOURCE_DIR}/dos/GATE.TXT ${GATE_DOS_DIR}/FILE_ID.DIZ.txt
          ${PROJECT_SOURCE_DIR}/dos/DOOR.BAT ${PROJECT_SOURCE_DIR}/LICENSE
  COMMENT "Packing ${GATE_DOS_ARCHIVE_NAME}.ZIP"
  VERBATIM)
add_custom_target(gate_dos_archive ALL DEPENDS ${GATE_DOS_ARCHIVE})

# The archive as a sysop unpacks it: DOOR.BAT run under DOSBox for an admitted
# and a refused caller, the door step reached by the first only.
add_test(NAME dos.archive_door_batch
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/dos/archive_harness.py --dosbox "${GATE_DOSBOX}"
          --archive ${GATE_DOS_ARCHIVE} --gate ${CMAKE_BINARY_DIR}/GATE.COM --readme ${PROJECT_SOURCE_DIR}/README.md
          --license ${PROJECT_SOURCE_DIR}/LICENSE --work ${GATE_DOS_DIR}/runs)
set_tests_properties(dos.archive_door_batch PROPERTIES TIMEOUT 120)
