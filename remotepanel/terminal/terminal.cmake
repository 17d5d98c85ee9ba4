# The flash update terminal.
add_library(remotepanel_terminal STATIC
    terminal/frmTerminal.h terminal/frmTerminal.cpp
    terminal/FirmwareFile.h terminal/FirmwareFile.cpp
    terminal/LineCount.h terminal/LineCount.cpp
    terminal/RegularFile.h terminal/RegularFile_linux.cpp
    terminal/TerminalButton.h terminal/TerminalButton.cpp
    terminal/TerminalPicture.h terminal/TerminalPicture.cpp
    terminal/TransferProgress.h terminal/TransferProgress.cpp
)
target_include_directories(remotepanel_terminal PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/terminal)
target_link_libraries(remotepanel_terminal PUBLIC remotepanel_ui remotepanel_link
    remotepanel_messages buslink Qt6::Widgets)
target_compile_definitions(remotepanel_terminal PRIVATE QT_NO_CAST_FROM_ASCII)
# The library's one wait and its clock, which tests can replace.
target_include_directories(remotepanel_terminal PRIVATE ${PROJECT_SOURCE_DIR}/buslink/wait)
