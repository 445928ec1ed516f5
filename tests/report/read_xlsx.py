#!/usr/bin/python3
"""Prints a written workbook as JSON, read by an independent reader (openpyxl) and, for the
pictures, straight from the drawing parts of the package.

{"sheets": [{"name", "cells": [{"row", "col", "kind", "value", "format", "fill", "font"}],
             "widths": {"A": 12.5}, "pictures": [{"col", "row", "colOff", "rowOff", "cx", "cy"}]}]}
kind: number, text, bool, date (value "YYYY-MM-DD"), time (value "HH:MM:SS"), datetime.
"""
import datetime
import json
import posixpath
import sys
import xml.etree.ElementTree as ET
import zipfile

import openpyxl

NS = {
    "m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "rel": "http://schemas.openxmlformats.org/package/2006/relationships",
    "xdr": "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
}


def rels(z, part):
    """Relationship id -> target part of a part."""
    folder, name = posixpath.split(part)
    path = posixpath.join(folder, "_rels", name + ".rels")
    if path not in z.namelist():
        return {}
    out = {}
    for r in ET.fromstring(z.read(path)).findall("rel:Relationship", NS):
        out[r.get("Id")] = posixpath.normpath(posixpath.join(folder, r.get("Target")))
    return out


def pictures(z):
    """Per sheet in tab order: the anchors of its pictures."""
    wb_part = "xl/workbook.xml"
    wb_rels = rels(z, wb_part)
    out = []
    for s in ET.fromstring(z.read(wb_part)).find("m:sheets", NS):
        sheet_part = wb_rels[s.get("{%s}id" % NS["r"])]
        anchors = []
        sheet_rels = rels(z, sheet_part)
        drawing = ET.fromstring(z.read(sheet_part)).find("m:drawing", NS)
        if drawing is not None:
            part = sheet_rels[drawing.get("{%s}id" % NS["r"])]
            for a in ET.fromstring(z.read(part)):
                frm = a.find("xdr:from", NS)
                ext = a.find("xdr:ext", NS)
                if ext is None:
                    ext = a.find(".//{http://schemas.openxmlformats.org/drawingml/2006/main}ext")
                anchors.append({
                    "col": int(frm.find("xdr:col", NS).text),
                    "row": int(frm.find("xdr:row", NS).text),
                    "colOff": int(frm.find("xdr:colOff", NS).text),
                    "rowOff": int(frm.find("xdr:rowOff", NS).text),
                    "cx": int(ext.get("cx")) if ext is not None else -1,
                    "cy": int(ext.get("cy")) if ext is not None else -1,
                })
        out.append(anchors)
    return out


def cell_json(c):
    v = c.value
    if isinstance(v, bool):
        kind = "bool"
    elif isinstance(v, (int, float)):
        kind = "number"
    elif isinstance(v, datetime.datetime):
        if (v.hour, v.minute, v.second) == (0, 0, 0):
            kind, v = "date", v.date().isoformat()
        else:
            kind, v = "datetime", v.isoformat()
    elif isinstance(v, datetime.date):
        kind, v = "date", v.isoformat()
    elif isinstance(v, datetime.time):
        kind, v = "time", v.strftime("%H:%M:%S")
    elif v is None:
        kind = "empty"
    else:
        kind = "text"
    fill = c.fill.fgColor.rgb if c.fill is not None and c.fill.fill_type == "solid" else None
    font = None
    if c.font is not None and c.font.color is not None and c.font.color.type == "rgb":
        font = c.font.color.rgb
    return {"row": c.row, "col": c.column, "kind": kind, "value": v,
            "format": c.number_format, "fill": fill, "font": font}


def main(path):
    wb = openpyxl.load_workbook(path)
    with zipfile.ZipFile(path) as z:
        pics = pictures(z)
    out = {"sheets": []}
    for ws, anchors in zip(wb.worksheets, pics):
        cells = []
        for row in ws.iter_rows():
            for c in row:
                if c.value is None and (c.fill is None or c.fill.fill_type is None):
                    continue
                cells.append(cell_json(c))
        widths = {k: d.width for k, d in ws.column_dimensions.items() if d.customWidth}
        out["sheets"].append({"name": ws.title, "cells": cells, "widths": widths,
                              "pictures": anchors})
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
