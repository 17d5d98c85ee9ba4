# The panel session: the poll cycle and the link, for any front end. No widgets.
add_library(remotepanel_session STATIC
    session/PanelSession.h session/PanelSession.cpp
    session/PanelDisplay.h session/PanelDisplay.cpp
    session/PanelLink.h session/PanelLink.cpp
    session/PanelKey.h
    session/LinkDiagnosis.h session/LinkDiagnosis.cpp
)
target_include_directories(remotepanel_session PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/session)
target_link_libraries(remotepanel_session PUBLIC remotepanel_link buslink modProcessPriority Qt6::Core)
target_compile_definitions(remotepanel_session PRIVATE QT_NO_CAST_FROM_ASCII)
# The library's one wait and its clock, which tests can replace.
target_include_directories(remotepanel_session PRIVATE ${PROJECT_SOURCE_DIR}/buslink/wait)
