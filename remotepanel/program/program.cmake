# The program's parts put together: the session, its window, the flash handover.
add_library(remotepanel_core STATIC
    program/PanelProgram.h program/PanelProgram.cpp
    program/FlashHandover.h program/FlashHandover.cpp
)
target_include_directories(remotepanel_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/program)
target_link_libraries(remotepanel_core PUBLIC remotepanel_panel remotepanel_terminal
    remotepanel_session Qt6::Widgets)
target_compile_definitions(remotepanel_core PRIVATE QT_NO_CAST_FROM_ASCII)
