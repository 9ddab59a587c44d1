#!/usr/bin/python3
"""Writes the small import fixtures of this directory (run once; the files are committed).

    cd tests/data/import && /usr/bin/python3 make_fixtures.py

Text files are Windows-1252 with CR LF, as the plants' programs write them. The three
spreadsheets hold the same table as tabelle.txt:

    Datum       12    13
    15.03.2024  7,5
    16.03.2024  8     0,25

with the header indexes and values as numbers and the dates as date cells:
  - tabelle.xlsx and tabelle.ods are zip archives of XML written by hand with zipfile
    (shared strings, a date style and an inline string in the .xlsx);
  - tabelle.xls (BIFF8) is written with xlwt (Debian package python3-xlwt, for
    /usr/bin/python3); without it the .xls is left as it is.
kaputt.xlsx is tabelle.xlsx cut after 300 bytes (a damaged download); gross.ods has 500 x 400
used cells, more than the import table's 367 x 367; riesig_deklariert.xls is tabelle.xls
whose sheets declare 65536 x 256 cells each (the reader refuses it before the library
sets up a table of that size); klein.xls holds the first two rows and columns of the table
with its workbook stream in the compound file's mini stream.
Zip entries get a fixed time stamp, so running the script again gives the same bytes.
"""
import datetime
import zipfile

STAMP = (2024, 3, 15, 0, 0, 0)


def text(name, lines, end="\r\n"):
    with open(name, "wb") as f:
        f.write("".join(line + end for line in lines).encode("cp1252"))


def write_zip(name, members):
    with zipfile.ZipFile(name, "w", zipfile.ZIP_DEFLATED) as z:
        for member, data in members:
            info = zipfile.ZipInfo(member, STAMP)
            # The .ods mimetype goes first and uncompressed, as the format asks.
            info.compress_type = zipfile.ZIP_STORED if member == "mimetype" else zipfile.ZIP_DEFLATED
            z.writestr(info, data)


def xlsx(name):
    ct = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
          '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
          '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
          '<Default Extension="xml" ContentType="application/xml"/>'
          '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
          '<Override PartName="/xl/worksheets/daten.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
          '</Types>')
    rels = ('<?xml version="1.0" encoding="UTF-8"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
            '</Relationships>')
    wb = ('<?xml version="1.0" encoding="UTF-8"?>'
          '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
          'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
          '<sheets><sheet name="Daten" sheetId="1" r:id="rId7"/><sheet name="Leer" sheetId="2" r:id="rId8"/></sheets>'
          '</workbook>')
    wbrels = ('<?xml version="1.0" encoding="UTF-8"?>'
              '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
              '<Relationship Id="rId8" Type="worksheet" Target="worksheets/leer.xml"/>'
              '<Relationship Id="rId7" Type="worksheet" Target="worksheets/daten.xml"/>'
              '</Relationships>')
    styles = ('<?xml version="1.0" encoding="UTF-8"?>'
              '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
              '<numFmts count="1"><numFmt numFmtId="164" formatCode="dd/mm/yyyy"/></numFmts>'
              '<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/></cellXfs>'
              '</styleSheet>')
    sst = ('<?xml version="1.0" encoding="UTF-8"?>'
           '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="1" uniqueCount="1">'
           '<si><r><t>Dat</t></r><r><t>um</t></r></si></sst>')
    # 45366 = 15.03.2024, 45367 = 16.03.2024 (days since 30.12.1899).
    sheet = ('<?xml version="1.0" encoding="UTF-8"?>'
             '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
             '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>12</v></c><c r="C1"><v>13</v></c></row>'
             '<row r="2"><c r="A2" s="1"><v>45366</v></c><c r="B2"><v>7.5</v></c><c r="C2" s="0"/></row>'
             '<row r="3"><c r="A3" s="2"><v>45367</v></c><c r="B3"><f>B2+0.5</f><v>8</v></c>'
             '<c r="C3"><v>0.25</v></c></row>'
             '</sheetData></worksheet>')
    empty = ('<?xml version="1.0" encoding="UTF-8"?>'
             '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
             '<row r="9"><c r="Z9" t="inlineStr"><is><t>anderes Blatt</t></is></c></row>'
             '</sheetData></worksheet>')
    write_zip(name, [("[Content_Types].xml", ct), ("_rels/.rels", rels), ("xl/workbook.xml", wb),
                     ("xl/_rels/workbook.xml.rels", wbrels), ("xl/styles.xml", styles),
                     ("xl/sharedStrings.xml", sst), ("xl/worksheets/daten.xml", sheet),
                     ("xl/worksheets/leer.xml", empty)])


def ods(name):
    ns = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"')
    content = ('<?xml version="1.0" encoding="UTF-8"?>'
               '<office:document-content ' + ns + ' office:version="1.2"><office:body><office:spreadsheet>'
               '<table:table table:name="Daten">'
               '<table:table-row><table:table-cell office:value-type="string"><text:p>Datum</text:p></table:table-cell>'
               '<table:table-cell office:value-type="float" office:value="12"><text:p>12</text:p></table:table-cell>'
               '<table:table-cell office:value-type="float" office:value="13"><text:p>13</text:p></table:table-cell>'
               '<table:table-cell table:number-columns-repeated="1020"/></table:table-row>'
               '<table:table-row><table:table-cell office:value-type="date" office:date-value="2024-03-15"><text:p>15.03.24</text:p></table:table-cell>'
               '<table:table-cell office:value-type="float" office:value="7.5"><text:p>7,50</text:p></table:table-cell>'
               '<table:table-cell table:number-columns-repeated="1022"/></table:table-row>'
               '<table:table-row><table:table-cell office:value-type="date" office:date-value="2024-03-16T00:00:00"><text:p>16.03.24</text:p></table:table-cell>'
               '<table:table-cell office:value-type="float" office:value="8"><text:p>8</text:p></table:table-cell>'
               '<table:table-cell office:value-type="float" office:value="0.25"><text:p>0,25</text:p></table:table-cell>'
               '<table:table-cell table:number-columns-repeated="1021"/></table:table-row>'
               '<table:table-row table:number-rows-repeated="1048573"><table:table-cell table:number-columns-repeated="1024"/></table:table-row>'
               '</table:table>'
               '<table:table table:name="Leer"><table:table-row><table:table-cell office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row></table:table>'
               '</office:spreadsheet></office:body></office:document-content>')
    write_zip(name, [("mimetype", "application/vnd.oasis.opendocument.spreadsheet"), ("content.xml", content)])


def big_ods(name):
    """500 rows x 400 columns of 1 (repeated cells): more than the import table holds."""
    ns = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"')
    content = ('<?xml version="1.0" encoding="UTF-8"?>'
               '<office:document-content ' + ns + '><office:body><office:spreadsheet><table:table>'
               '<table:table-row table:number-rows-repeated="500">'
               '<table:table-cell table:number-columns-repeated="400" office:value-type="float" office:value="1"/>'
               '</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>')
    write_zip(name, [("mimetype", "application/vnd.oasis.opendocument.spreadsheet"), ("content.xml", content)])


def xls(name):
    try:
        import xlwt
    except ImportError:
        print("xlwt missing (apt-get install python3-xlwt): %s not written" % name)
        return
    book = xlwt.Workbook()
    sheet = book.add_sheet("Daten")
    other = book.add_sheet("Leer")
    other.write(5, 5, "anderes Blatt")
    date_style = xlwt.easyxf(num_format_str="DD.MM.YYYY")
    sheet.write(0, 0, "Datum")
    sheet.write(0, 1, 12)
    sheet.write(0, 2, 13)
    sheet.write(1, 0, datetime.date(2024, 3, 15), date_style)
    sheet.write(1, 1, 7.5)
    sheet.write(2, 0, datetime.date(2024, 3, 16), date_style)
    sheet.write(2, 1, 8)
    sheet.write(2, 2, 0.25)
    book.save(name)


def mini_stream_xls(name):
    """The table of tabelle.xls in a compound file of our own whose workbook stream is
    shorter than 4096 bytes and therefore lies in the mini stream (xlwt pads it)."""
    import struct
    import xlwt
    book = xlwt.Workbook()
    sheet = book.add_sheet("Daten")
    sheet.write(0, 0, "Datum")
    sheet.write(0, 1, 12)
    sheet.write(1, 0, datetime.date(2024, 3, 15), xlwt.easyxf(num_format_str="DD.MM.YYYY"))
    sheet.write(1, 1, 7.5)
    biff = book.get_biff_data()
    assert len(biff) < 4096
    end, free, fatsect = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD
    mini = biff + b"\0" * (-len(biff) % 64)
    mini_sectors = len(mini) // 64
    data_sectors = (len(mini) + 511) // 512
    # Sector 0 FAT, 1 directory, 2 mini FAT, 3.. the mini stream.
    fat = [fatsect, end, end] + [4 + i for i in range(data_sectors - 1)] + [end]
    fat += [free] * (128 - len(fat))
    minifat = [i + 1 for i in range(mini_sectors - 1)] + [end]
    minifat += [free] * (128 - len(minifat))

    def entry(name, kind, child, start, size):
        raw = name.encode("utf-16-le") + b"\0\0"
        return (raw.ljust(64, b"\0") + struct.pack("<HBB", len(raw), kind, 1) +
                struct.pack("<III", free, free, child) + b"\0" * 16 + struct.pack("<I", 0) +
                b"\0" * 16 + struct.pack("<III", start, size, 0))

    directory = (entry("Root Entry", 5, 1, 3, len(mini)) + entry("Workbook", 2, free, 0, len(biff)) +
                 b"\0" * 256)
    header = (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 16 +
              struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + b"\0" * 6 +
              struct.pack("<IIIIIIIII", 0, 1, 1, 0, 4096, 2, 1, end, 0) +
              struct.pack("<I", 0) + struct.pack("<I", free) * 108)
    assert len(header) == 512 and len(directory) == 512
    with open(name, "wb") as f:
        f.write(header + struct.pack("<128I", *fat) + directory + struct.pack("<128I", *minifat) +
                mini.ljust(data_sectors * 512, b"\0"))


def huge_dimensions_xls(source, name):
    """The .xls with every DIMENSIONS record (0x0200) claiming 65536 rows x 256 columns."""
    import struct
    data = bytearray(open(source, "rb").read())
    i = data.find(b"\x00\x02\x0e\x00")
    while i >= 0:
        data[i + 4:i + 18] = struct.pack("<IIHHH", 0, 65536, 0, 256, 0)
        i = data.find(b"\x00\x02\x0e\x00", i + 18)
    open(name, "wb").write(data)


text("tabelle.txt", ["Datum;12;13", "15.03.2024;7,5;", "16.03.2024;8;0,25"])
text("datum_spalte.txt", ["Datum;12;13", "15.03.2024;7,5;"])
text("ab_startdatum.txt", ["12;13", "7,5;", "8,25;3"])
text("temp_kopf.txt", ["12;Temp.;13", "1;2;3", "4;5;6"])
text("index_250.txt", ["12;250", "1;2"])
text("einzelreihe_abc.txt", ["abc", "1"])
text("leerzeile_ende.txt", ["12;13", "1;2", ""])
xlsx("tabelle.xlsx")
ods("tabelle.ods")
big_ods("gross.ods")
xls("tabelle.xls")
huge_dimensions_xls("tabelle.xls", "riesig_deklariert.xls")
mini_stream_xls("klein.xls")
with open("tabelle.xlsx", "rb") as f:
    head = f.read(300)
with open("kaputt.xlsx", "wb") as f:
    f.write(head)
