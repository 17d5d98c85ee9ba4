# The widget kit: image button, LCD and its dot font, artwork pictures, the panel's artwork.
add_library(remotepanel_ui STATIC
    widgets/ArtButtons.cpp
    widgets/ArtDraw.h
    widgets/ArtFaces.cpp
    widgets/ArtKit.h widgets/ArtKit.cpp
    widgets/ArtLamps.cpp
    widgets/ArtPicture.h widgets/ArtPicture.cpp
    widgets/LcdFont.h widgets/LcdFont.cpp
    widgets/LcdSurface.h widgets/LcdSurface.cpp
    widgets/MyButton.h widgets/MyButton.cpp
    widgets/PanelArt.h widgets/PanelArt.cpp
    widgets/PanelLayout.h
)
target_include_directories(remotepanel_ui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/widgets)
target_link_libraries(remotepanel_ui PUBLIC Qt6::Widgets)

add_executable(panel-art-preview widgets/tools/panel_art_preview.cpp)
target_link_libraries(panel-art-preview PRIVATE remotepanel_ui)
