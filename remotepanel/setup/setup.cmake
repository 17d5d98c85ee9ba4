# The communications setup dialog.
add_library(remotepanel_setup STATIC
    setup/frmSetComms.h setup/frmSetComms.cpp
    setup/NumericText.h setup/NumericText.cpp
    setup/SetupArt.h setup/SetupArt.cpp
)
target_include_directories(remotepanel_setup PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/setup)
target_link_libraries(remotepanel_setup PUBLIC remotepanel_ui remotepanel_link remotepanel_system
    remotepanel_messages Qt6::Widgets)
target_compile_definitions(remotepanel_setup PRIVATE QT_NO_CAST_FROM_ASCII)
