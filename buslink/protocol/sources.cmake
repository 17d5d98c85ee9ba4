# Sources of the frame codec, the response parser and the receive engine.
# The first group is pure (no I/O, no object) and is also compiled into the fuzz targets.
set(BUSLINK_PROTOCOL_PURE_SOURCES
    protocol/ZelbusFrame.h
    protocol/ZelbusFrame.cpp
    protocol/ResponseParser.h
    protocol/ResponseParser.cpp
    protocol/RxRing.h
    protocol/FrameReader.h
    protocol/FrameReader.cpp
    protocol/ReadArguments.h
    protocol/ReadArguments.cpp
)
set(BUSLINK_PROTOCOL_SOURCES
    ${BUSLINK_PROTOCOL_PURE_SOURCES}
    protocol/ReceiveEngine.h
    protocol/ReceiveEngine.cpp
    protocol/LateReply.cpp
)
