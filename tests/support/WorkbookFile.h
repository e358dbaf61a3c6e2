// Request files that the build and the window take for Excel 97-2003 workbooks, for the tests
// that are not about a request file's kind (a text file named .xls is warned about).
#pragma once

#include <string>

namespace zpack::test {

// The bytes of a compound file, written by libgsf's OLE2 writer, whose root holds one
// "Workbook" stream with payload: what the request kind check reads (the directory) is that
// of an Excel 97-2003 workbook. The stream holds payload as it is, not spreadsheet records.
// Raises std::runtime_error when libgsf fails.
std::string WorkbookBytes(const std::string& payload);

// Writes WorkbookBytes(payload) to path; raises std::runtime_error when it cannot.
void WriteWorkbook(const std::string& path, const std::string& payload);

} // namespace zpack::test
