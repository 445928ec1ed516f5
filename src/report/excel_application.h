#pragma once

#include "report/ole_automation.h"

namespace my::Ole {

// The "Excel.Application" server: the spreadsheet's object model as the report drives it.
//   Application: Caption, SheetsInNewWorkbook, Workbooks, DisplayAlerts, Visible
//   Workbooks: Add(), Item(i)          Workbook: Worksheets
//   Sheets: Add(), Item(i)             Worksheet: Name, Cells, Range(address), Columns, Shapes
//   Range: Item(row, col), Value, Font, Interior, Top, Left, AutoFit()
//   Font: Color                        Interior: ColorIndex
//   Shapes: AddPicture(file, linkToFile, saveWithDocument, left, top, width, height)
// The workbooks live in this process. Making the application visible writes each workbook to
// a new file in the temporary folder, prints its path on the console and opens it in the
// desktop's spreadsheet application (see OpenWorkbookFile).
ObjectPtr CreateExcelApplication();

}  // namespace my::Ole
