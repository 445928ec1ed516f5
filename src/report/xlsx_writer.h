#pragma once

#include <cstdint>
#include <string>

#include "report/excel_workbook.h"

namespace my::Excel {

// Writes the workbook as an .xlsx file (sheet names in order, typed cells with their number
// formats, shading and font colours, column widths, pictures). tmpDir holds the writer's own
// scratch files. Raises on failure; a half-written file is removed.
void WriteXlsx(const Workbook& workbook, const std::string& path, const std::string& tmpDir);

// 0xRRGGBB of a font colour as the spreadsheet's object model takes it: blue-green-red, or
// with the system-colour bit the platform's colour of that system-colour index.
uint32_t FontColorRgb(int32_t color);

// 0xRRGGBB of a system-colour index (COLOR_WINDOW = 5, COLOR_3DLIGHT = 22, …): the GUI's
// palette where it has the role, else the platform's usual default.
uint32_t SystemColorRgb(int index);

}  // namespace my::Excel
