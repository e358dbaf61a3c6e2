// What a request file is by its content. The receiver takes Excel 97-2003 workbooks only,
// yet files named .xls are often something else: an .xlsx renamed, or the HTML, XML or text
// that a program exports under that name. Nothing is refused for it: the operator is told.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zpack {

enum class TRequestKind : std::uint8_t {
    rkWorkbook, // a compound file with a "Workbook" or "Book" stream: an Excel 97-2003 (or 5.0/95) workbook
    rkXlsx,     // a ZIP archive holding an Office Open XML workbook (xl/...)
    rkHtml,     // an HTML document (Excel's and other programs' "web page" export)
    rkXml,      // an XML document, SpreadsheetML 2003 included
    rkText,     // plain text, CSV included
    rkUnknown,  // anything else: another binary format, a compound file without a workbook
    rkEmpty,    // no bytes at all
    rkUnread,   // the file could not be read: nothing is said of it (the build says what is wrong)
};

// Reads the file at path (its first bytes; for a compound file, its directory; for a ZIP
// archive, its central directory). Never raises but std::bad_alloc: a file that cannot be
// opened or read is rkUnread. Never waits on a FIFO.
TRequestKind RequestFileKind(const std::string& path);

// The same for a file's whole content held in memory (an entry read from a package).
TRequestKind RequestDataKind(std::string_view data);

// The kind for the operator: "XLSX", "HTML", "XML", "текст", "неизвестный формат",
// "пустой файл"; empty for rkWorkbook and rkUnread, which warn of nothing.
std::string RequestKindText(TRequestKind kind);

// "Файл не похож на книгу Excel 97-2003: это HTML" (kRequestKindWarning, ": это ", the
// kind's text); empty when the kind warns of nothing.
inline constexpr const char* kRequestKindWarning = "Файл не похож на книгу Excel 97-2003";
std::string RequestKindWarning(TRequestKind kind);

// The line that names the file: "«выгрузка.xls»: Файл не похож на книгу Excel 97-2003: это
// HTML", with the file name of path; empty when the kind warns of nothing.
std::string RequestKindWarningLine(const std::string& path, TRequestKind kind);

} // namespace zpack
