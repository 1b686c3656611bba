#!/usr/bin/env python3
"""Makes a signed root database with the build's test signer, starts the
engine on a private installation and reads it back; then shows that a
tampered copy is refused."""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile

lib_path, build = sys.argv[1], sys.argv[2]
anchor = os.path.join(build, "rootdb-test-anchor", "anchor.pem")
maker = os.path.join(build, "tests", "support", "rootdb", "ostrova_make_rootdb")
if not os.path.exists(anchor):
    print("  built with OSTROVA_ROOTDB_ANCHOR: no test signer to make a database with")
    sys.exit(0)

work = tempfile.mkdtemp(prefix="ostrova-demo-")
install = os.path.join(work, "install")
home = os.path.join(work, "home")
for folder in (os.path.join(install, "lib"), os.path.join(install, "db"), os.path.join(home, ".Ostrova")):
    os.makedirs(folder)
with open(os.path.join(install, "lib", "tolmtoken.ini"), "w") as f:
    f.write("[PKCS11]\nNumTokens=0\n")
os.environ["USERPROFILE"] = home
signed = os.path.join(install, "db", "root.db.p7m")
subprocess.run([maker, signed, "2024.07.01", anchor], check=True)


class Settings(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("TolmRoot", ctypes.c_char * 513), ("rest", ctypes.c_char * (1746 - 513))]


lib = ctypes.CDLL(lib_path)
lib.Tolm_GetRootVersion.restype = ctypes.c_void_p
lib.Tolm_GetROOTDBFile.restype = ctypes.c_char_p
lib.Tolm_CheckContexDB.argtypes = [ctypes.c_char_p]
lib.BASE_free.argtypes = [ctypes.c_void_p]


def version():
    text = lib.Tolm_GetRootVersion()
    if not text:
        return None
    value = ctypes.string_at(text).decode()
    lib.BASE_free(text)
    return value


print("  before the start: Tolm_GetROOTDBFile ->", lib.Tolm_GetROOTDBFile(), " Tolm_GetRootVersion ->", version())
settings = Settings()
settings.TolmRoot = install.encode()
print("  Tolm_Initialize ->", lib.Tolm_Initialize(0, 0, 0, ctypes.byref(settings)))
print("  Tolm_GetROOTDBFile ->", lib.Tolm_GetROOTDBFile().decode().replace(work, "<demo>"))
print("  Tolm_CheckContexDB(root.db.p7m) ->", lib.Tolm_CheckContexDB(signed.encode()))
print("  Tolm_GetRootVersion ->", version())
print("  left in .Ostrova after the lookup:", os.listdir(os.path.join(home, ".Ostrova")))
with open(signed, "rb") as f:
    data = bytearray(f.read())
data[data.find(b"SQLite format 3") + 200] ^= 1
with open(signed, "wb") as f:
    f.write(data)
print("  one byte of the content changed: Tolm_CheckContexDB ->", lib.Tolm_CheckContexDB(signed.encode()),
      " Tolm_GetRootVersion ->", version())
lib.Tolm_Terminate()
shutil.rmtree(work)
