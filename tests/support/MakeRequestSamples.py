#!/usr/bin/python3
"""Writes request files of every kind the tests tell apart into FOLDER, each made by the
program that makes such files in real life:

  workbook.xls       an Excel 97-2003 workbook (xlwt)
  book.xlsx          an Office Open XML workbook (openpyxl)
  table.xls          an HTML table, as programs export "for Excel"
  spreadsheet.xls    SpreadsheetML 2003 (XML), as Excel's "XML Spreadsheet 2003" saves it
  rows.xls           comma-separated text

    MakeRequestSamples.py FOLDER
"""

import os
import sys

import openpyxl
import xlwt

ROWS = [("№", "Товар", "Количество"), (1, "Бумага А4", 20), (2, "Картридж", 3)]


def main(folder):
    os.makedirs(folder, exist_ok=True)
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Заявка")
    for r, row in enumerate(ROWS):
        for c, value in enumerate(row):
            sheet.write(r, c, value)
    book.save(os.path.join(folder, "workbook.xls"))

    xlsx = openpyxl.Workbook()
    for row in ROWS:
        xlsx.active.append(row)
    xlsx.save(os.path.join(folder, "book.xlsx"))

    cells = "".join("<tr>" + "".join(f"<td>{v}</td>" for v in row) + "</tr>\n" for row in ROWS)
    with open(os.path.join(folder, "table.xls"), "w", encoding="utf-8") as file:
        file.write('<html xmlns:x="urn:schemas-microsoft-com:office:excel">\n<head><meta charset="utf-8"></head>\n'
                   f"<body><table>\n{cells}</table></body></html>\n")

    xml_rows = "".join("<Row>" + "".join(
        f'<Cell><Data ss:Type="{"Number" if isinstance(v, int) else "String"}">{v}</Data></Cell>' for v in row)
        + "</Row>\n" for row in ROWS)
    with open(os.path.join(folder, "spreadsheet.xls"), "w", encoding="utf-8") as file:
        file.write('<?xml version="1.0"?>\n<?mso-application progid="Excel.Sheet"?>\n'
                   '<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet"\n'
                   ' xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet">\n'
                   f'<Worksheet ss:Name="Заявка"><Table>\n{xml_rows}</Table></Worksheet>\n</Workbook>\n')

    with open(os.path.join(folder, "rows.xls"), "w", encoding="utf-8") as file:
        file.writelines(",".join(str(v) for v in row) + "\r\n" for row in ROWS)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
