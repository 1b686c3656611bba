#!/usr/bin/env python3
"""Encrypts a file for a certificate with CMS_Encode, reads it back with
openssl cms and with CMS_Decode through the key on a SoftHSM2 token; wraps a
PIN under a passphrase; dumps the envelope's BER with BER_TEST."""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile

lib_path = sys.argv[1]
work = tempfile.mkdtemp(prefix="ostrova-demo-")
for folder in ("tokens", os.path.join("install", "lib"), "home"):
    os.makedirs(os.path.join(work, folder))
conf = os.path.join(work, "softhsm2.conf")
with open(conf, "w") as f:
    f.write("directories.tokendir = %s/tokens\nobjectstore.backend = file\n" % work)
os.environ["SOFTHSM2_CONF"] = conf
os.environ["USERPROFILE"] = os.path.join(work, "home")


def run(*argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)


def path(name):
    return os.path.join(work, name)


# A recipient certificate whose key lives on the token (CKA_ID "01").
run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("key.pem"), "-out",
    path("cert.pem"), "-subj", "/CN=Destinatario Demo", "-days", "30")
run("openssl", "pkey", "-in", path("key.pem"), "-outform", "DER", "-out", path("key.der"))
run("openssl", "pkey", "-in", path("key.pem"), "-pubout", "-outform", "DER", "-out", path("pub.der"))
run("openssl", "x509", "-in", path("cert.pem"), "-outform", "DER", "-out", path("cert.der"))
run("softhsm2-util", "--init-token", "--free", "--label", "Demo", "--pin", "1234", "--so-pin", "5678")
for kind, file in (("privkey", "key.der"), ("pubkey", "pub.der"), ("cert", "cert.der")):
    run("pkcs11-tool", "--module", "/usr/lib/softhsm/libsofthsm2.so", "--token-label", "Demo", "--login",
        "--pin", "1234", "--write-object", path(file), "--type", kind, "--id", "3031", "--label", "demo")
with open(path("install/lib/tolmtoken.ini"), "w") as f:
    f.write("[PKCS11]\r\nNumTokens=1\r\nName1=SoftHSM2\r\nDriver1=/usr/lib/softhsm/libsofthsm2.so\r\n")
with open(path("document.txt"), "wb") as f:
    f.write(b"Documento riservato\r\n" * 100)


class Settings(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("TolmRoot", ctypes.c_char * 513), ("rest", ctypes.c_char * 1233)]


lib = ctypes.CDLL(lib_path)
lib.pinEncode.restype = ctypes.c_void_p
lib.pinDecode.restype = ctypes.c_void_p
lib.pinDecode.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
lib.BASE_free.argtypes = [ctypes.c_void_p]

slots = (ctypes.c_char * 513 * 1)()
slots[0].value = path("cert.pem").encode()
print("  CMS_Encode ->", lib.CMS_Encode(slots, 1, path("document.txt").encode(), path("document.txt.p7m").encode()))
with open(path("document.txt.p7m")) as f:
    print("  " + "  ".join(f.readlines()[:5]), end="")
run("openssl", "cms", "-decrypt", "-inform", "SMIME", "-binary", "-in", path("document.txt.p7m"), "-recip",
    path("cert.pem"), "-inkey", path("key.pem"), "-out", path("by-openssl.txt"))
same = open(path("by-openssl.txt"), "rb").read() == open(path("document.txt"), "rb").read()
print("  openssl cms -decrypt gives the document back:", same)
print("  CMS_Encode with no recipient ->", lib.CMS_Encode(slots, 0, path("document.txt").encode(),
                                                         path("none.p7m").encode()), flush=True)

record = Settings()
record.TolmRoot = path("install").encode()
print("  Tolm_Initialize ->", lib.Tolm_Initialize(0, 0, 0, ctypes.byref(record)))
print("  CMS_Decode, wrong PIN ->", lib.CMS_Decode(path("document.txt.p7m").encode(), path("by-card.txt").encode(),
                                                   b"0000"), flush=True)
print("  output left behind:", os.path.exists(path("by-card.txt")))
print("  CMS_Decode ->", lib.CMS_Decode(path("document.txt.p7m").encode(), path("by-card.txt").encode(), b"1234"))
same = open(path("by-card.txt"), "rb").read() == open(path("document.txt"), "rb").read()
print("  the card's key unwrapped it, the document is back:", same)
lib.Tolm_Terminate()

wrapped = lib.pinEncode(b"frase segreta", b"1234")
text = ctypes.string_at(wrapped)
print("  pinEncode('frase segreta', '1234') ->", text.decode())
back = lib.pinDecode(b"frase segreta", text)
print("  pinDecode with the passphrase ->", ctypes.string_at(back).decode())
print("  pinDecode with another passphrase ->", lib.pinDecode(b"altra frase", text))
lib.BASE_free(wrapped)
lib.BASE_free(back)

run("openssl", "cms", "-cmsout", "-inform", "SMIME", "-in", path("document.txt.p7m"), "-outform", "DER", "-out",
    path("envelope.der"))
os.environ["OSTROVA_BER_DUMP_FILE"] = path("envelope.der")
print("  BER_TEST on the envelope (first 400 characters):", flush=True)
dump = subprocess.run([sys.executable, "-c", "import ctypes,sys; ctypes.CDLL(sys.argv[1]).BER_TEST()", lib_path],
                      check=True, capture_output=True).stdout.decode("latin-1")
print("  " + dump[:400].replace(work, "<demo>") + " ...")
del os.environ["OSTROVA_BER_DUMP_FILE"]
print("  BER_TEST without OSTROVA_BER_DUMP_FILE ->", lib.BER_TEST())
shutil.rmtree(work)
