# The shared library exports its public classes and nothing else: every defined dynamic symbol
# belongs to namespace buslink.
execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed (${rc}): ${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(foreign "")
foreach(line IN LISTS lines)
    if(line STREQUAL "" OR line MATCHES "buslink::")
        continue()
    endif()
    # What the sanitizers add: their own markers, and the type information of the Qt classes
    # whose virtual calls they check.
    if(SANITIZED AND line MATCHES " (__odr_asan|__asan_|__ubsan_|typeinfo (name )?for )")
        continue()
    endif()
    string(APPEND foreign "  ${line}\n")
endforeach()
if(foreign)
    message(FATAL_ERROR "exported from ${LIBRARY} outside namespace buslink:\n${foreign}")
endif()
