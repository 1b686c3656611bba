#!/usr/bin/env python3
"""Saves engine settings with a password and reads them back, in a private
folder (user folder and machine registry both point there)."""
import ctypes
import os
import shutil
import sys
import tempfile

lib_path = sys.argv[1]
work = tempfile.mkdtemp(prefix="ostrova-demo-")
os.makedirs(os.path.join(work, "home", ".Ostrova"))
os.makedirs(os.path.join(work, "install", "lib"))
registry = os.path.join(work, "registry.ini")
with open(registry, "w") as f:
    f.write("[SOFTWARE\\Brenvikor\\tolm]\nTolmRoot=%s/install/\n" % work)
os.environ["OSTROVA_REGISTRY_FILE"] = registry
os.environ["USERPROFILE"] = os.path.join(work, "home")

FIELDS = [("TolmRoot", 513), ("TolmCACode", 129), ("TolmCA", 65), ("TolmReserved", 33),
          ("TolmRaCa", 257), ("TolmTsaPolicy", 33), ("TolmTsaUrl", 257), ("TolmTsaUser", 33),
          ("TolmTsaPassword", 17), ("TolmProxyName", 129), ("TolmProxyPort", 9),
          ("TolmProxyUser", 33), ("TolmProxyPassword", 33), ("TolmSocks5Name", 129),
          ("TolmSocks5Port", 9), ("TolmSocks5User", 33), ("TolmSocks5Password", 33),
          ("TolmSofToken", 1)]


class Settings(ctypes.Structure):
    _pack_ = 1
    _fields_ = [(name, ctypes.c_char * width) for name, width in FIELDS]


lib = ctypes.CDLL(lib_path)
assert ctypes.sizeof(Settings) == 1746
record = Settings()
record.TolmTsaUrl = b"http://127.0.0.1:8080/tsa"
record.TolmTsaUser = b"demo"
record.TolmTsaPassword = b"demo-password"
print("Tolm_SetRegistry ->", lib.Tolm_SetRegistry(ctypes.byref(record)))
with open(os.path.join(work, "home", ".Ostrova", "OstrovaCore.ini"), "rb") as f:
    text = f.read()
print(text.decode().replace("\r\n", "\n"), end="")
print("password in the clear in the file:", b"demo-password" in text)
back = Settings()
print("Tolm_GetRegistry ->", lib.Tolm_GetRegistry(ctypes.byref(back), None))
for name in ("TolmRoot", "TolmTsaUrl", "TolmTsaUser"):
    print("  %s = %s" % (name, getattr(back, name).decode()))
print("  TolmTsaPassword read back unchanged:", back.TolmTsaPassword == record.TolmTsaPassword)
shutil.rmtree(work)
