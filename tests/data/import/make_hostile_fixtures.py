#!/usr/bin/python3
"""Writes the damaged, hostile and special spreadsheets of this directory (run once; the
files are committed). The ordinary fixtures come from make_fixtures.py.

    cd tests/data/import && /usr/bin/python3 make_hostile_fixtures.py

Files that crashed or stalled a reader running inside the server:
  - gruppen_tief.ods: 300,000 nested table:table-row-group elements (35 KB);
  - laeufe_tief.xlsx: a shared string whose runs are nested 100,000 deep;
  - byte_kaputt.xls: tabelle.xls with byte 1992 set to 0x3A, which makes libfreexl 1.0.6
    read out of bounds (SIGSEGV) while its compound-file structure still looks sound;
  - bombe.xlsx: shared strings that unpack to 40 MiB from about 40 KB.
Files that must be refused, not read as empty cells:
  - gemeinsam_fehlt.xlsx: a shared-string index beyond the list; gemeinsam_negativ.xlsx:
    a negative one;
  - formel_ohne_wert.xlsx (C5) and formel_ohne_wert.ods (B3): a formula without its stored
    result, as scripts write them.
Cells that must read as a spreadsheet shows them:
  - datum_wahrheit.xlsx: dates as ISO cells (t="d"), booleans (t="b"), a formula with its
    stored result;
  - datum_wahrheit.ods: the same table in OpenDocument;
  - zeilen.xlsx: a table in the row layout (one value per row, its index in column A):
    12 | 1.5 | 7  and  13 | 2.5 | 8.
Zip entries get a fixed time stamp, so running the script again gives the same bytes.
"""
import zipfile

STAMP = (2024, 3, 15, 0, 0, 0)
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
ODS_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"')


def write_zip(name, members):
    with zipfile.ZipFile(name, "w", zipfile.ZIP_DEFLATED) as z:
        for member, data in members:
            info = zipfile.ZipInfo(member, STAMP)
            info.compress_type = zipfile.ZIP_STORED if member == "mimetype" else zipfile.ZIP_DEFLATED
            z.writestr(info, data, compresslevel=9)


def xlsx(name, rows, sst=None):
    """rows: the <row> elements of the first sheet; sst: the shared-strings part or None."""
    wb = ('<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="' + MAIN + '" '
          'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
          '<sheets><sheet name="Daten" sheetId="1" r:id="rId1"/></sheets></workbook>')
    rels = ('<?xml version="1.0" encoding="UTF-8"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
    sheet = ('<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="' + MAIN + '"><sheetData>' + rows +
             '</sheetData></worksheet>')
    members = [("xl/workbook.xml", wb), ("xl/_rels/workbook.xml.rels", rels), ("xl/worksheets/sheet1.xml", sheet)]
    if sst is not None:
        members.append(("xl/sharedStrings.xml", sst))
    write_zip(name, members)


def ods(name, rows):
    content = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content ' + ODS_NS +
               ' office:version="1.2"><office:body><office:spreadsheet><table:table table:name="Daten">' + rows +
               '</table:table></office:spreadsheet></office:body></office:document-content>')
    write_zip(name, [("mimetype", "application/vnd.oasis.opendocument.spreadsheet"), ("content.xml", content)])


def sst(*items):
    return ('<?xml version="1.0" encoding="UTF-8"?><sst xmlns="' + MAIN + '">' + "".join(items) + '</sst>')


HEADER = '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>12</v></c><c r="C1"><v>13</v></c></row>'


def main():
    # Row groups nested 300,000 deep around one row.
    depth = 300000
    ods("gruppen_tief.ods", "<table:table-row-group>" * depth +
        '<table:table-row><table:table-cell office:value-type="float" office:value="1"/></table:table-row>' +
        "</table:table-row-group>" * depth)
    # Runs nested 100,000 deep inside the first shared string.
    depth = 100000
    xlsx("laeufe_tief.xlsx", HEADER, sst("<si>" + "<r>" * depth + "<t>Datum</t>" + "</r>" * depth + "</si>"))
    # 40 MiB of shared strings from a few kilobytes.
    xlsx("bombe.xlsx", HEADER, sst("<si><t>Datum</t></si>", "<si><t>" + "x" * (40 * 1024 * 1024) + "</t></si>"))
    xlsx("gemeinsam_fehlt.xlsx", HEADER.replace('<v>0</v>', '<v>5</v>'), sst("<si><t>Datum</t></si>"))
    xlsx("gemeinsam_negativ.xlsx", HEADER.replace('<v>0</v>', '<v>-1</v>'), sst("<si><t>Datum</t></si>"))
    # C5 holds a formula as a script writes it: no stored result.
    rows = HEADER + "".join(
        '<row r="%d"><c r="A%d" t="s"><v>1</v></c><c r="B%d"><v>%d</v></c><c r="C%d"><v>1</v></c></row>'
        % (r, r, r, r, r) for r in range(2, 5))
    rows += '<row r="5"><c r="A5" t="s"><v>1</v></c><c r="B5"><v>5</v></c><c r="C5"><f>B5*2</f><v></v></c></row>'
    xlsx("formel_ohne_wert.xlsx", rows, sst("<si><t>Datum</t></si>", "<si><t>15.03.2024</t></si>"))
    ods("formel_ohne_wert.ods",
        '<table:table-row><table:table-cell office:value-type="string"><text:p>Datum</text:p></table:table-cell>'
        '<table:table-cell office:value-type="float" office:value="12"/></table:table-row>'
        '<table:table-row><table:table-cell office:value-type="date" office:date-value="2024-03-15"/>'
        '<table:table-cell office:value-type="float" office:value="1"/></table:table-row>'
        '<table:table-row><table:table-cell office:value-type="date" office:date-value="2024-03-16"/>'
        '<table:table-cell table:formula="of:=[.B2]*2"/></table:table-row>')
    # Dates as ISO cells, booleans, a formula with its result.
    xlsx("datum_wahrheit.xlsx",
         HEADER +
         '<row r="2"><c r="A2" t="d"><v>2024-03-15T00:00:00</v></c><c r="B2" t="b"><v>1</v></c>'
         '<c r="C2"><f>B2+1</f><v>2</v></c></row>'
         '<row r="3"><c r="A3" t="d"><v>2024-03-16</v></c><c r="B3" t="b"><v>0</v></c>'
         '<c r="C3" t="n"><v>0.5</v></c></row>',
         sst("<si><t>Datum</t></si>"))
    ods("datum_wahrheit.ods",
        '<table:table-row><table:table-cell office:value-type="string"><text:p>Datum</text:p></table:table-cell>'
        '<table:table-cell office:value-type="float" office:value="12"/>'
        '<table:table-cell office:value-type="float" office:value="13"/></table:table-row>'
        '<table:table-row><table:table-cell office:value-type="date" office:date-value="2024-03-15T00:00:00"/>'
        '<table:table-cell office:value-type="boolean" office:boolean-value="true"/>'
        '<table:table-cell table:formula="of:=[.B2]+1" office:value-type="float" office:value="2"/></table:table-row>'
        '<table:table-row><table:table-cell office:value-type="date" office:date-value="2024-03-16"/>'
        '<table:table-cell office:value-type="boolean" office:boolean-value="false"/>'
        '<table:table-cell office:value-type="float" office:value="0.5"/></table:table-row>')
    xlsx("zeilen.xlsx",
         '<row r="1"><c r="A1"><v>12</v></c><c r="B1"><v>1.5</v></c><c r="C1"><v>7</v></c></row>'
         '<row r="2"><c r="A2"><v>13</v></c><c r="B2"><v>2.5</v></c><c r="C2"><v>8</v></c></row>')
    # One damaged byte in the sheet's records.
    xls = bytearray(open("tabelle.xls", "rb").read())
    xls[1992] = 0x3A
    open("byte_kaputt.xls", "wb").write(bytes(xls))


if __name__ == "__main__":
    main()
