# The ZIP writer's data streams: CRC-32, the item adapter and the compression stream.
zpack_add_test(zip_stream_tests
    ${CMAKE_CURRENT_LIST_DIR}/Crc32Test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StreamChainTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StreamItemTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZLibBlocksTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZLibMemoryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZLibCompressionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZLibFailureTest.cpp
)
