/*
 * Writes an in-process Workbook to an .xlsx file with libxlsxwriter. WriteXlsx builds an XlsxFile,
 * which opens the library workbook in constant-memory mode and then writes each sheet in tab
 * order: column widths, then cells row by row from left to right, then pictures. Closing the
 * library workbook produces the file. Formats are shared through two levels: a per-sheet cache
 * keyed by a cell's format and style indexes points into a workbook-wide map keyed by format code
 * and style values. A failure anywhere removes the file. FontColorRgb and SystemColorRgb turn
 * stored font colours into 0xRRGGBB.
 */
#include "report/xlsx_writer.h"

#include <unistd.h>
#include <xlsxwriter.h>

#include <QGuiApplication>
#include <QPalette>
#include <map>
#include <tuple>
#include <unordered_map>

#include "frame/format.h"
#include "frame/my_exception.h"

namespace my::Excel {

namespace {

uint32_t Rgb(const QColor& c) {
    return (static_cast<uint32_t>(c.red()) << 16) | (static_cast<uint32_t>(c.green()) << 8) |
           static_cast<uint32_t>(c.blue());
}

// libxlsxwriter reads colour 0 as "not set"; black has its own value.
lxw_color_t LxwColor(uint32_t rgb) {
    return rgb == 0 ? static_cast<lxw_color_t>(LXW_COLOR_BLACK) : rgb;
}

class XlsxFile {
public:
    XlsxFile(const std::string& path, const std::string& tmpDir) : path_(path), tmpDir_(tmpDir) {
        lxw_workbook_options options{};
        // Rows go to the file as they are written: the cells live once, in our workbook.
        options.constant_memory = LXW_TRUE;
        // options.tmpdir keeps only a pointer, so the string is held in the member tmpDir_ for as
        // long as the library workbook lives.
        options.tmpdir = tmpDir_.data();
        wb_ = workbook_new_opt(path_.c_str(), &options);
        if (!wb_)
            Raise<MyException>(MY_HERE,
                               Format("Не удалось создать книгу в файле \"%s\".", path_.c_str()));
    }
    ~XlsxFile() {
        // wb_ is still set only when Write did not reach the close. The half-built workbook is
        // closed to free it, and its partial file is removed.
        if (wb_) {
            workbook_close(wb_);
            unlink(path_.c_str());
        }
    }
    XlsxFile(const XlsxFile&) = delete;
    XlsxFile& operator=(const XlsxFile&) = delete;

    void Write(const Workbook& workbook) {
        for (int i = 1; i <= workbook.SheetCount(); ++i) WriteSheet(*workbook.SheetAt(i));
        // wb_ is cleared before the close. If the close fails and Check raises, the destructor
        // then does not close the same workbook a second time; WriteXlsx removes the file.
        lxw_workbook* wb = wb_;
        wb_ = nullptr;
        Check(workbook_close(wb));
    }

private:
    void Check(lxw_error e) {
        if (e != LXW_NO_ERROR)
            Raise<MyException>(MY_HERE, Format("Не удалось записать книгу в файл \"%s\": %s.",
                                               path_.c_str(), lxw_strerror(e)));
    }

    lxw_format* FormatOf(const Sheet& sheet, const Cell& cell) {
        // A cell with format 0 and style 0 gets no format. The key packs both indexes, so format 2
        // and style 3 give 0x00020003. Key 0 returns before the one-entry cache, so the initial
        // lastLocal_ of 0 never gives a false hit.
        if (cell.format == 0 && cell.style == 0) return nullptr;
        // Most cells share a few formats: look them up by the sheet's small indexes first.
        const uint32_t local = static_cast<uint32_t>(cell.format) << 16 | cell.style;
        if (local == lastLocal_) return lastFormat_;
        auto known = sheetFormats_.find(local);
        if (known == sheetFormats_.end())
            known = sheetFormats_.emplace(local, SharedFormat(sheet, cell)).first;
        lastLocal_ = local;
        lastFormat_ = known->second;
        return lastFormat_;
    }

    // One format of the workbook for each number format and style, whatever sheet has it.
    lxw_format* SharedFormat(const Sheet& sheet, const Cell& cell) {
        const std::string& code = sheet.FormatCode(cell.format);
        const CellStyle& style = sheet.Style(cell.style);
        // The key holds values, not indexes, so sheets that reach the same code and style through
        // different indexes share one library format.
        const auto key =
            std::make_tuple(code, style.hasFontColor, style.fontColor, style.colorIndex);
        auto it = formats_.find(key);
        if (it != formats_.end()) return it->second;
        lxw_format* f = workbook_add_format(wb_);
        if (!code.empty()) format_set_num_format(f, code.c_str());
        if (style.hasFontColor) format_set_font_color(f, LxwColor(FontColorRgb(style.fontColor)));
        // Only palette indexes 1…56 shade the cell; kColorIndexNone, kColorIndexAutomatic and any
        // other value leave it unshaded.
        if (style.colorIndex >= 1 && style.colorIndex <= 56) {
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_bg_color(f, LxwColor(PaletteRgb(style.colorIndex)));
        }
        formats_.emplace(key, f);
        return f;
    }

    void WriteSheet(const Sheet& sheet) {
        // Both caches are keyed by one sheet's indexes, so they are reset before each sheet.
        sheetFormats_.clear();
        lastLocal_ = 0;
        lastFormat_ = nullptr;
        lxw_worksheet* ws = workbook_add_worksheet(wb_, sheet.Name().c_str());
        if (!ws)
            Raise<MyException>(
                MY_HERE, Format("Не удалось добавить в книгу лист \"%s\".", sheet.Name().c_str()));
        for (const auto& [col, width] : sheet.ChangedWidths())
            Check(worksheet_set_column(ws, col - 1, col - 1, width, nullptr));
        // In constant-memory mode the library streams rows out as it goes, so cells must arrive in
        // ascending row order, as this loop writes them. Rows and columns become 0-based here.
        for (int r = 1; r <= sheet.RowCount(); ++r) {
            const auto row = sheet.Row(r);
            for (size_t c = 0; c < row.size(); ++c) {
                const Cell& cell = row[c];
                lxw_format* f = FormatOf(sheet, cell);
                const lxw_row_t rr = r - 1;
                const lxw_col_t cc = static_cast<lxw_col_t>(c);
                switch (cell.kind) {
                    case CellKind::Number:
                        Check(worksheet_write_number(ws, rr, cc, cell.number, f));
                        break;
                    case CellKind::Text:
                        Check(worksheet_write_string(ws, rr, cc, sheet.Text(cell).c_str(), f));
                        break;
                    case CellKind::Bool:
                        // A Bool cell keeps its value in number; any nonzero value is written as
                        // true.
                        Check(worksheet_write_boolean(ws, rr, cc, cell.number != 0, f));
                        break;
                    case CellKind::Empty:
                        // An empty cell is written only when it carries a format, so shading or a
                        // number format on a blank cell is kept; empty plain cells are skipped.
                        if (f) Check(worksheet_write_blank(ws, rr, cc, f));
                        break;
                }
            }
        }
        for (const Picture& p : sheet.Pictures()) {
            lxw_image_options o{};
            o.x_offset = p.xOffsetPx;
            o.y_offset = p.yOffsetPx;
            o.x_scale = p.xScale;
            o.y_scale = p.yScale;
            // LXW_OBJECT_MOVE_AND_SIZE makes the picture move and resize with the cells under it.
            // The anchor becomes 0-based, and the pixel offsets apply within that cell.
            o.object_position = LXW_OBJECT_MOVE_AND_SIZE;
            Check(worksheet_insert_image_buffer_opt(ws, p.row - 1, p.col - 1, p.png.data(),
                                                    p.png.size(), &o));
        }
    }

    std::string path_;
    std::string tmpDir_;
    lxw_workbook* wb_ = nullptr;
    std::map<std::tuple<std::string, bool, int32_t, int32_t>, lxw_format*> formats_;
    std::unordered_map<uint32_t, lxw_format*> sheetFormats_;
    uint32_t lastLocal_ = 0;
    lxw_format* lastFormat_ = nullptr;
};

}  // namespace

void WriteXlsx(const Workbook& workbook, const std::string& path, const std::string& tmpDir) {
    try {
        XlsxFile file(path, tmpDir);
        file.Write(workbook);
    } catch (...) {
        // XlsxFile's destructor has already run by this point; the path is unlinked here as well,
        // because a failure in the final close leaves the destructor nothing to clean up.
        unlink(path.c_str());
        throw;
    }
}

uint32_t FontColorRgb(int32_t color) {
    // Without the system bit, the stored value is blue-green-red, and the outer bytes are swapped:
    // 0x0000FF gives 0xFF0000. With the bit, the low byte picks a system colour.
    const uint32_t v = static_cast<uint32_t>(color);
    if (v & kSystemColorBit) return SystemColorRgb(static_cast<int>(v & 0xFF));
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

uint32_t SystemColorRgb(int index) {
    // The platform's colours where the GUI's palette has no matching role.
    static const uint32_t defaults[31] = {
        0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
        0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x0078D7, 0xFFFFFF, 0xF0F0F0,
        0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
        0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0};
    // Indexes that the GUI palette has a role for are read from it when a QGuiApplication exists.
    // Other indexes, and all of them without a GUI, come from the table; an index outside 0…30
    // gives 0x000000.
    if (qGuiApp) {
        const QPalette pal = QGuiApplication::palette();
        switch (index) {
            case 4:
            case 15:
            case 30:
                return Rgb(pal.color(QPalette::Button));
            case 5:
                return Rgb(pal.color(QPalette::Base));
            case 7:
            case 8:
                return Rgb(pal.color(QPalette::WindowText));
            case 13:
                return Rgb(pal.color(QPalette::Highlight));
            case 14:
                return Rgb(pal.color(QPalette::HighlightedText));
            case 16:
                return Rgb(pal.color(QPalette::Dark));
            case 17:
                return Rgb(pal.color(QPalette::Disabled, QPalette::Text));
            case 18:
                return Rgb(pal.color(QPalette::ButtonText));
            case 20:
                return Rgb(pal.color(QPalette::Light));
            case 21:
                return Rgb(pal.color(QPalette::Shadow));
            case 22:
                return Rgb(pal.color(QPalette::Midlight));
            case 23:
                return Rgb(pal.color(QPalette::ToolTipText));
            case 24:
                return Rgb(pal.color(QPalette::ToolTipBase));
            case 26:
                return Rgb(pal.color(QPalette::Link));
            default:
                break;
        }
    }
    return index >= 0 && index < 31 ? defaults[index] : 0x000000;
}

}  // namespace my::Excel
