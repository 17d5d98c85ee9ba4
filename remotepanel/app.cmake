# The remotepanel program: its command line and its end on a signal, over the program's parts.
add_executable(remotepanel main.cpp CommandLine.h CommandLine.cpp HeadlessRun.h HeadlessRun.cpp
    QuitSignals.h QuitSignals_linux.cpp)
target_link_libraries(remotepanel PRIVATE remotepanel_core remotepanel_web remotepanel_mqtt
    remotepanel_service
    tqv318_version)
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


