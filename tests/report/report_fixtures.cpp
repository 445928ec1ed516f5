#include "report/report_fixtures.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <QJsonDocument>

#include "frame/format.h"

namespace test {

using my::Ole::Invoke;
using my::Ole::Kind;
using my::Ole::Variant;

std::string VariantText(const Variant& v) {
    switch (v.GetKind()) {
        case Kind::Empty:
            return "<empty>";
        case Kind::Text:
            return "\"" + v.AsText() + "\"";
        case Kind::Int:
            return std::to_string(v.AsInt());
        case Kind::Double:
            return Format("%g", v.AsDouble());
        case Kind::Bool:
            return v.AsBool() ? "true" : "false";
        case Kind::Object:
            return "<object>";
    }
    return "?";
}

Variant RecordingObject::Dispatch(Invoke how, std::string_view member, my::Ole::Args args) {
    // Only AddPicture with a text first argument counts as a picture; its first argument is the
    // file path.
    const bool picture = member == "AddPicture" && !args.empty() && args[0].GetKind() == Kind::Text;
    std::string list;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) list += ",";
        // The path is replaced by "<png>" so recorded lines do not depend on the temp file's name.
        list += i == 0 && picture ? "<png>" : VariantText(args[i]);
    }
    if (picture) {
        const std::string& file = args[0].AsText();
        rec_->pictureFiles.push_back(file);
        // A missing file or one shorter than four bytes leaves in.good() false, so false is
        // recorded; otherwise bytes 1 to 3 must read "PNG".
        std::ifstream in(file, std::ios::binary);
        char sig[4] = {};
        in.read(sig, 4);
        rec_->pictureWasPng.push_back(in.good() && std::string(sig + 1, 3) == "PNG");
    }
    // Objects are named by path: member "Workbooks" on "app" gives "app.Workbooks".
    const std::string name = path_ + "." + std::string(member);
    Variant result;
    std::string line;
    switch (how) {
        case Invoke::Get:
            line = "get " + name + (args.empty() ? "" : "(" + list + ")");
            // Top and Left give fixed numbers; any other Get gives a child whose path keeps the
            // arguments, e.g. Item with 1 on "app.Workbooks" gives "app.Workbooks.Item(1)".
            if (member == "Top")
                result = 15.0;
            else if (member == "Left")
                result = 240.0;
            else
                result = my::Ole::ObjectPtr(std::make_shared<RecordingObject>(
                    rec_, name + (args.empty() ? "" : "(" + list + ")")));
            break;
        // A Set returns an empty Variant.
        case Invoke::Set:
            line = "set " + name + " = " + list;
            break;
        case Invoke::Call:
            line = "call " + name + "(" + list + ")";
            // A Call's child path always ends in "()", whatever the arguments:
            // "app.Workbooks.Add()".
            result = my::Ole::ObjectPtr(std::make_shared<RecordingObject>(rec_, name + "()"));
            break;
    }
    // The line is stored before onCall runs, so the callback already finds it in calls.
    rec_->calls.push_back(line);
    if (rec_->onCall) rec_->onCall(line);
    return result;
}

ScopedRecordingExcel::ScopedRecordingExcel() : rec_(std::make_shared<CallRecorder>()) {
    // The factory holds its own reference, so the recorder outlives this object as long as the
    // factory or its objects exist.
    auto rec = rec_;
    prev_ = my::Ole::RegisterOleServer(
        "Excel.Application", [rec] { return std::make_shared<RecordingObject>(rec, "app"); });
}

// Puts back the factory that the constructor's registration returned.
ScopedRecordingExcel::~ScopedRecordingExcel() {
    my::Ole::RegisterOleServer("Excel.Application", prev_);
}

// Gives an empty list when the folder cannot be opened; names come in readdir order, unsorted.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") out.push_back(n);
        }
        ::closedir(d);
    }
    return out;
}

std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    // Each quote closes the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Returns whatever was read, empty if popen fails; the command's exit status is not checked.
std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

QJsonObject SheetView::At(int row, int col) const {
    auto it = cells.find({row, col});
    // A missing cell gives an empty object, so Text reads "" and Number reads 0.
    return it == cells.end() ? QJsonObject() : it->second;
}

std::string SheetView::Text(int row, int col) const {
    return At(row, col)["value"].toString().toStdString();
}

std::string SheetView::Kind(int row, int col) const {
    const QJsonObject c = At(row, col);
    return c.isEmpty() ? "none" : c["kind"].toString().toStdString();
}

double SheetView::Number(int row, int col) const {
    return At(row, col)["value"].toDouble();
}

std::string SheetView::NumberFormat(int row, int col) const {
    return At(row, col)["format"].toString().toStdString();
}

double SheetView::Width(const char* column) const {
    // A column absent from widths reads -1.
    return widths[column].toDouble(-1);
}

std::vector<SheetView> ReadWorkbook(const std::string& xlsx, std::string* readerOutput) {
    // Stderr is merged into the output, so readerOutput also carries the script's error messages.
    const std::string json =
        RunCommand(std::string(ZELMAR_SYSTEM_PYTHON) + " " + ShellQuote(READ_XLSX_SCRIPT) + " " +
                   ShellQuote(xlsx) + " 2>&1");
    if (readerOutput) *readerOutput = json;
    // Output that is not JSON gives a null document whose object has no "sheets", so the result is
    // empty.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json));
    std::vector<SheetView> out;
    for (const QJsonValue& s : doc.object()["sheets"].toArray()) {
        SheetView v;
        v.name = s["name"].toString().toStdString();
        for (const QJsonValue& c : s["cells"].toArray())
            v.cells[{c["row"].toInt(), c["col"].toInt()}] = c.toObject();
        v.widths = s["widths"].toObject();
        v.pictures = s["pictures"].toArray();
        out.push_back(v);
    }
    return out;
}

}  // namespace test
