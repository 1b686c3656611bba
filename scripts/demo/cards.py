#!/usr/bin/env python3
"""Lists cards and certificates on a SoftHSM2 token in a private folder (one
certificate under a root the root database trusts, one under a root it does
not know), then changes the PIN, the PUK, and sets the PIN again with the PUK."""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile

lib_path, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
anchor = os.path.join(build, "rootdb-test-anchor", "anchor.pem")
maker = os.path.join(build, "tests", "support", "rootdb", "ostrova_make_rootdb")
softhsm = "/usr/lib/softhsm/libsofthsm2.so"
work = tempfile.mkdtemp(prefix="ostrova-demo-")
install, home = os.path.join(work, "install"), os.path.join(work, "home")
for folder in ("tokens", "install/lib", "install/db", "home/.Ostrova"):
    os.makedirs(os.path.join(work, folder))
conf = os.path.join(work, "softhsm2.conf")
with open(conf, "w") as f:
    f.write("directories.tokendir = %s/tokens\nobjectstore.backend = file\n" % work)
os.environ["SOFTHSM2_CONF"] = conf
os.environ["USERPROFILE"] = home
with open(os.path.join(install, "lib", "tolmtoken.ini"), "w") as f:
    f.write("[PKCS11]\r\nNumTokens=1\r\nName1=SoftHSM2\r\nDriver1=%s\r\n" % softhsm)


def run(*args):
    subprocess.run(args, check=True, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   stdin=subprocess.DEVNULL)


run("softhsm2-util", "--init-token", "--free", "--label", "Demo", "--pin", "1234", "--so-pin", "5678")
with open(os.path.join(work, "ext"), "w") as f:
    f.write("authorityKeyIdentifier=keyid\nkeyUsage=critical,nonRepudiation\n")
for root, user, key_id in (("Demo Root", "Rossi Mario", "01"), ("Unknown Root", "Bianchi Anna", "02")):
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key_id + "ca.key",
        "-out", key_id + "ca.pem", "-subj", "/CN=" + root, "-days", "30")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key_id + ".key", "-out", key_id + ".csr",
        "-subj", "/C=IT/CN=" + user)
    run("openssl", "x509", "-req", "-in", key_id + ".csr", "-CA", key_id + "ca.pem", "-CAkey", key_id + "ca.key",
        "-set_serial", key_id, "-days", "30", "-extfile", "ext", "-outform", "DER", "-out", key_id + ".der")
    run("pkcs11-tool", "--module", softhsm, "--token-label", "Demo", "--login", "--pin", "1234",
        "--write-object", key_id + ".der", "--type", "cert", "--id", key_id.encode().hex(), "--label", user)
if os.path.exists(anchor):
    run(maker, os.path.join(install, "db", "root.db.p7m"), "2024.07.01", os.path.join(work, "01ca.pem"))
else:
    print("  built with OSTROVA_ROOTDB_ANCHOR: no root database, nothing is trusted")


class Settings(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("TolmRoot", ctypes.c_char * 513), ("rest", ctypes.c_char * (1746 - 513))]


class Card(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("ProductName", ctypes.c_char * 17), ("SlotId", ctypes.c_char * 129),
                ("TokenIndex", ctypes.c_char * 129), ("TokenLabel", ctypes.c_char * 129),
                ("ModuleName", ctypes.c_char * 129), ("ModuleName2", ctypes.c_char * 129),
                ("TokenSerial", ctypes.c_char * 17)]


def text(record, offset, width):
    return ctypes.string_at(ctypes.addressof(record) + offset, width).split(b"\0")[0].decode()


def number(record, offset):
    return ctypes.c_int32.from_buffer(record, offset).value


lib = ctypes.CDLL(lib_path)
record = Settings()
record.TolmRoot = install.encode()
print("Tolm_Initialize ->", lib.Tolm_Initialize(0, 0, 0, ctypes.byref(record)))
cards = (Card * 50)()
count = lib.Tolm_ListCards(ctypes.byref(ctypes.pointer(cards[0])))
print("Tolm_ListCards ->", count)
for card in cards[:count]:
    print("  %s slot %s token %s label '%s' serial '%s' module %s" % (
        card.ProductName.decode(), card.SlotId.decode(), card.TokenIndex.decode(), card.TokenLabel.decode(),
        card.TokenSerial.decode(), card.ModuleName.decode()))
demo = next(card for card in cards[:count] if card.TokenLabel.decode().strip() == "Demo")
spare = next(card for card in cards[:count] if card.TokenLabel.decode().strip() == "")
slot, index = demo.SlotId, demo.TokenIndex
certs = (ctypes.c_char * 4060 * 50)()
count = lib.Tolm_ListCardCerts(slot, index, 0, ctypes.byref(ctypes.pointer(certs[0])))
print("Tolm_ListCardCerts ->", count)
for cert in certs[:count]:
    print("  %s: key id '%s' root trusted %d, CRL status %d, OCSP status %d" % (
        text(cert, 16, 129), text(cert, 2084, 68), number(cert, 8), number(cert, 12), number(cert, 2152)))
print("Tolm_ListCardCerts on the uninitialised token ->",
      lib.Tolm_ListCardCerts(spare.SlotId, spare.TokenIndex, 0, ctypes.byref(ctypes.pointer(certs[0]))))
print("Tolm_ChangeCardPassword with a wrong PIN ->", lib.Tolm_ChangeCardPassword(slot, index, b"0000", b"4321"))
print("Tolm_ChangeCardPassword ->", lib.Tolm_ChangeCardPassword(slot, index, b"1234", b"4321"))
print("Tolm_ChangeSsoCardPassword ->", lib.Tolm_ChangeSsoCardPassword(slot, index, b"5678", b"8765"))
print("Tolm_InitCardPassword with the old PUK ->", lib.Tolm_InitCardPassword(slot, index, b"5678", b"1111"))
print("Tolm_InitCardPassword ->", lib.Tolm_InitCardPassword(slot, index, b"8765", b"1111"))
print("Tolm_ChangeCardPassword with the PIN the PUK set ->", lib.Tolm_ChangeCardPassword(slot, index, b"1111", b"1234"))
print("Tolm_Terminate ->", lib.Tolm_Terminate())
shutil.rmtree(work)
