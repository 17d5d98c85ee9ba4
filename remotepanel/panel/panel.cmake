# The panel window over a session, and the panel's snapshot.
add_library(remotepanel_panel STATIC
    panel/PanelView.h panel/PanelView.cpp
    panel/Form1.h panel/Form1.cpp panel/Keypad.cpp
    panel/PanelSnapshot.h panel/PanelSnapshot.cpp
)
target_include_directories(remotepanel_panel PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/panel)
target_link_libraries(remotepanel_panel PUBLIC remotepanel_session remotepanel_ui remotepanel_setup
    remotepanel_system Qt6::Widgets)
target_compile_definitions(remotepanel_panel PRIVATE QT_NO_CAST_FROM_ASCII)
