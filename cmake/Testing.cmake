# Every test runs in a sandbox of its own under the build folder: a home, the XDG folders, a
# temporary folder (TMPDIR; BUSLINK_TEST_TMP names the same one) and a serial device map, emptied
# before each run by the launcher, so that no test reads or changes the settings or the port map
# of whoever runs the suite, nor leaves anything in the system's temporary folder.
set(BUSLINK_TEST_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/run-in-sandbox)
# Runs a Qt Test executable's functions but the ones named (see buslink_add_test's PARTS).
set(BUSLINK_TEST_FUNCTIONS_BUT ${CMAKE_CURRENT_LIST_DIR}/run-test-functions-but)

# Sets the sandbox's environment on a test whose command starts with ${BUSLINK_TEST_LAUNCHER}.
function(buslink_sandbox_test name)
    set(box ${CMAKE_CURRENT_BINARY_DIR}/${name}.sandbox)
    set(env
        "BUSLINK_TEST_SANDBOX=${box}"
        "HOME=${box}/home"
        "XDG_CONFIG_HOME=${box}/config"
        "XDG_CACHE_HOME=${box}/cache"
        "XDG_DATA_HOME=${box}/data"
        "XDG_STATE_HOME=${box}/state"
        "BUSLINK_PORTS_DIR=${box}/ports"
        "TMPDIR=${box}/tmp"
        "BUSLINK_TEST_TMP=${box}/tmp"
        "QT_QPA_PLATFORM=offscreen")
    get_test_property(${name} ENVIRONMENT own)
    if(own)
        list(APPEND env ${own})
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
endfunction()

# buslink_add_test(<name> SOURCES <files...> [LIBS <libs...>] [INCLUDES <dirs...>] [GUI]
#                  [TIMEOUT <s>] [LABELS <l...>] [PARTS <part>=<function>[,<function>...]...])
# One Qt Test executable, run headless by CTest in its sandbox. With PARTS, an executable whose
# functions wait on real timers runs as several tests side by side: <name>_<part> runs the
# functions its part names, <name> every other one (what a new function falls into).
function(buslink_add_test name)
    cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS;LABELS;INCLUDES;PARTS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    if(T_INCLUDES)
        target_include_directories(${name} PRIVATE ${T_INCLUDES})
    endif()
    set(named)
    foreach(part IN LISTS T_PARTS)
        if(NOT part MATCHES "^([a-z0-9_]+)=([A-Za-z0-9_,]+)$")
            message(FATAL_ERROR "${name}: a part reads <part>=<function>[,<function>...]: ${part}")
        endif()
        string(REPLACE "," ";" functions "${CMAKE_MATCH_2}")
        buslink_add_command_test(${name}_${CMAKE_MATCH_1} COMMAND $<TARGET_FILE:${name}>
            ${functions} TIMEOUT ${T_TIMEOUT} LABELS ${T_LABELS})
        list(APPEND named ${functions})
    endforeach()
    if(named)
        buslink_add_command_test(${name}
            COMMAND ${BUSLINK_TEST_FUNCTIONS_BUT} $<TARGET_FILE:${name}> ${named}
            TIMEOUT ${T_TIMEOUT} LABELS ${T_LABELS})
    else()
        buslink_add_command_test(${name} COMMAND $<TARGET_FILE:${name}> TIMEOUT ${T_TIMEOUT}
            LABELS ${T_LABELS})
    endif()
endfunction()

# buslink_add_command_test(<name> COMMAND <command...> [TIMEOUT <s>] [LABELS <l...>])
# Any other command (a script, an installed program) as a test, in its sandbox.
function(buslink_add_command_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "COMMAND;LABELS" ${ARGN})
    add_test(NAME ${name} COMMAND ${BUSLINK_TEST_LAUNCHER} ${T_COMMAND})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
    buslink_sandbox_test(${name})
endfunction()
