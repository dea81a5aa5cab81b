#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A workbook of several sheets, each from a UTF-8 CSV file, as LibreOffice writes it.

soffice --convert-to makes one sheet from one CSV file; this drives a headless LibreOffice over
its own UNO bridge (python3-uno) instead: each CSV file is imported with the same filter options
as soffice.mjs's toWorkbook, its sheet copied into the first file's workbook and named, and
then every field that begins with '=' entered again as a formula, so that a formula may refer
to a sheet that did not exist yet when its own file was imported (the import leaves #NAME?
there). The workbook is saved once per output file, its format by the file's extension.

Usage: soffice_workbook.py SOFFICE PROFILE_URL OUTPUT... -- SHEET=CSV...
Exit status 0 when every output was written, 1 when LibreOffice failed, 2 for a bad call.
"""

import csv
import os
import subprocess
import sys
import time

import uno
from com.sun.star.beans import PropertyValue

CSV_FILTER = 'Text - txt - csv (StarCalc)'
# As soffice.mjs's csvImport: ',' '"' UTF-8, from line 1, en-US, dates and numbers recognised,
# formulas evaluated.
CSV_OPTIONS = '44,34,76,1,,1033,false,true,false,false,false,-1,true'
SAVE_FILTERS = {'.xlsx': 'Calc MS Excel 2007 XML', '.ods': 'calc8'}


def prop(name, value):
    result = PropertyValue()
    result.Name = name
    result.Value = value
    return result


def connect(pipe, office, deadline):
    """The office's component context, once its bridge answers."""
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext(
        'com.sun.star.bridge.UnoUrlResolver', local)
    while True:
        try:
            return resolver.resolve(f'uno:pipe,name={pipe};urp;StarOffice.ComponentContext')
        except Exception:  # the office is still starting: NoConnectException
            if office.poll() is not None or time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def build(desktop, sheets, outputs):
    def load(path):
        # An office whose bridge already answers may still be starting, and then loads nothing
        # (None) for a while.
        for _ in range(100):
            document = desktop.loadComponentFromURL(
                uno.systemPathToFileUrl(os.path.abspath(path)), '_blank', 0,
                (prop('FilterName', CSV_FILTER), prop('FilterOptions', CSV_OPTIONS),
                 prop('Hidden', True)))
            if document is not None:
                return document
            time.sleep(0.2)
        raise RuntimeError(f'LibreOffice could not load {path}')

    document = load(sheets[0][1])
    try:
        for index, (_, path) in enumerate(sheets[1:], start=1):
            other = load(path)
            try:
                document.Sheets.importSheet(other, other.Sheets.ElementNames[0], index)
            finally:
                other.close(True)
        for index, (name, path) in enumerate(sheets):
            sheet = document.Sheets.getByIndex(index)
            sheet.Name = name
        # Every sheet is there now: the formulas again, from the CSV text itself.
        for index, (_, path) in enumerate(sheets):
            sheet = document.Sheets.getByIndex(index)
            with open(path, encoding='utf-8', newline='') as source:
                for row, record in enumerate(csv.reader(source)):
                    for column, field in enumerate(record):
                        if field.startswith('='):
                            sheet.getCellByPosition(column, row).setFormula(field)
        document.calculateAll()
        for output in outputs:
            filter_name = SAVE_FILTERS[os.path.splitext(output)[1]]
            document.storeToURL(uno.systemPathToFileUrl(os.path.abspath(output)),
                                (prop('FilterName', filter_name),))
    finally:
        document.close(True)


def main(argv):
    if len(argv) < 6 or '--' not in argv:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    soffice, profile = argv[1], argv[2]
    split = argv.index('--')
    outputs = argv[3:split]
    sheets = [entry.split('=', 1) for entry in argv[split + 1:]]
    if (not outputs or not sheets or any(len(entry) != 2 for entry in sheets) or
            any(os.path.splitext(output)[1] not in SAVE_FILTERS for output in outputs)):
        print('soffice_workbook.py: outputs end in .xlsx or .ods, sheets are NAME=CSV',
              file=sys.stderr)
        return 2
    # A new profile is made by a first start that ends in a restart, and a bridge connected
    # before then would end with it: make it first.
    subprocess.run([soffice, '--headless', '--norestore', f'-env:UserInstallation={profile}',
                    '--terminate_after_init'], stdin=subprocess.DEVNULL, check=False, timeout=120)
    pipe = f'quorbel-workbook-{os.getpid()}'
    office = subprocess.Popen([
        soffice, '--headless', '--invisible', '--norestore', '--nolockcheck',
        f'-env:UserInstallation={profile}', f'--accept=pipe,name={pipe};urp;'
    ], stdin=subprocess.DEVNULL)
    try:
        context = connect(pipe, office, time.monotonic() + 60)
        desktop = context.ServiceManager.createInstanceWithContext(
            'com.sun.star.frame.Desktop', context)
        try:
            build(desktop, sheets, outputs)
        finally:
            try:
                desktop.terminate()
            except Exception:  # the bridge goes down as the office ends: DisposedException
                pass
        office.wait(60)
    except Exception as error:
        print(f'soffice_workbook.py: {error}', file=sys.stderr)
        return 1
    finally:
        if office.poll() is None:
            office.kill()
            office.wait()
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
