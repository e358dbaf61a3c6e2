# The ZIP writer: records, items, the archive build, checked against independent readers.
zpack_add_test(zip_writer_tests
    ${CMAKE_CURRENT_LIST_DIR}/WriterDataPathsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WriterItemsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WriterItemsWrittenTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WriterRecordsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WriterThreadsTest.cpp
)
# Cases that inject faults through the system call seam of Linux (platform/posix/SysCalls.h),
# and the archives checked against the Linux tools with times set through POSIX calls.
if(NOT WIN32)
    target_sources(zip_writer_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/WriterArchiveTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/WriterBuildTest.cpp ${CMAKE_CURRENT_LIST_DIR}/WriterProgressTest.cpp)
endif()

# ZIP64 for real: several GiB of traffic, so apart and labelled "long" (ctest -L long); on
# Linux only, where the long cases run.
if(WIN32)
    return()
endif()
add_executable(zip_zip64_tests ${CMAKE_CURRENT_LIST_DIR}/Zip64LongTest.cpp)
target_link_libraries(zip_zip64_tests PRIVATE zpack_core zpack_testsupport GTest::gtest_main)
gtest_discover_tests(zip_zip64_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "LC_ALL=C.UTF-8" LABELS long TIMEOUT 900)
