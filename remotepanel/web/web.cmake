# The panel in a web browser: HTTP and WebSocket on one port, the page and its pictures.
find_package(Qt6 6.4 COMPONENTS HttpServer WebSockets)
if(NOT Qt6HttpServer_FOUND OR NOT Qt6WebSockets_FOUND)
    message(FATAL_ERROR "remotepanel needs Qt HTTP Server and Qt WebSockets: run scripts/deps "
        "(Debian packages qt6-httpserver-dev and qt6-websockets-dev)")
endif()
add_library(remotepanel_web STATIC
    web/PanelSource.h
    web/OperatorSeat.h
    web/WebProtocol.h web/WebProtocol.cpp
    web/WebAccess.h web/WebAccess.cpp web/WebToken_linux.cpp
    web/WebAssets.h web/WebAssets.cpp
    web/BoundedTcpServer.h web/BoundedTcpServer.cpp
    web/WebServer.h web/WebServer.cpp
    web/SessionSource.h web/SessionSource.cpp
    web/WebFrontEnd.h web/WebFrontEnd.cpp
)
qt_add_resources(remotepanel_web remotepanel_web_page PREFIX /web BASE web/page
    FILES web/page/index.html web/page/face.js web/page/panel.js web/page/panel.css)
target_include_directories(remotepanel_web PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/web)
target_link_libraries(remotepanel_web PUBLIC remotepanel_panel remotepanel_session remotepanel_ui
    remotepanel_link Qt6::HttpServer Qt6::WebSockets)
target_compile_definitions(remotepanel_web PRIVATE QT_NO_CAST_FROM_ASCII)
