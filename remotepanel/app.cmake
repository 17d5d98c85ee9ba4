# The panel program: its window and poll cycle, the stored settings and the link configuration.
add_library(remotepanel_core STATIC
    link/SharedValues.h link/SharedValues.cpp
    link/SettingsFile.h link/SettingsFile_linux.cpp
    link/StoredSettings.h link/StoredSettings.cpp
    link/ConfigureLink.h link/ConfigureLink.cpp
    link/CheckFlashLoader.h link/CheckFlashLoader.cpp
    terminal/frmTerminal.h terminal/frmTerminal.cpp
    terminal/FirmwareFile.h terminal/FirmwareFile.cpp
    terminal/TerminalButton.h terminal/TerminalButton.cpp
    terminal/TerminalPicture.h terminal/TerminalPicture.cpp
    terminal/TransferProgress.h terminal/TransferProgress.cpp
    panel/Form1.h panel/Form1.cpp panel/Keypad.cpp
)
target_include_directories(remotepanel_core PUBLIC
    ${CMAKE_CURRENT_SOURCE_DIR}/link ${CMAKE_CURRENT_SOURCE_DIR}/panel
    ${CMAKE_CURRENT_SOURCE_DIR}/terminal)
target_link_libraries(remotepanel_core PUBLIC remotepanel_ui buslink modProcessPriority Qt6::Widgets)
target_compile_definitions(remotepanel_core PRIVATE QT_NO_CAST_FROM_ASCII)

include(${CMAKE_CURRENT_LIST_DIR}/web/web.cmake)

add_executable(remotepanel main.cpp CommandLine.h CommandLine.cpp HeadlessRun.h HeadlessRun.cpp QuitSignals.h QuitSignals_linux.cpp)
target_link_libraries(remotepanel PRIVATE remotepanel_core remotepanel_web tqv318_version)
# The window icon, at the sizes window managers ask for. The pictures are data/remotepanel.svg
# rendered once (rsvg-convert -w N -h N), so the program needs no SVG support to show them.
set(remotepanel_icon_sizes 16 24 32 48 64 128 256)
set(remotepanel_icons)
foreach(size ${remotepanel_icon_sizes})
    set(png data/icons/remotepanel-${size}.png)
    list(APPEND remotepanel_icons ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME remotepanel.png)
endforeach()
qt_add_resources(remotepanel remotepanel_icons PREFIX /icons BASE data/icons
    FILES ${remotepanel_icons})
install(TARGETS remotepanel)
install(FILES data/remotepanel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/remotepanel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

include(setup/setup.cmake)

# The panel session: the poll cycle and the link, for any front end.
target_sources(remotepanel_core PRIVATE
    session/PanelSession.h session/PanelSession.cpp
    session/PanelDisplay.h session/PanelDisplay.cpp
    session/PanelLink.h session/PanelLink.cpp
    session/PanelKey.h
    session/LinkDiagnosis.h session/LinkDiagnosis.cpp
)
target_include_directories(remotepanel_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/session)
