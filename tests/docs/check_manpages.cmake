# Run by tst_manpages: see CMakeLists.txt beside this file.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" PROGRAMS "${PROGRAMS}")
foreach(program ${PROGRAMS})
    get_filename_component(name ${program} NAME)
    set(page ${MAN_DIR}/${name}.1)
    if(NOT EXISTS ${page})
        message(FATAL_ERROR "no manual page for ${name}: ${page}")
    endif()

    # As man shows it, in plain ASCII so that options read as typed; every groff warning on.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=200 LC_ALL=C.UTF-8
            man --warnings=w -E ascii -l ${page}
        RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
    if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
        message(FATAL_ERROR "man -l ${page} (${rc}):\n${warnings}")
    endif()

    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
            ${program} --help
        RESULT_VARIABLE rc OUTPUT_VARIABLE help ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${name} --help (${rc}):\n${err}")
    endif()

    # The options are the lines of the "Options:" section that start with a dash.
    string(REGEX REPLACE ".*\nOptions:\n" "" options "${help}")
    string(REPLACE ";" "," options "${options}")
    string(REPLACE "\n" ";" lines "${options}")
    set(count 0)
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^  +-")
            if(NOT line MATCHES "^ ")
                break() # the end of the section
            endif()
            continue()  # the rest of a description
        endif()
        string(REGEX MATCHALL "(^|[ ,])--?[A-Za-z?][-A-Za-z0-9]*" names "${line}")
        foreach(option IN LISTS names)
            string(REGEX REPLACE "^[ ,]+" "" option "${option}")
            if(option STREQUAL "-?")
                continue()
            endif()
            math(EXPR count "${count} + 1")
            string(REGEX REPLACE "([.?+*])" "\\\\\\1" pattern "${option}")
            if(NOT text MATCHES "(^|[^-A-Za-z0-9])${pattern}([^-A-Za-z0-9]|$)")
                message(FATAL_ERROR "${name}(1) does not describe ${option}, which --help lists")
            endif()
        endforeach()
    endforeach()
    if(count LESS 3)
        message(FATAL_ERROR "found only ${count} options in ${name} --help:\n${help}")
    endif()
    message(STATUS "${name}(1): ${count} options of --help described")

    # The exit status that --help lists is the one the page gives.
    if(help MATCHES "Exit status:\n(.*)")
        string(REGEX MATCHALL "\n  ([0-9]+)  " codes "\n${CMAKE_MATCH_1}")
        string(REGEX REPLACE ".*\nEXIT STATUS\n" "\n" section "${text}")
        string(REGEX REPLACE "\n[A-Z].*" "" section "${section}")
        foreach(code IN LISTS codes)
            string(STRIP "${code}" code)
            if(NOT section MATCHES "\n +${code}[ \n]")
                message(FATAL_ERROR "${name}(1) lists no exit status ${code}")
            endif()
        endforeach()
    endif()
endforeach()
