# SPDX-License-Identifier: MIT
"""The web benchmark's workbook: an .xlsx of ROWS rows of five columns (Vorname, Nachname, Ort as
shared strings, Nr and Betrag as numbers, each cell styled as a spreadsheet writes it), the first
names drawn from tests/data/names.txt's well-formed UTF-8 ones with a fixed seed. The sheet's XML
is streamed into the zip, never whole in memory. Prints the sheet XML's size in bytes.

Usage: /usr/bin/python3 bench/web_workbook.py ROWS PATH
"""
import os
import random
import sys
import zipfile
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fixture_names import load_names  # noqa: E402

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
RELATIONS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PACKAGE = "http://schemas.openxmlformats.org/package/2006/relationships"


def main():
    rows, path = int(sys.argv[1]), sys.argv[2]
    names = []
    for name in load_names():
        try:
            text = name.decode("utf-8")
        except UnicodeDecodeError:
            continue
        if text and "\n" not in text and "\r" not in text:
            names.append(text)
    surnames = ["Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker"]
    places = ["Köln", "Wien", "Bern", "Graz", "Zürich", "Linz", "Basel", "Hamburg"]
    strings = ["Vorname", "Nachname", "Ort", "Nr", "Betrag"] + names + surnames + places
    first = 5
    surname_at = first + len(names)
    place_at = surname_at + len(surnames)
    randomness = random.Random(20261222)
    size = 0
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        archive.writestr("[Content_Types].xml",
                         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                         '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                         f'<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                         '<Default Extension="xml" ContentType="application/xml"/>'
                         '<Override PartName="/xl/workbook.xml" '
                         'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
                         '<Override PartName="/xl/worksheets/sheet1.xml" '
                         'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                         '</Types>')
        archive.writestr("_rels/.rels",
                         f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="{PACKAGE}">'
                         f'<Relationship Id="rId1" Type="{RELATIONS}/officeDocument" Target="xl/workbook.xml"/>'
                         '</Relationships>')
        archive.writestr("xl/workbook.xml",
                         f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<workbook xmlns="{MAIN}" '
                         f'xmlns:r="{RELATIONS}"><sheets><sheet name="Kunden" sheetId="1" r:id="rId1"/>'
                         '</sheets></workbook>')
        archive.writestr("xl/_rels/workbook.xml.rels",
                         f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="{PACKAGE}">'
                         f'<Relationship Id="rId1" Type="{RELATIONS}/worksheet" Target="worksheets/sheet1.xml"/>'
                         f'<Relationship Id="rId2" Type="{RELATIONS}/sharedStrings" Target="sharedStrings.xml"/>'
                         '</Relationships>')
        archive.writestr("xl/sharedStrings.xml",
                         f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<sst xmlns="{MAIN}" '
                         f'uniqueCount="{len(strings)}">' + "".join(f"<si><t>{escape(text)}</t></si>" for text in strings)
                         + "</sst>")
        with archive.open("xl/worksheets/sheet1.xml", "w") as sheet:
            def write(text):
                nonlocal size
                data = text.encode()
                size += len(data)
                sheet.write(data)

            write(f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="{MAIN}" '
                  f'xmlns:r="{RELATIONS}"><dimension ref="A1:E{rows + 1}"/><sheetViews><sheetView '
                  'workbookViewId="0"/></sheetViews><sheetFormatPr defaultRowHeight="12.8"/><sheetData>')
            write('<row r="1" spans="1:5">' + "".join(
                f'<c r="{column}1" s="1" t="s"><v>{index}</v></c>' for index, column in enumerate("ABCDE"))
                  + "</row>")
            block = []
            for row in range(2, rows + 2):
                name = first + randomness.randrange(len(names))
                surname = surname_at + randomness.randrange(len(surnames))
                place = place_at + randomness.randrange(len(places))
                block.append(
                    f'<row r="{row}" spans="1:5" s="2" customFormat="false" ht="12.8" hidden="false" '
                    f'customHeight="false" outlineLevel="0" collapsed="false">'
                    f'<c r="A{row}" s="2" t="s"><v>{name}</v></c><c r="B{row}" s="2" t="s"><v>{surname}</v></c>'
                    f'<c r="C{row}" s="2" t="s"><v>{place}</v></c><c r="D{row}" s="3" t="n"><v>{row - 1}</v></c>'
                    f'<c r="E{row}" s="4" t="n"><v>{randomness.randrange(100000) / 100}</v></c></row>')
                if len(block) == 10000:
                    write("".join(block))
                    block.clear()
            write("".join(block) + "</sheetData></worksheet>")
    print(size)


if __name__ == "__main__":
    main()
