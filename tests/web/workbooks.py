# SPDX-License-Identifier: MIT
"""Small workbooks for the page's test, written with python's zipfile, and read back.

  workbooks.py make PATH BOOK   writes an .xlsx or an .ods (by PATH's suffix) from BOOK, JSON:
      {"sheets": [{"name": ..., "rows": [[cell, ...], ...]}, ...]}; a cell is a string (xlsx: a
      shared string), {"inline": text} (xlsx: an inline string), a number, or null (no cell).
  workbooks.py ole PATH NAME... writes an OLE compound file whose root holds empty streams of
      these names (EncryptionInfo and EncryptedPackage: a password-protected workbook;
      Workbook: an old .xls).
  workbooks.py read PATH        prints JSON: the archive's entries in order (name, method, the
      SHA-256 of the inflated bytes) and each sheet's rows as texts, '' where there is no cell.
"""
import hashlib
import json
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree
import zipfile
from xml.sax.saxutils import escape, quoteattr

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
RELATIONS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"
TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
TEXT = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"


def column_name(index):
    name = ""
    index += 1
    while index > 0:
        index, rest = divmod(index - 1, 26)
        name = chr(65 + rest) + name
    return name


def make_xlsx(path, sheets):
    strings = []
    positions = {}

    def shared(text):
        if text not in positions:
            positions[text] = len(strings)
            strings.append(text)
        return positions[text]

    parts = []
    for number, sheet in enumerate(sheets, 1):
        rows = []
        width = 0
        for row_number, row in enumerate(sheet["rows"], 1):
            cells = []
            for column, cell in enumerate(row):
                ref = f"{column_name(column)}{row_number}"
                if cell is None:
                    continue
                width = max(width, column + 1)
                if isinstance(cell, dict):
                    cells.append(f'<c r="{ref}" t="inlineStr"><is><t>{escape(cell["inline"])}</t></is></c>')
                elif isinstance(cell, str):
                    cells.append(f'<c r="{ref}" t="s"><v>{shared(cell)}</v></c>')
                else:
                    cells.append(f'<c r="{ref}"><v>{cell}</v></c>')
            rows.append(f'<row r="{row_number}">{"".join(cells)}</row>')
        last = f"{column_name(max(width, 1) - 1)}{max(len(sheet['rows']), 1)}"
        parts.append((f"xl/worksheets/sheet{number}.xml",
                      f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                      f'<worksheet xmlns="{MAIN}" xmlns:r="{RELATIONS}"><dimension ref="A1:{last}"/>'
                      f'<sheetData>{"".join(rows)}</sheetData></worksheet>'))
    listed = "".join(f'<sheet name={quoteattr(sheet["name"])} sheetId="{number}" r:id="rId{number}"/>'
                     for number, sheet in enumerate(sheets, 1))
    relations = "".join(
        f'<Relationship Id="rId{number}" Type="{RELATIONS}/worksheet" Target="worksheets/sheet{number}.xml"/>'
        for number in range(1, len(sheets) + 1))
    relations += (f'<Relationship Id="rId{len(sheets) + 1}" Type="{RELATIONS}/sharedStrings" '
                  'Target="sharedStrings.xml"/>'
                  f'<Relationship Id="rId{len(sheets) + 2}" Type="{RELATIONS}/styles" Target="styles.xml"/>')
    overrides = "".join(
        f'<Override PartName="/xl/worksheets/sheet{number}.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        for number in range(1, len(sheets) + 1))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("[Content_Types].xml",
                         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                         '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                         '<Default Extension="xml" ContentType="application/xml"/>'
                         '<Override PartName="/xl/workbook.xml" '
                         'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
                         f'{overrides}</Types>')
        archive.writestr("_rels/.rels",
                         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                         '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                         f'<Relationship Id="rId1" Type="{RELATIONS}/officeDocument" Target="xl/workbook.xml"/>'
                         '</Relationships>')
        archive.writestr("xl/workbook.xml",
                         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                         f'<workbook xmlns="{MAIN}" xmlns:r="{RELATIONS}"><sheets>{listed}</sheets></workbook>')
        archive.writestr("xl/_rels/workbook.xml.rels",
                         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                         '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                         f'{relations}</Relationships>')
        for name, text in parts:
            archive.writestr(name, text)
        archive.writestr("xl/sharedStrings.xml",
                         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                         f'<sst xmlns="{MAIN}" count="{len(strings)}" uniqueCount="{len(strings)}">'
                         + "".join(f"<si><t>{escape(text)}</t></si>" for text in strings) + "</sst>")
        archive.writestr("xl/styles.xml", f'<styleSheet xmlns="{MAIN}"/>')
        # A stored entry, which must come back as it was.
        archive.writestr("docProps/app.xml", "<Properties><Application>quorbel test</Application></Properties>",
                         compress_type=zipfile.ZIP_STORED)


def make_ods(path, sheets):
    tables = []
    for sheet in sheets:
        rows = []
        for row in sheet["rows"]:
            cells = []
            for cell in row:
                if cell is None:
                    cells.append("<table:table-cell/>")
                elif isinstance(cell, (int, float)):
                    cells.append(f'<table:table-cell office:value-type="float" office:value="{cell}">'
                                 f"<text:p>{cell}</text:p></table:table-cell>")
                else:
                    text = cell["inline"] if isinstance(cell, dict) else cell
                    cells.append(f'<table:table-cell office:value-type="string"><text:p>{escape(text)}'
                                 "</text:p></table:table-cell>")
            rows.append(f'<table:table-row>{"".join(cells)}</table:table-row>')
        tables.append(f'<table:table table:name={quoteattr(sheet["name"])}>{"".join(rows)}</table:table>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("mimetype", "application/vnd.oasis.opendocument.spreadsheet",
                         compress_type=zipfile.ZIP_STORED)
        archive.writestr("content.xml",
                         '<?xml version="1.0" encoding="UTF-8"?>\n'
                         f'<office:document-content xmlns:office="{OFFICE}" xmlns:table="{TABLE}" '
                         f'xmlns:text="{TEXT}" office:version="1.3"><office:body><office:spreadsheet>'
                         f'{"".join(tables)}</office:spreadsheet></office:body></office:document-content>')
        archive.writestr("styles.xml", f'<office:document-styles xmlns:office="{OFFICE}"/>')
        archive.writestr("META-INF/manifest.xml",
                         '<?xml version="1.0" encoding="UTF-8"?>\n'
                         '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">'
                         '<manifest:file-entry manifest:full-path="/" '
                         'manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>'
                         '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
                         "</manifest:manifest>")


def make_ole(path, names):
    """A compound file of 512-byte sectors: the header, one FAT sector (0), one directory
    sector (1) with the root and up to three streams, each empty; the streams are the root's
    child and its right siblings in a chain."""
    free, end_of_chain, fat_sector, no_stream = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF
    header = struct.pack("<8s16sHHHHH6sIIIIIIIII", bytes.fromhex("d0cf11e0a1b11ae1"), bytes(16),
                         0x3E, 3, 0xFFFE, 9, 6, bytes(6), 0, 1, 1, 0, 4096, end_of_chain, 0,
                         end_of_chain, 0)
    header += struct.pack("<I", 0) + struct.pack("<I", free) * 108
    fat = struct.pack("<II", fat_sector, end_of_chain) + struct.pack("<I", free) * 126

    def entry(name, kind, child, right):
        encoded = (name + "\0").encode("utf-16-le")
        return struct.pack("<64sHBBIII16sIQQIII", encoded, len(encoded), kind, 1, no_stream, right, child,
                           bytes(16), 0, 0, 0, end_of_chain, 0, 0)

    entries = [entry("Root Entry", 5, 1 if names else no_stream, no_stream)]
    for index, name in enumerate(names):
        entries.append(entry(name, 2, no_stream, index + 2 if index + 1 < len(names) else no_stream))
    directory = b"".join(entries).ljust(512, b"\0")
    with open(path, "wb") as file:
        file.write(header + fat + directory)


def column_index(ref):
    letters = re.match(r"[A-Z]+", ref).group(0)
    index = 0
    for letter in letters:
        index = index * 26 + ord(letter) - 64
    return index - 1


def xlsx_sheets(archive):
    namespaces = {"m": MAIN, "r": RELATIONS}
    strings = []
    if "xl/sharedStrings.xml" in archive.namelist():
        for item in ElementTree.fromstring(archive.read("xl/sharedStrings.xml")).findall("m:si", namespaces):
            strings.append("".join(text.text or "" for text in item.iter(f"{{{MAIN}}}t")))
    relations = {relation.get("Id"): relation.get("Target") for relation in
                 ElementTree.fromstring(archive.read("xl/_rels/workbook.xml.rels"))}
    sheets = []
    for sheet in ElementTree.fromstring(archive.read("xl/workbook.xml")).iter(f"{{{MAIN}}}sheet"):
        part = "xl/" + relations[sheet.get(f"{{{RELATIONS}}}id")]
        rows = []
        for row in ElementTree.fromstring(archive.read(part)).iter(f"{{{MAIN}}}row"):
            texts = []
            for cell in row.findall("m:c", namespaces):
                kind = cell.get("t")
                if kind == "inlineStr":
                    text = "".join(part.text or "" for part in cell.iter(f"{{{MAIN}}}t"))
                else:
                    value = cell.find("m:v", namespaces)
                    text = "" if value is None else value.text or ""
                    if kind == "s":
                        text = strings[int(text)]
                column = column_index(cell.get("r"))
                texts.extend([""] * (column + 1 - len(texts)))
                texts[column] = text
            rows.append(texts)
        sheets.append({"name": sheet.get("name"), "part": part, "rows": rows})
    return sheets


def ods_sheets(archive):
    content = ElementTree.fromstring(archive.read("content.xml"))
    sheets = []
    for table in content.iter(f"{{{TABLE}}}table"):
        rows = []
        for row in table.iter(f"{{{TABLE}}}table-row"):
            texts = []
            for cell in row:
                repeat = int(cell.get(f"{{{TABLE}}}number-columns-repeated", "1"))
                text = "\n".join("".join(paragraph.itertext()) for paragraph in cell.iter(f"{{{TEXT}}}p"))
                texts.extend([text] * repeat)
            while texts and texts[-1] == "":
                texts.pop()
            rows.extend([texts] * int(row.get(f"{{{TABLE}}}number-rows-repeated", "1")))
        sheets.append({"name": table.get(f"{{{TABLE}}}name"), "part": "content.xml", "rows": rows})
    return sheets


def read(path):
    with zipfile.ZipFile(path) as archive:
        entries = [{"name": info.filename, "method": info.compress_type,
                    "sha256": hashlib.sha256(archive.read(info.filename)).hexdigest()}
                   for info in archive.infolist()]
        sheets = ods_sheets(archive) if "content.xml" in archive.namelist() else xlsx_sheets(archive)
    print(json.dumps({"entries": entries, "sheets": sheets}, ensure_ascii=False))


def main():
    if sys.argv[1] == "ole":
        make_ole(sys.argv[2], sys.argv[3:])
    elif sys.argv[1] == "make":
        book = json.loads(sys.argv[3])
        (make_ods if sys.argv[2].endswith(".ods") else make_xlsx)(sys.argv[2], book["sheets"])
    else:
        read(sys.argv[2])


if __name__ == "__main__":
    main()
