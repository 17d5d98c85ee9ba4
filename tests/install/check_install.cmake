file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}")
    endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component Unspecified)
foreach(f include/buslink/clsZelbusControl.h include/buslink/enums.h)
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
run(${CMAKE_COMMAND} -S ${CLIENT_DIR} -B ${WORK_DIR}/client -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/client)
run(${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${WORK_DIR}/client/client)

# The component server: its type library and the service file that starts it, naming it where
# it was installed.
foreach(f bin/buslink share/dbus-1/interfaces/org.tqv318.Buslink.xml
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
run(${prefix}/bin/buslink --version)
