# Registry reader over the serial device map, program launching, version and port descriptions.
add_library(remotepanel_system STATIC
    system/RegistryStore.h
    system/DeviceMapRegistry_linux.cpp
    system/cRegistry.h system/cRegistry.cpp
    system/ShellRoutines.h system/ShellRoutines.cpp
    system/PortDescription.h system/PortDescription_linux.cpp
    system/VersionInfo.h
)
target_include_directories(remotepanel_system PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/system)
target_link_libraries(remotepanel_system PUBLIC buslink tqv318_version Qt6::Core)
target_compile_definitions(remotepanel_system PRIVATE QT_NO_CAST_FROM_ASCII)

# The program's message boxes, shown by the setup dialog and the terminal alike.
add_library(remotepanel_messages STATIC system/ProgramMessage.h system/ProgramMessage.cpp)
target_include_directories(remotepanel_messages PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/system)
target_link_libraries(remotepanel_messages PUBLIC remotepanel_system Qt6::Widgets)
target_compile_definitions(remotepanel_messages PRIVATE QT_NO_CAST_FROM_ASCII)
# The library's one wait and its clock, which tests can replace.
target_include_directories(remotepanel_system PRIVATE ${PROJECT_SOURCE_DIR}/buslink/wait)
