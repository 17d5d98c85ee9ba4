# Run by tst_doc_temp_paths: see CMakeLists.txt beside this file.
# Examples never use a fixed name in a world-writable folder: another user could make it first
# (a control socket that receives the commands, a serial device map that leads elsewhere).
cmake_minimum_required(VERSION 3.25)

function(check name text)
    # The fallback of a temporary folder that the user chose is no fixed name, and a program's
    # usage line names where it was built (a clone in /tmp, say).
    if(ARGC GREATER 2)
        string(REPLACE "${ARGV2}" "PROGRAM" text "${text}")
    endif()
    string(REPLACE "\${TMPDIR:-/tmp}" "" text "${text}")
    string(REGEX MATCH "[^\n]*(^|[^A-Za-z0-9_.])(/var)?/tmp/[A-Za-z0-9_.$][^\n]*" line "${text}")
    if(line)
        message(FATAL_ERROR "${name} names a fixed path in a shared temporary folder:\n${line}")
    endif()
endfunction()

string(REPLACE "|" ";" FILES "${FILES}")
string(REPLACE "|" ";" PROGRAMS "${PROGRAMS}")
set(count 0)
foreach(file ${FILES})
    file(READ ${file} text)
    check("${file}" "${text}")
    math(EXPR count "${count} + 1")
endforeach()
foreach(program ${PROGRAMS})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
            ${program} --help
        RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${program} --help (${rc}):\n${err}")
    endif()
    check("${program} --help" "${text}" "${program}")
    math(EXPR count "${count} + 1")
endforeach()
if(count LESS 8)
    message(FATAL_ERROR "only ${count} texts checked")
endif()
message(STATUS "${count} texts checked")
