# What the fuzz targets are made of, shared by the libFuzzer build (this folder) and the seed
# replay tests of the normal suite: each target compiles the pure protocol sources itself, but
# those that drive a whole bus object (BUSLINK_FUZZ_OBJECT_TARGETS) link ${BUSLINK_FUZZ_LIBRARY},
# the library with the test fixtures' scripted serial port, which the includer names.
set(BUSLINK_FUZZ_TARGETS parser receive frame arguments engine)
set(BUSLINK_FUZZ_OBJECT_TARGETS engine)
set(BUSLINK_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(BUSLINK_FUZZ_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

block(SCOPE_FOR VARIABLES PROPAGATE BUSLINK_FUZZ_SOURCES)
    include(${BUSLINK_FUZZ_ROOT}/buslink/protocol/sources.cmake)
    list(TRANSFORM BUSLINK_PROTOCOL_PURE_SOURCES PREPEND ${BUSLINK_FUZZ_ROOT}/buslink/)
    set(BUSLINK_FUZZ_SOURCES ${BUSLINK_PROTOCOL_PURE_SOURCES})
endblock()

# buslink_fuzz_setup(<target> <name>): the target's sources, include folders and Qt.
function(buslink_fuzz_setup target name)
    if(name IN_LIST BUSLINK_FUZZ_OBJECT_TARGETS)
        target_sources(${target} PRIVATE ${BUSLINK_FUZZ_DIR}/${name}_fuzz.cpp)
        target_link_libraries(${target} PRIVATE ${BUSLINK_FUZZ_LIBRARY} Qt6::Core)
        return()
    endif()
    target_sources(${target} PRIVATE ${BUSLINK_FUZZ_DIR}/${name}_fuzz.cpp ${BUSLINK_FUZZ_SOURCES})
    target_include_directories(${target} PRIVATE ${BUSLINK_FUZZ_ROOT}/buslink
        ${BUSLINK_FUZZ_ROOT}/buslink/include)
    target_link_libraries(${target} PRIVATE Qt6::Core)
endfunction()
