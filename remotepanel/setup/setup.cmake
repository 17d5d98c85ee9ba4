# The communications setup dialog, built into the panel.
include(${CMAKE_CURRENT_LIST_DIR}/../system/system.cmake)
target_sources(remotepanel_core PRIVATE
    setup/frmSetComms.h setup/frmSetComms.cpp
    setup/NumericText.h setup/NumericText.cpp
    setup/SetupArt.h setup/SetupArt.cpp
)
target_include_directories(remotepanel_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/setup)
target_link_libraries(remotepanel_core PUBLIC remotepanel_system remotepanel_messages)
