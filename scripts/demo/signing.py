#!/usr/bin/env python3
"""Signs a file with a key made on a SoftHSM2 token (private folder), adds a
parallel signature and two counter-signatures, and shows what independent
readers say: openssl cms -verify -cades for the signers, the test kit's
countersig_check.py for the counter-signatures, then our own verifier."""
import ctypes
import os
import shutil
import struct
import subprocess
import sys
import tempfile

lib_path, top = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
checker = os.path.join(top, "tests", "support", "cms", "countersig_check.py")
softhsm = "/usr/lib/softhsm/libsofthsm2.so"
work = tempfile.mkdtemp(prefix="ostrova-demo-")
install, home = os.path.join(work, "install"), os.path.join(work, "home")
for folder in ("tokens", "install/lib", "home/.Ostrova"):
    os.makedirs(os.path.join(work, folder))
conf = os.path.join(work, "softhsm2.conf")
with open(conf, "w") as f:
    f.write("directories.tokendir = %s/tokens\nobjectstore.backend = file\n" % work)
os.environ["SOFTHSM2_CONF"] = conf
os.environ["USERPROFILE"] = home
with open(os.path.join(install, "lib", "tolmtoken.ini"), "w") as f:
    f.write("[PKCS11]\r\nNumTokens=1\r\nName1=SoftHSM2\r\nDriver1=%s\r\n" % softhsm)


def run(*args):
    return subprocess.run(args, cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)


def must(*args):
    result = run(*args)
    if result.returncode != 0:
        sys.exit(" ".join(args) + " failed:\n" + result.stdout)


tool = ["pkcs11-tool", "--module", softhsm, "--token-label", "Demo", "--login", "--pin", "1234"]
must("softhsm2-util", "--init-token", "--free", "--label", "Demo", "--pin", "1234", "--so-pin", "5678")
with open(os.path.join(work, "ext"), "w") as f:
    f.write("authorityKeyIdentifier=keyid\nkeyUsage=critical,nonRepudiation\n")
must("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
     "-subj", "/CN=Demo Firma CA", "-days", "30")
for key_id, user in (("01", "Rossi Mario"), ("02", "Bianchi Anna")):
    # The key pair is made on the token; only its public half comes out.
    must(*tool, "--keypairgen", "--key-type", "rsa:2048", "--id", key_id.encode().hex(), "--label", user)
    must(*tool, "--read-object", "--type", "pubkey", "--id", key_id.encode().hex(), "-o", key_id + ".pub")
    must("openssl", "pkey", "-pubin", "-inform", "DER", "-in", key_id + ".pub", "-out", key_id + ".pem")
    must("openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "scratch.key", "-out", "scratch.csr",
         "-subj", "/C=IT/CN=" + user)
    must("openssl", "x509", "-req", "-in", "scratch.csr", "-force_pubkey", key_id + ".pem",
         "-CA", "ca.pem", "-CAkey", "ca.key", "-set_serial", key_id, "-days", "30", "-extfile", "ext",
         "-outform", "DER", "-out", key_id + ".der")
    must(*tool, "--write-object", key_id + ".der", "--type", "cert", "--id", key_id.encode().hex(), "--label", user)
with open(os.path.join(work, "contratto.txt"), "w") as f:
    f.write("Contratto di prova\n")


class Settings(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("TolmRoot", ctypes.c_char * 513), ("rest", ctypes.c_char * (1746 - 513))]


lib = ctypes.CDLL(lib_path)
lib.Tolm_VerifyDocument.argtypes = [ctypes.c_char_p] * 11 + [ctypes.c_int, ctypes.c_int64, ctypes.c_void_p]
record = Settings()
record.TolmRoot = install.encode()
print("Tolm_Initialize ->", lib.Tolm_Initialize(0, 0, 0, ctypes.byref(record)))
cards = ctypes.create_string_buffer(679 * 50)
lib.Tolm_ListCards(ctypes.byref(ctypes.pointer(cards)))
slot = cards.raw[17:17 + 129].split(b"\0")[0]
path = lambda name: os.path.join(work, name).encode()
print("Tolm_SignDocument with a wrong PIN ->",
      lib.Tolm_SignDocument(slot, b"0", b"01", path("contratto.txt"), path("a.p7m"), b"0000", None, 1, None, None,
                            None))
print("Tolm_SignDocument, digest selector 2 ->",
      lib.Tolm_SignDocument(slot, b"0", b"01", path("contratto.txt"), path("a.p7m"), b"1234", None, 2, None, None,
                            None))
print("Tolm_SignDocument (SHA-256) ->",
      lib.Tolm_SignDocument(slot, b"0", b"01", path("contratto.txt"), path("a.p7m"), b"1234", None, 1, None, None,
                            None))
print("Tolm_ReSignDocument (second signer) ->",
      lib.Tolm_ReSignDocument(slot, b"0", b"02", path("a.p7m"), path("b.p7m"), b"1234", None, 1, None, None, None))
records = ctypes.create_string_buffer(4128 * 50)
print("Tolm_CounterSignDocument of signer 0 ->",
      lib.Tolm_CounterSignDocument(slot, b"0", b"02", path("b.p7m"), path("c.p7m"), 0, 50, records, 0, b"1234",
                                   None, 1, None, None, None))


def signers(envelope):
    n = lib.Tolm_VerifyDocument(None, path(envelope), path(envelope + ".content"), *([None] * 8), 50, 0, records)
    out = []
    for i in range(max(n, 0)):
        index, top_level, position, _, _, sig_ok, found, parent = struct.unpack_from("<8i", records, i * 4128)
        name = records.raw[i * 4128 + 48:i * 4128 + 48 + 129].split(b"\0")[0].decode()
        out.append((index, top_level, parent, name, sig_ok))
    return n, out


# DER sorts the signers by their encoding, so a signer's index can change
# from one file to the next: find the counter-signed one again by name.
_, listed = signers("c.p7m")
target = next(index for index, top_level, _, name, _ in listed if top_level and name == "Rossi Mario")
print("Tolm_CounterSignDocument of the same signer again (now index %d), beside the first ->" % target,
      lib.Tolm_CounterSignDocument(slot, b"0", b"01", path("c.p7m"), path("d.p7m"), 0, 50, records, target,
                                   b"1234", None, 1, None, None, None))
print("Tolm_SaveCertToFile ->", lib.Tolm_SaveCertToFile(slot, b"0", b"01", None, path("firma.cer"), None))
print("openssl cms -verify -cades:", run("openssl", "cms", "-verify", "-cades", "-binary", "-inform", "DER", "-in",
                                         "d.p7m", "-CAfile", "ca.pem", "-out", "/dev/null").stdout.strip())
print("countersig_check.py:")
for line in run("/usr/bin/python3", checker, "d.p7m").stdout.splitlines():
    print("  " + line)
n, listed = signers("d.p7m")
print("Tolm_VerifyDocument ->", n)
for index, top_level, parent, name, sig_ok in listed:
    kind = "signer" if top_level else "counter-signer of %d" % parent
    print("  [%d] %s, %s: signature %d" % (index, kind, name, sig_ok))
print("Tolm_Terminate ->", lib.Tolm_Terminate())
shutil.rmtree(work)
