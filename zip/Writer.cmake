# The ZIP writer: records, items, data paths and the archive build.
target_sources(zpack_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ZipDataPaths.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZipRecords.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZipWriter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZipWriterAdd.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZipWriterBuild.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZipWriterDirectory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZipWriterItem.cpp
)
