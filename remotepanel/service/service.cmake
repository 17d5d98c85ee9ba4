# Several panel sessions in one process, each on a thread of its own. No widgets.
add_library(remotepanel_service STATIC
    service/SessionHost.h service/SessionHost.cpp
)
target_include_directories(remotepanel_service PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/service)
target_link_libraries(remotepanel_service PUBLIC remotepanel_session Qt6::Core)
target_compile_definitions(remotepanel_service PRIVATE QT_NO_CAST_FROM_ASCII)
