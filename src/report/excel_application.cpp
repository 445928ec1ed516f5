/*
 * Answers automation calls on a spreadsheet application with an object model kept in memory. Each
 * object's Dispatch builds a Member for the call and checks the member name against the names it
 * knows, raising for any other. Calls lead from the application through workbooks, a workbook's
 * worksheets and a worksheet to ranges, fonts, fills and pictures. Every call that answers an
 * object makes a new wrapper holding shared pointers to the application state, the workbook or the
 * sheet, so all wrappers of one sheet change the same Excel::Sheet. Setting Visible to true writes
 * each workbook to an xlsx file and opens it.
 */
#include "report/excel_application.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "frame/console.h"
#include "frame/format.h"
#include "frame/my_exception.h"
#include "report/excel_workbook.h"
#include "report/report_files.h"
#include "report/xlsx_writer.h"

namespace my::Ole {

namespace {

using Excel::Sheet;
using Excel::Workbook;
using SheetPtr = std::shared_ptr<Sheet>;
using WorkbookPtr = std::shared_ptr<Workbook>;

// Points of the object model ↔ pixels at 96 dpi.
constexpr double kPointsPerPixel = 0.75;

// The application object and every Workbooks wrapper taken from it share this state. The caption
// is passed on when files are created and opened, and sheetsInNewWorkbook gives the sheet count of
// each workbook made by Workbooks.Add.
struct AppState {
    std::string caption = "Microsoft Excel";
    int sheetsInNewWorkbook = 1;
    bool displayAlerts = true;
    bool visible = false;
    std::vector<WorkbookPtr> workbooks;
};
using AppPtr = std::shared_ptr<AppState>;

int32_t IntArg(const Member& m, size_t i, int32_t lo, int32_t hi) {
    // Bounds are inclusive: IntArg(m, 0, 1, 3) accepts 1, 2 and 3, and raises for 0 or 4, naming
    // the argument's index.
    const int32_t v = m.Arg(i).AsInt();
    if (v < lo || v > hi) m.RaiseBadValue(i, Format("%d вне пределов %d…%d", v, lo, hi));
    return v;
}

// An integral number given as an integer or a double (a colour may arrive either way, and
// with the system-colour bit it does not fit a signed integer).
int64_t IntegralArg(const Member& m, size_t i) {
    const Variant& a = m.Arg(i);
    if (a.GetKind() == Kind::Int) return a.AsInt();
    const double d = a.AsDouble();
    // The bound keeps the cast inside int64_t, and a NaN fails the less-than test as well. So 3.0
    // gives 3, while 3.5 and 1e19 raise.
    if (!(std::fabs(d) < 9.2e18) || d != std::floor(d)) m.RaiseBadValue(i, "не целое число");
    return static_cast<int64_t>(d);
}

// -------------------------------------------------------------------------------------
class FontObject : public Object {
public:
    FontObject(SheetPtr s, int row, int col) : sheet_(std::move(s)), row_(row), col_(col) {}
    std::string TypeName() const override { return "Font"; }
    Variant Dispatch(Invoke how, std::string_view name, Args args) override {
        Member m(*this, how, name, args);
        if (m.Is("Color")) {
            if (m.Getter()) {
                const Excel::Cell* c = sheet_->Find(row_, col_);
                // A cell never written is read with style 0, and a style without a font colour of
                // its own answers 0.
                const Excel::CellStyle& s = sheet_->Style(c ? c->style : 0);
                return s.hasFontColor ? s.fontColor : 0;
            }
            m.Setter(kNumber);
            const int64_t v = IntegralArg(m, 0);
            const uint32_t u = static_cast<uint32_t>(v);
            // A value counts as a system colour only when it fits in 32 bits, has the
            // system-colour bit set, and has nothing below that bit except a number from 0 to 30
            // in the low byte. Anything else must be a plain value from 0 to 0xFFFFFF, so -1,
            // which has all bits set, raises.
            const bool system = v >= INT32_MIN && v <= UINT32_MAX && (u & Excel::kSystemColorBit) &&
                                (u & 0x7FFFFF00u) == 0 && (u & 0xFF) <= 30;
            if (!system && (v < 0 || v > 0xFFFFFF))
                m.RaiseBadValue(0, Format("цвет %lld", static_cast<long long>(v)));
            // The cast keeps all 32 bits, so a system colour with its top bit set is stored as a
            // negative int32_t.
            sheet_->SetFontColor(row_, col_, static_cast<int32_t>(u));
            return {};
        }
        m.RaiseUnknown();
    }

private:
    SheetPtr sheet_;
    int row_, col_;
};

class InteriorObject : public Object {
public:
    InteriorObject(SheetPtr s, int row, int col) : sheet_(std::move(s)), row_(row), col_(col) {}
    std::string TypeName() const override { return "Interior"; }
    Variant Dispatch(Invoke how, std::string_view name, Args args) override {
        Member m(*this, how, name, args);
        if (m.Is("ColorIndex")) {
            if (m.Getter()) {
                const Excel::Cell* c = sheet_->Find(row_, col_);
                // As with Font.Color, a cell never written reads its index from style 0.
                return sheet_->Style(c ? c->style : 0).colorIndex;
            }
            m.Setter(kNumber);
            const int64_t v = IntegralArg(m, 0);
            // Accepted values are the palette numbers 1 to 56 and the two special indexes; any
            // other value raises before the sheet changes.
            if (!(v >= 1 && v <= 56) && v != Excel::kColorIndexNone &&
                v != Excel::kColorIndexAutomatic)
                m.RaiseBadValue(0, Format("номер цвета %lld", static_cast<long long>(v)));
            sheet_->SetColorIndex(row_, col_, static_cast<int32_t>(v));
            return {};
        }
        m.RaiseUnknown();
    }

private:
    SheetPtr sheet_;
    int row_, col_;
};

// -------------------------------------------------------------------------------------
class RangeObject : public Object {
public:
    RangeObject(SheetPtr s, int r1, int c1, int r2, int c2)
        : sheet_(std::move(s)), r1_(r1), c1_(c1), r2_(r2), c2_(c2) {}
    std::string TypeName() const override { return "Range"; }

    Variant Dispatch(Invoke how, std::string_view name, Args args) override {
        Member m(*this, how, name, args);
        if (m.Is("Item")) {
            m.ReadOnly({kInt, kInt});
            // Item is one-based from the range's top-left corner and is bounded by the sheet, not
            // by the range. On a range starting at C3, Item(2, 2) is the single cell D4.
            const int row = IntArg(m, 0, 1, Excel::kMaxRows - r1_ + 1);
            const int col = IntArg(m, 1, 1, Excel::kMaxCols - c1_ + 1);
            return ObjectPtr(std::make_shared<RangeObject>(sheet_, r1_ + row - 1, c1_ + col - 1,
                                                           r1_ + row - 1, c1_ + col - 1));
        }
        if (m.Is("Value")) {
            // Value, Font and Interior work only on a single cell; OneCell raises for a larger
            // range before any getter or setter runs.
            OneCell(m);
            if (m.Getter()) return Value();
            m.Setter(kAnyValue);
            const Variant& v = m.Arg(0);
            switch (v.GetKind()) {
                case Kind::Text:
                    sheet_->SetText(r1_, c1_, v.AsText());
                    break;
                case Kind::Int:
                case Kind::Double:
                    // Integers are stored through AsDouble, so an Int and a Double of the same
                    // value give the same cell.
                    sheet_->SetNumber(r1_, c1_, v.AsDouble());
                    break;
                case Kind::Bool:
                    sheet_->SetBool(r1_, c1_, v.AsBool());
                    break;
                default:
                    // Any other kind, such as an empty value, writes an empty text.
                    sheet_->SetText(r1_, c1_, "");
                    break;
            }
            return {};
        }
        if (m.Is("Font")) {
            m.ReadOnly();
            OneCell(m);
            return ObjectPtr(std::make_shared<FontObject>(sheet_, r1_, c1_));
        }
        if (m.Is("Interior")) {
            m.ReadOnly();
            OneCell(m);
            return ObjectPtr(std::make_shared<InteriorObject>(sheet_, r1_, c1_));
        }
        if (m.Is("Top")) {
            m.ReadOnly();
            // Pixel positions become points at 0.75 points per pixel, so a row top at 40 pixels
            // reads as 30 points. Only the range's top-left corner counts.
            return static_cast<double>(sheet_->RowTopPx(r1_)) * kPointsPerPixel;
        }
        if (m.Is("Left")) {
            m.ReadOnly();
            return static_cast<double>(sheet_->ColumnLeftPx(c1_)) * kPointsPerPixel;
        }
        if (m.Is("AutoFit")) {
            m.Method();
            // Only a range that spans every row qualifies, such as the one answered for Cells or
            // Columns.
            if (r1_ != 1 || r2_ != Excel::kMaxRows)
                m.RaiseFailed("подбор ширины применим только к целым столбцам.");
            sheet_->AutoFitColumns(c1_, c2_);
            return true;
        }
        m.RaiseUnknown();
    }

private:
    void OneCell(const Member& m) const {
        if (r1_ != r2_ || c1_ != c2_) m.RaiseFailed("свойство доступно только у одной ячейки.");
    }

    Variant Value() const {
        const Excel::Cell* c = sheet_->Find(r1_, c1_);
        if (!c) return {};
        switch (c->kind) {
            case Excel::CellKind::Number:
                return c->number;
            case Excel::CellKind::Text:
                return sheet_->Text(*c);
            case Excel::CellKind::Bool:
                // A boolean is kept in the number field, and any nonzero value reads as true.
                return c->number != 0;
            case Excel::CellKind::Empty:
                break;
        }
        return {};
    }

    SheetPtr sheet_;
    int r1_, c1_, r2_, c2_;
};

// "F1", "$F$1", "A1:C3" → the corners; false when the text is no address.
bool ParseAddress(std::string_view s, int& row, int& col) {
    size_t i = 0;
    if (i < s.size() && s[i] == '$') ++i;
    col = 0;
    size_t letters = 0;
    // Each letter adds a base-26 digit counted from 1, so "AB" gives 1 × 26 + 2 = 28. At most four
    // letters are read, and lowercase letters count as capitals.
    for (; i < s.size() && letters < 4; ++i, ++letters) {
        char c = s[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') break;
        col = col * 26 + (c - 'A' + 1);
    }
    if (letters == 0 || col > Excel::kMaxCols) return false;
    if (i < s.size() && s[i] == '$') ++i;
    // A column with no digits after it, such as "F" or "$F$", is not an address.
    if (i >= s.size()) return false;
    int64_t r = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        r = r * 10 + (s[i] - '0');
        // Checking after every digit stops both overflow and rows past the sheet's end. Row 0 is
        // refused by the final test.
        if (r > Excel::kMaxRows) return false;
    }
    row = static_cast<int>(r);
    return row >= 1;
}

class ShapeObject : public Object {
public:
    std::string TypeName() const override { return "Shape"; }
    Variant Dispatch(Invoke how, std::string_view name, Args args) override {
        // A shape answers no members, so every name raises.
        Member(*this, how, name, args).RaiseUnknown();
    }
};

// Size of a PNG image in pixels and its resolution (96 dpi when it names none); false when the
// bytes are no PNG.
bool PngSize(const std::vector<uint8_t>& b, int& w, int& h, double& xDpi, double& yDpi) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto be32 = [&](size_t i) {
        return static_cast<int64_t>(b[i]) << 24 | b[i + 1] << 16 | b[i + 2] << 8 | b[i + 3];
    };
    auto type = [&](size_t i) { return std::string(b.begin() + i + 4, b.begin() + i + 8); };
    // The first 8 bytes must match the PNG signature and the first chunk must be IHDR. The IHDR
    // data starts with the width and the height as big-endian 32-bit numbers at offsets 16 and 20.
    if (b.size() < 24 || !std::equal(sig, sig + 8, b.begin()) || type(8) != "IHDR") return false;
    const int64_t ww = be32(16), hh = be32(20);
    if (ww <= 0 || hh <= 0 || ww > INT32_MAX || hh > INT32_MAX) return false;
    w = static_cast<int>(ww);
    h = static_cast<int>(hh);
    xDpi = yDpi = 96;
    // pHYs comes before the image data: dots per metre when its unit is 1.
    for (size_t i = 8; i + 12 <= b.size();) {
        const int64_t len = be32(i);
        const std::string t = type(i);
        // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so the step is
        // 12 plus the length. A length that runs past the end stops the walk and keeps 96 dpi.
        if (t == "IDAT" || t == "IEND" || len < 0 || i + 12 + len > b.size()) break;
        if (t == "pHYs" && len == 9 && b[i + 16] == 1 && be32(i + 8) > 0 && be32(i + 12) > 0) {
            // The pHYs data holds x and y dots per unit, followed by the unit byte at data offset
            // 8. Dots per metre times 0.0254 gives dots per inch, so 3780 becomes about 96.
            xDpi = be32(i + 8) * 0.0254;
            yDpi = be32(i + 12) * 0.0254;
        }
        i += 12 + static_cast<size_t>(len);
    }
    return true;
}

class ShapesObject : public Object {
public:
    explicit ShapesObject(SheetPtr s) : sheet_(std::move(s)) {}
    std::string TypeName() const override { return "Shapes"; }
    Variant Dispatch(Invoke how, std::string_view name, Args args) override {
        Member m(*this, how, name, args);
        if (m.Is("AddPicture")) {
            const KindMask flag = kBool | kInt;
            // The arguments are taken in this order: file name, link flag, save flag, left, top,
            // width and height.
            m.Method({kText, flag, flag, kNumber, kNumber, kNumber, kNumber});
            // Only an embedded picture is possible: a true link flag raises, and so does a false
            // save flag.
            if (Flag(m, 1)) m.RaiseBadValue(1, "связь с файлом рисунка не поддерживается");
            if (!Flag(m, 2)) m.RaiseBadValue(2, "рисунок сохраняется только в книге");
            const std::string& file = m.Arg(0).AsText();
            // The picture is embedded now: the caller may delete its file right after.
            std::ifstream in(file, std::ios::binary);
            Excel::Picture p;
            p.png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            // A file that cannot be opened or read raises here. Reading to the end sets eof, which
            // does not count as a failure.
            if (!in.good() && !in.eof())
                m.RaiseFailed("не удалось прочитать файл рисунка \"" + file + "\".");
            double xDpi, yDpi;
            if (!PngSize(p.png, p.widthPx, p.heightPx, xDpi, yDpi))
                m.RaiseFailed("файл \"" + file + "\" не является рисунком PNG.");
            // Its natural size comes from its resolution, as the spreadsheet takes it.
            p.xScale = Scale(m, 5, p.widthPx * 72 / xDpi);
            p.yScale = Scale(m, 6, p.heightPx * 72 / yDpi);
            const double left = m.Arg(3).AsDouble(), top = m.Arg(4).AsDouble();
            if (!std::isfinite(left) || !std::isfinite(top))
                m.RaiseBadValue(3, "положение рисунка");
            // Points become pixels for placement, so a left of 75 points puts the picture at 100
            // pixels.
            sheet_->AddPicture(std::llround(left / kPointsPerPixel),
                               std::llround(top / kPointsPerPixel), std::move(p));
            // The answered shape holds no state; the picture already belongs to the sheet.
            return ObjectPtr(std::make_shared<ShapeObject>());
        }
        m.RaiseUnknown();
    }

private:
    // msoTrue is -1, msoFalse 0; a boolean does as well.
    static bool Flag(const Member& m, size_t i) {
        const Variant& v = m.Arg(i);
        return v.GetKind() == Kind::Bool ? v.AsBool() : v.AsInt() != 0;
    }
    // −1 keeps the natural size; otherwise the size in points.
    static double Scale(const Member& m, size_t i, double naturalPt) {
        const double v = m.Arg(i).AsDouble();
        // Exactly -1 keeps the natural size. A zero, negative, NaN or infinite size raises.
        if (v == -1) return 1.0;
        if (!(v > 0) || !std::isfinite(v)) m.RaiseBadValue(i, "размер рисунка");
        return v / naturalPt;
    }

    SheetPtr sheet_;
};

class WorksheetObject : public Object {
public:
    WorksheetObject(WorkbookPtr wb, SheetPtr s) : wb_(std::move(wb)), sheet_(std::move(s)) {}
    std::string TypeName() const override { return "Worksheet"; }
    Variant Dispatch(Invoke how, std::string_view name, Args args) override {
        Member m(*this, how, name, args);
        if (m.Is("Name")) {
            if (m.Getter()) return sheet_->Name();
            m.Setter(kText);
            const std::string& n = m.Arg(0).AsText();
            // An empty reason accepts the name. Otherwise the reason goes into the error and the
            // sheet keeps its old name.
            const std::string why = wb_->CheckSheetName(*sheet_, n);
            if (!why.empty()) m.RaiseBadValue(0, "\"" + n + "\": " + why);
            sheet_->SetName(n);
            return {};
        }
        // Cells and Columns both answer the whole sheet, so Columns.AutoFit fits every column.
        if (m.Is("Cells") || m.Is("Columns")) {
            m.ReadOnly();
            return WholeSheet();
        }
        if (m.Is("Range")) {
            m.ReadOnly({kText});
            const std::string& a = m.Arg(0).AsText();
            const size_t colon = a.find(':');
            int r1, c1, r2, c2;
            // Without a colon, substr with npos takes the whole text, which is then one cell.
            bool ok = ParseAddress(std::string_view(a).substr(0, colon), r1, c1);
            if (colon == std::string::npos) {
                r2 = r1;
                c2 = c1;
            } else {
                ok = ok && ParseAddress(std::string_view(a).substr(colon + 1), r2, c2);
            }
            if (!ok) m.RaiseBadValue(0, "адрес \"" + a + "\"");
            // The corners are put in order, so "C3:A1" gives the same range as "A1:C3".
            return ObjectPtr(std::make_shared<RangeObject>(
                sheet_, std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)));
        }
        if (m.Is("Shapes")) {
            m.ReadOnly();
            return ObjectPtr(std::make_shared<ShapesObject>(sheet_));
        }
        m.RaiseUnknown();
    }

private:
    Variant WholeSheet() const {
        return ObjectPtr(
            std::make_shared<RangeObject>(sheet_, 1, 1, Excel::kMaxRows, Excel::kMaxCols));
    }

    WorkbookPtr wb_;
    SheetPtr sheet_;
};

class SheetsObject : public Object {
public:
    explicit SheetsObject(WorkbookPtr wb) : wb_(std::move(wb)) {}
    std::string TypeName() const override { return "Sheets"; }
    Variant Dispatch(Invoke how, std::string_view name, Args args) override {
        Member m(*this, how, name, args);
        if (m.Is("Add")) {
            m.Method();
            // Add takes no arguments; it appends a new sheet to the wrapped workbook and answers
            // that sheet.
            return ObjectPtr(std::make_shared<WorksheetObject>(wb_, wb_->AddSheet()));
        }
        if (m.Is("Item")) {
            m.ReadOnly({kInt});
            // Item is one-based and bounded by the current sheet count; the checked number goes to
            // SheetAt unchanged.
            const int i = IntArg(m, 0, 1, wb_->SheetCount());
            return ObjectPtr(std::make_shared<WorksheetObject>(wb_, wb_->SheetAt(i)));
        }
        m.RaiseUnknown();
    }

private:
    WorkbookPtr wb_;
};

class WorkbookObject : public Object {
public:
    explicit WorkbookObject(WorkbookPtr wb) : wb_(std::move(wb)) {}
    std::string TypeName() const override { return "Workbook"; }
    Variant Dispatch(Invoke how, std::string_view name, Args args) override {
        Member m(*this, how, name, args);
        if (m.Is("Worksheets")) {
            m.ReadOnly();
            return ObjectPtr(std::make_shared<SheetsObject>(wb_));
        }
        m.RaiseUnknown();
    }

private:
    WorkbookPtr wb_;
};

class WorkbooksObject : public Object {
public:
    explicit WorkbooksObject(AppPtr app) : app_(std::move(app)) {}
    std::string TypeName() const override { return "Workbooks"; }
    Variant Dispatch(Invoke how, std::string_view name, Args args) override {
        Member m(*this, how, name, args);
        if (m.Is("Add")) {
            m.Method();
            // Each new workbook takes the current SheetsInNewWorkbook count. Changing the count
            // later leaves existing workbooks as they are.
            app_->workbooks.push_back(std::make_shared<Workbook>(app_->sheetsInNewWorkbook));
            return ObjectPtr(std::make_shared<WorkbookObject>(app_->workbooks.back()));
        }
        if (m.Is("Item")) {
            m.ReadOnly({kInt});
            const int i = IntArg(m, 0, 1, static_cast<int32_t>(app_->workbooks.size()));
            // The checked one-based number is turned into a zero-based index into the workbook
            // list.
            return ObjectPtr(std::make_shared<WorkbookObject>(app_->workbooks[i - 1]));
        }
        m.RaiseUnknown();
    }

private:
    AppPtr app_;
};

class ApplicationObject : public Object {
public:
    ApplicationObject() : app_(std::make_shared<AppState>()) {}
    std::string TypeName() const override { return "Application"; }
    Variant Dispatch(Invoke how, std::string_view name, Args args) override {
        Member m(*this, how, name, args);
        if (m.Is("Caption")) {
            if (m.Getter()) return app_->caption;
            m.Setter(kText);
            app_->caption = m.Arg(0).AsText();
            return {};
        }
        if (m.Is("SheetsInNewWorkbook")) {
            if (m.Getter()) return app_->sheetsInNewWorkbook;
            m.Setter(kInt);
            // The sheet count of new workbooks is limited to 1 through 255.
            app_->sheetsInNewWorkbook = IntArg(m, 0, 1, 255);
            return {};
        }
        if (m.Is("Workbooks")) {
            m.ReadOnly();
            return ObjectPtr(std::make_shared<WorkbooksObject>(app_));
        }
        if (m.Is("DisplayAlerts")) {
            if (m.Getter()) return app_->displayAlerts;
            m.Setter(kBool);
            // In this object the flag is only stored and answered.
            app_->displayAlerts = m.Arg(0).AsBool();
            return {};
        }
        if (m.Is("Visible")) {
            if (m.Getter()) return app_->visible;
            m.Setter(kBool);
            const bool show = m.Arg(0).AsBool();
            // Files are written only when the state changes from hidden to visible. Setting true
            // twice writes once, while false and then true writes every workbook again.
            if (show && !app_->visible) Show();
            app_->visible = show;
            return {};
        }
        m.RaiseUnknown();
    }

private:
    // The user sees the workbooks: each goes to a file of its own and into the desktop's
    // spreadsheet application.
    void Show() {
        for (const WorkbookPtr& wb : app_->workbooks) {
            // CreateWorkbookFile is given the caption, and the same caption goes to
            // OpenWorkbookFile for the written path.
            const std::string path = Excel::CreateWorkbookFile(app_->caption);
            Excel::WriteXlsx(*wb, path, Excel::UserTempDir());
            ConsolePrint("Отчёт записан в файл \"" + path + "\"\n");
            Excel::OpenWorkbookFile(path, app_->caption);
        }
    }

    AppPtr app_;
};

}  // namespace

ObjectPtr CreateExcelApplication() {
    // Each call starts a separate application with its own state, so no workbooks are shared
    // between applications.
    return std::make_shared<ApplicationObject>();
}

}  // namespace my::Ole
