"""Prints where the interpreter running this reads packages from, for the install rules of the Python package.

Three lines: the interpreter's own prefix; the package directory relative to that prefix (Debian's
lib/python3/dist-packages for /usr, a venv's site-packages for a venv); the package directory relative to any
other prefix, laid out as the interpreter reads it below /usr/local on Debian (lib/python3.X/dist-packages), or
as its plain prefix scheme says elsewhere (lib/python3.X/site-packages).
"""

import os
import sys
import sysconfig

schemes = sysconfig.get_scheme_names()
own_prefix = os.path.normpath(sys.prefix)
if "deb_system" in schemes and sys.prefix == sys.base_prefix:
    own_dir = sysconfig.get_path("platlib", "deb_system")
else:
    own_dir = sysconfig.get_path("platlib")

# Debian's posix_local scheme is {base}/local/lib/...: the layout below the prefix /usr/local.
if "posix_local" in schemes:
    local = os.path.join(sys.base_prefix, "local")
    prefixes = {"base": sys.base_prefix, "platbase": sys.base_prefix}
    layout = os.path.relpath(sysconfig.get_path("platlib", "posix_local", vars=prefixes), local)
else:
    layout = os.path.relpath(sysconfig.get_path("platlib", "posix_prefix", vars={"base": "/p", "platbase": "/p"}), "/p")

print(own_prefix)
print(os.path.relpath(own_dir, own_prefix))
print(layout)
