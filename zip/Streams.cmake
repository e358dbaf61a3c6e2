# CRC-32, the item adapter and the deflate compression stream.
target_sources(zpack_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ZipCrc32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZipStream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZipDeflateBlocks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZipZLib.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZipZLibMemory.cpp
)
