#!/usr/bin/env python3
# Copyright the bbs-directory authors. Licensed under the MIT licence.
#
# Writes the public files of one moment of the update tests into a folder,
# as the servers publish them: the US full file l_amat.zip with the daily
# files l_am_sun.zip .. l_am_sat.zip, the Canadian amateur_delim.zip and the
# gazetteer's US.zip, in their real layouts, each with the modification
# time the server gives as its Last-Modified.
#
#   make_fixtures.py TESTDATA OUT STEP
#
# STEP is one of:
#   week     the full file of Sunday 2026-12-13 (the fixture .dat files) and
#            seven daily files of the week before it (older, so not applied),
#            the Canadian list and US.txt
#   monday   adds the Monday daily file of 2026-12-14: K9AAA cancelled,
#            K9CCC renewed, the licence 1000003 moved from K9BBB to K9NEW
#   sunday   the next full file, of 2026-12-20: K9AAA and K9FULL only; the
#            daily files of the week before it stay as they are
#   forged   forged.zip: the week's full file with K9AAA's first name Jane
#            made Evil, as long as the l_amat.zip in OUT (an archive comment
#            makes up the difference)
# The archives are the same bytes on every run.
import calendar
import io
import os
import sys
import zipfile

ZIP_TIME = (2026, 12, 13, 0, 0, 0)


def moment(day, hour=12):
    return calendar.timegm((2026, 12, day, hour, 0, 0))


def write_zip(path, members, mtime):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in members:
            info = zipfile.ZipInfo(name, ZIP_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
    os.utime(path, (mtime, mtime))


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("utf-8")


def hd(uid, call, status, granted, expires):
    return f"HD|{uid}|||{call}|{status}|HA|{granted}|{expires}|" + "|" * 49


def am(uid, call, licence_class, previous=""):
    return f"AM|{uid}|||{call}|{licence_class}|D|1||||||||{previous}||"


def en(uid, call, first, last, street, city, state, zip_code):
    return (f"EN|{uid}|||{call}|L|L0{uid}|{last}, {first}|{first}||{last}|||||{street}|{city}|"
            f"{state}|{zip_code}|||000|000{uid}|I||||||")


def uls_members(hd_lines, am_lines, en_lines):
    return [("AM.dat", crlf(am_lines)), ("EN.dat", crlf(en_lines)), ("HD.dat", crlf(hd_lines)),
            ("counts", b"")]


def read(testdata, name):
    with open(os.path.join(testdata, name), "rb") as f:
        return f.read()


def week(testdata, out):
    write_zip(os.path.join(out, "l_amat.zip"),
              [(name, read(testdata, name)) for name in ("AM.dat", "EN.dat", "HD.dat")]
              + [("counts", b"")], moment(13, 3))
    # The daily files of the week before the full file, which holds them.
    for offset, day in enumerate(("sun", "mon", "tue", "wed", "thu", "fri", "sat")):
        write_zip(os.path.join(out, f"l_am_{day}.zip"), uls_members([], [], []),
                  moment(6 + offset))
    write_zip(os.path.join(out, "amateur_delim.zip"),
              [("amateur_delim.txt", read(testdata, "amateur_delim.txt")),
               ("readme_amat_delim.txt", b"Amateur call sign list\r\n")], moment(12))
    write_zip(os.path.join(out, "US.zip"),
              [("US.txt", read(testdata, "US.txt")), ("readme.txt", b"GeoNames\n")], moment(1))


def monday(out):
    hd_lines = [hd(1000001, "K9AAA", "C", "01/15/2020", "01/15/2030"),
                hd(1000005, "K9CCC", "A", "05/05/2024", "05/05/2034"),
                hd(1000003, "K9NEW", "A", "12/14/2026", "12/14/2036")]
    am_lines = [am(1000005, "K9CCC", "E"), am(1000003, "K9NEW", "E", "K9BBB")]
    en_lines = [en(1000005, "K9CCC", "Gary", "Gone", "4 Old St", "Albany", "NY", "12207"),
                en(1000003, "K9NEW", "Nora", "Newman", "2 New Rd", "Worcester", "MA", "01608")]
    write_zip(os.path.join(out, "l_am_mon.zip"), uls_members(hd_lines, am_lines, en_lines),
              moment(14))


def sunday(out):
    hd_lines = [hd(1000001, "K9AAA", "A", "01/15/2020", "01/15/2030"),
                hd(2000001, "K9FULL", "A", "12/19/2026", "12/19/2036")]
    am_lines = [am(1000001, "K9AAA", "E"), am(2000001, "K9FULL", "T")]
    en_lines = [en(1000001, "K9AAA", "Jane", "Doe", "123 Main St", "Springfield", "MA", "01101"),
                en(2000001, "K9FULL", "Fay", "Fuller", "9 Week Rd", "Amherst", "MA", "01002")]
    write_zip(os.path.join(out, "l_amat.zip"), uls_members(hd_lines, am_lines, en_lines),
              moment(20, 3))


def forged(testdata, out):
    target = os.path.getsize(os.path.join(out, "l_amat.zip"))
    members = [(name, read(testdata, name)) for name in ("AM.dat", "EN.dat", "HD.dat")]
    members = [(name, data.replace(b"Jane", b"Evil")) for name, data in members]
    members.append(("counts", b""))
    for comment_length in range(0, 65536):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
            for name, data in members:
                info = zipfile.ZipInfo(name, ZIP_TIME)
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, data)
            archive.comment = b" " * comment_length
        if len(buffer.getvalue()) == target:
            with open(os.path.join(out, "forged.zip"), "wb") as f:
                f.write(buffer.getvalue())
            return
        if len(buffer.getvalue()) > target:
            break
    sys.exit("make_fixtures.py: the forged file cannot be made as long as l_amat.zip")


def main():
    testdata, out, step = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    if step == "week":
        week(testdata, out)
    elif step == "monday":
        monday(out)
    elif step == "sunday":
        sunday(out)
    elif step == "forged":
        forged(testdata, out)
    else:
        sys.exit(f"make_fixtures.py: unknown step {step}")


if __name__ == "__main__":
    main()
