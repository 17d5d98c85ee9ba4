# Run by tst_install_package: see CMakeLists.txt beside this file.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

# Every program and client runs the way a user starts it: no loader path, no display.
set(plain_env ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH --unset=DISPLAY
    --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        list(JOIN ARGN " " cmd)
        message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}\n${err}")
    endif()
    set(out "${out}" PARENT_SCOPE)
endfunction()

# The library the program loads is the installed one, found through the program's own run path.
function(expect_loads_from_prefix program)
    run(ldd ${program})
    string(REGEX MATCH "libbuslink\\.so\\.${SOVERSION} => ([^ ]+)" found "${out}")
    if(NOT found)
        message(FATAL_ERROR "${program} does not find libbuslink.so.${SOVERSION}:\n${out}")
    endif()
    file(REAL_PATH "${CMAKE_MATCH_1}" loaded)
    file(REAL_PATH "${prefix}" real_prefix)
    cmake_path(IS_PREFIX real_prefix "${loaded}" inside)
    if(NOT inside)
        message(FATAL_ERROR "${program} loads ${loaded}, not the library in ${prefix}")
    endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(f include/buslink/clsZelbusControl.h include/buslink/enums.h
        ${LIBDIR}/cmake/buslink/buslinkConfig.cmake ${LIBDIR}/pkgconfig/buslink.pc
        ${BINDIR}/buslink-tool ${BINDIR}/remotepanel ${BINDIR}/tqv318-sim
        ${MANDIR}/man1/buslink-tool.1 ${MANDIR}/man1/remotepanel.1 ${MANDIR}/man1/tqv318-sim.1
        share/applications/remotepanel.desktop
        share/remotepanel/lab/index.html share/remotepanel/lab/lab.js
        share/remotepanel/lab/face.js share/remotepanel/lab/panel.js
        share/remotepanel/lab/mqtt.min.js share/remotepanel/lab/layout.json
        share/remotepanel/lab/lcd-1.json share/remotepanel/lab/lcd-2.json
        share/remotepanel/lab/art/face-1.png share/remotepanel/lab/art/key-enter-1-2.png)
    if(NOT EXISTS ${prefix}/${f})
        message(FATAL_ERROR "not installed: ${f}")
    endif()
endforeach()
# The hook through which tests replace the serial port is no part of what clients see.
file(GLOB headers ${prefix}/include/buslink/*.h)
foreach(h ${headers})
    file(READ ${h} text)
    if(text MATCHES "setFactory")
        message(FATAL_ERROR "the serial port's factory hook is installed: ${h}")
    endif()
endforeach()

foreach(program buslink-tool remotepanel tqv318-sim)
    run(${plain_env} ${prefix}/${BINDIR}/${program} --version)
    if(NOT out MATCHES "${VERSION}")
        message(FATAL_ERROR "${program} --version says \"${out}\", not ${VERSION}")
    endif()
endforeach()
run(${plain_env} ${prefix}/${BINDIR}/buslink-tool --help)
expect_loads_from_prefix(${prefix}/${BINDIR}/buslink-tool)
expect_loads_from_prefix(${prefix}/${BINDIR}/remotepanel)

# A CMake client: its only run path is the one CMake derives from the imported library.
run(${CMAKE_COMMAND} -S ${CLIENT_DIR} -B ${WORK_DIR}/client -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/client)
run(${plain_env} ${WORK_DIR}/client/client)
string(REPLACE "." "," version_fields "${VERSION}")
if(NOT out MATCHES "^${version_fields},")
    message(FATAL_ERROR "the CMake client reports \"${out}\", not ${version_fields}")
endif()
expect_loads_from_prefix(${WORK_DIR}/client/client)

# A pkg-config client, compiled and linked in one command as a Makefile would.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run(pkg-config --modversion buslink)
string(STRIP "${out}" pc_version)
if(NOT pc_version STREQUAL VERSION)
    message(FATAL_ERROR "pkg-config says buslink ${pc_version}, not ${VERSION}")
endif()
run(pkg-config --cflags --libs buslink)
separate_arguments(pc_flags UNIX_COMMAND "${out}")
run(pkg-config --variable=libdir buslink)
string(STRIP "${out}" pc_libdir)
separate_arguments(tree_flags UNIX_COMMAND "${CXX_FLAGS} ${LINKER_FLAGS}")
run(${CXX} -std=c++20 ${tree_flags} ${CLIENT_DIR}/main.cpp ${pc_flags}
    -Wl,-rpath,${pc_libdir} -o ${WORK_DIR}/pc-client)
run(${plain_env} ${WORK_DIR}/pc-client)
expect_loads_from_prefix(${WORK_DIR}/pc-client)

# The component server: its type library and the service file that starts it, naming it where
# it was installed.
foreach(f bin/buslink ${MANDIR}/man1/buslink.1 share/dbus-1/interfaces/org.tqv318.Buslink.xml
        share/dbus-1/interfaces/org.tqv318.Buslink.clsZelbusControl.xml
        share/dbus-1/services/org.tqv318.Buslink.service)
    if(NOT EXISTS ${prefix}/${f})
        message(FATAL_ERROR "not installed: ${f}")
    endif()
endforeach()
foreach(f org.tqv318.Buslink.xml org.tqv318.Buslink.clsZelbusControl.xml)
    run(${CMAKE_COMMAND} -E compare_files ${prefix}/share/dbus-1/interfaces/${f}
        ${CMAKE_CURRENT_LIST_DIR}/../../buslink/server/data/${f})
endforeach()
file(READ ${prefix}/share/dbus-1/services/org.tqv318.Buslink.service service)
if(NOT service MATCHES "\nExec=${prefix}/bin/buslink\n")
    message(FATAL_ERROR "service file does not start bin/buslink:\n${service}")
endif()
run(${plain_env} ${prefix}/${BINDIR}/buslink --version)
expect_loads_from_prefix(${prefix}/${BINDIR}/buslink)

# The default build's hardening, on every installed program and the library. Debian 12's own
# start files carry no CET marking, so no program of this release shows control-flow
# protection; a binary whose every call to a fortifiable function is proven safe at compile time
# shows no checked one, so FORTIFY is then checked on the compiler calls instead.
if(HARDENING_CHECK)
    file(GLOB binaries ${prefix}/${BINDIR}/* ${prefix}/${LIBDIR}/libbuslink.so.*.*.*)
    foreach(binary ${binaries})
        execute_process(COMMAND ${HARDENING_CHECK} --nocfprotection ${binary}
            RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE report)
        if(rc EQUAL 0)
            continue()
        endif()
        if(report MATCHES "Fortify Source functions: no, only unprotected functions found")
            execute_process(COMMAND ${HARDENING_CHECK} --nocfprotection --nofortify ${binary}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
            if(rc EQUAL 0)
                continue()
            endif()
        endif()
        message(FATAL_ERROR "hardening-check ${binary}:\n${report}")
    endforeach()
    # One line per compiler call; the fuzz replays run under the sanitizers, without FORTIFY.
    file(STRINGS ${BUILD_DIR}/compile_commands.json calls REGEX "\"command\": ")
    list(FILTER calls EXCLUDE REGEX "-fsanitize=")
    list(LENGTH calls count)
    if(count EQUAL 0)
        message(FATAL_ERROR "no compiler call in ${BUILD_DIR}/compile_commands.json")
    endif()
    foreach(call IN LISTS calls)
        if(NOT call MATCHES " -D_FORTIFY_SOURCE=2 " OR NOT call MATCHES " -fstack-protector-strong ")
            message(FATAL_ERROR "compiled without FORTIFY or the stack protector: ${call}")
        endif()
    endforeach()
endif()
