# The session on an MQTT 5 broker through libmosquitto, run by the session thread's event loop.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBMOSQUITTO IMPORTED_TARGET libmosquitto)
if(NOT LIBMOSQUITTO_FOUND)
    message(FATAL_ERROR "remotepanel needs libmosquitto: run scripts/deps "
        "(Debian package libmosquitto-dev)")
endif()
add_library(remotepanel_mqtt STATIC
    mqtt/MqttOptions.h mqtt/MqttOptions.cpp
    mqtt/MqttCredentials.h mqtt/MqttCredentials_linux.cpp
    mqtt/MqttClient.h mqtt/MqttClient.cpp
    mqtt/MqttPayloads.h mqtt/MqttPayloads.cpp
    mqtt/MqttFrontEnd.h mqtt/MqttFrontEnd.cpp
)
target_include_directories(remotepanel_mqtt PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/mqtt)
target_link_libraries(remotepanel_mqtt PUBLIC remotepanel_session remotepanel_link Qt6::Core
    PRIVATE PkgConfig::LIBMOSQUITTO)
target_compile_definitions(remotepanel_mqtt PRIVATE QT_NO_CAST_FROM_ASCII)
