# The lab page: a static page that shows every instrument of an MQTT broker. Its panel pictures
# come from the window's renderer at build time; its MQTT client is the npm package pinned in
# lab/package-lock.json, installed into the build folder with npm ci.
find_program(NPM_EXECUTABLE npm)
if(NOT NPM_EXECUTABLE)
    message(FATAL_ERROR "the lab page needs npm for its MQTT client library: run scripts/deps")
endif()

add_executable(remotepanel-lab-art lab/LabArt.cpp)
target_link_libraries(remotepanel-lab-art PRIVATE remotepanel_web)

set(lab_src ${CMAKE_CURRENT_SOURCE_DIR}/lab)
set(lab_dir ${CMAKE_CURRENT_BINARY_DIR}/lab)
set(lab_page ${lab_dir}/page)
# Made now: the rules below run side by side, and the first to need these folders must find them.
file(MAKE_DIRECTORY ${lab_page})
# The panel's drawing (face.js) is the web front end's own.
set(lab_files ${lab_src}/page/lab.js ${lab_src}/page/panel.js
    ${CMAKE_CURRENT_SOURCE_DIR}/web/page/face.js)
set(lab_copies ${lab_page}/index.html)
add_custom_command(OUTPUT ${lab_page}/index.html
    COMMAND ${CMAKE_COMMAND} -DPAGE=${lab_src}/page/index.html -DSTYLE=${lab_src}/page/lab.css
        -DOUT=${lab_page}/index.html -P ${lab_src}/inline-style.cmake
    DEPENDS ${lab_src}/page/index.html ${lab_src}/page/lab.css ${lab_src}/inline-style.cmake)
foreach(src ${lab_files})
    cmake_path(GET src FILENAME f)
    add_custom_command(OUTPUT ${lab_page}/${f}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src} ${lab_page}/${f}
        DEPENDS ${src})
    list(APPEND lab_copies ${lab_page}/${f})
endforeach()

# The npm cache stays in the build folder too: nothing of the build reaches the home.
add_custom_command(
    OUTPUT ${lab_page}/mqtt.min.js
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${lab_src}/package.json
        ${lab_src}/package-lock.json ${lab_dir}
    COMMAND ${NPM_EXECUTABLE} ci --ignore-scripts --omit=dev --no-audit --no-fund
        --loglevel=error --cache ${lab_dir}/npm-cache
    COMMAND ${CMAKE_COMMAND} -E copy ${lab_dir}/node_modules/mqtt/dist/mqtt.min.js
        ${lab_page}/mqtt.min.js
    DEPENDS ${lab_src}/package.json ${lab_src}/package-lock.json
    WORKING_DIRECTORY ${lab_dir}
    COMMENT "npm ci: the MQTT client library of the lab page")

# Its own runtime folder, so that the offscreen platform makes none in /tmp.
add_custom_command(
    OUTPUT ${lab_dir}/art.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${lab_page}/art ${lab_dir}/runtime
    COMMAND ${CMAKE_COMMAND} -E make_directory ${lab_dir}/runtime
    COMMAND chmod 700 ${lab_dir}/runtime
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${lab_dir}/runtime
        $<TARGET_FILE:remotepanel-lab-art> ${lab_page}
    COMMAND ${CMAKE_COMMAND} -E touch ${lab_dir}/art.stamp
    DEPENDS remotepanel-lab-art
    COMMENT "The lab page's panel pictures")
add_custom_target(remotepanel-lab ALL
    DEPENDS ${lab_copies} ${lab_page}/mqtt.min.js ${lab_dir}/art.stamp)

install(DIRECTORY ${lab_page}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/remotepanel/lab)
