# The distribution's hardening flags (what dpkg-buildflags gives with hardening=+all), for every
# build unless BUSLINK_HARDENING is OFF: stack protector, FORTIFY, format checks, control-flow
# protection on x86, position-independent executables, read-only relocations, immediate binding.
# Flags already present (a package build passes dpkg-buildflags) are not added twice.
option(BUSLINK_HARDENING "Build with the distribution's hardening flags" ON)
if(NOT BUSLINK_HARDENING)
    return()
endif()

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
check_pie_supported(LANGUAGES CXX)

set(given "${CMAKE_CXX_FLAGS} $ENV{CXXFLAGS} $ENV{CPPFLAGS}")
set(hardening_compile)
if(NOT given MATCHES "-fstack-protector")
    list(APPEND hardening_compile -fstack-protector-strong)
endif()
if(NOT given MATCHES "-Werror=format-security")
    list(APPEND hardening_compile -Wformat -Werror=format-security)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$" AND NOT given MATCHES "-fcf-protection")
    check_cxx_compiler_flag(-fcf-protection buslink_has_cf_protection)
    if(buslink_has_cf_protection)
        list(APPEND hardening_compile -fcf-protection)
    endif()
endif()
add_compile_options(${hardening_compile})

# FORTIFY works only when optimizing, and AddressSanitizer does its checks in its own
# interceptors, which the fortified wrappers would bypass: leave it to the sanitizers there.
if(NOT given MATCHES "_FORTIFY_SOURCE" AND NOT given MATCHES "-fsanitize=[^ ]*address")
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()

set(given_link "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS} $ENV{LDFLAGS}")
if(NOT given_link MATCHES "relro")
    add_link_options(LINKER:-z,relro)
endif()
if(NOT given_link MATCHES "-z,now")
    add_link_options(LINKER:-z,now)
endif()
unset(given)
unset(given_link)
