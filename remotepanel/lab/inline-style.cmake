# Run by the build (lab.cmake): index.html with lab.css put inside it. Mosquitto serves its
# http_dir without a Content-Type, and browsers may refuse a stylesheet that has none.
cmake_minimum_required(VERSION 3.25)
file(READ ${PAGE} page)
file(READ ${STYLE} style)
set(link "<link rel=\"stylesheet\" href=\"lab.css\">")
string(FIND "${page}" "${link}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE} has no ${link}")
endif()
string(REPLACE "${link}" "<style>\n${style}</style>" page "${page}")
file(WRITE ${OUT}.tmp "${page}")
file(RENAME ${OUT}.tmp ${OUT})
