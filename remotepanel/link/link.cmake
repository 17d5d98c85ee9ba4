# The shared link settings, their store, the link configuration and the flash-loader probe.
add_library(remotepanel_link STATIC
    link/LinkSettings.h
    link/SharedValues.h link/SharedValues.cpp
    link/SettingsFile.h link/SettingsFile_linux.cpp
    link/StoredSettings.h link/StoredSettings.cpp
    link/ConfigureLink.h link/ConfigureLink.cpp
    link/CheckFlashLoader.h link/CheckFlashLoader.cpp
)
target_include_directories(remotepanel_link PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/link)
target_link_libraries(remotepanel_link PUBLIC buslink Qt6::Core)
target_compile_definitions(remotepanel_link PRIVATE QT_NO_CAST_FROM_ASCII)
