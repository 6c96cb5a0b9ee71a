"""The build backend of the jotwick wheel (PEP 517): the project's CMake builds the package.

It needs nothing but the standard library of the Python it runs in, so that `pip install .` and
`pip wheel .` work offline for every CPython 3.9 or later, in a virtual environment or not, with
build isolation or without. What it builds: CMake is configured for the running interpreter in a
build tree of its own (build/wheel-<tag>-<key>, kept for the next build), builds the module
target, installs the component "python" (the package exactly as `cmake --install` lays it out)
into a staging folder, and packs that with the metadata that CMake wrote from the project's name,
version and description. The setting build-dir takes the module from a build tree configured
before instead, as scripts/release.sh does with the Debian package's. The source distribution is
the tree as git lists it (all of it but build/ where git is missing), with the same metadata.

The compiler, CMake, Ninja, pybind11 and the interpreter's headers must be on the machine
(Debian: g++, cmake, ninja-build, pybind11-dev, libexpat1-dev, libxxhash-dev, and python3-dev for
Debian's own python3).
"""

import base64
import hashlib
import os
import io
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

_SOURCE = pathlib.Path(__file__).resolve().parents[2]


def _tags():
    """The wheel's interpreter, ABI and platform tags, for this interpreter."""
    if sys.implementation.name != "cpython":
        raise RuntimeError("jotwick builds for CPython only, not " + sys.implementation.name)
    interpreter = "cp%d%d" % sys.version_info[:2]
    abi = interpreter
    if sysconfig.get_config_var("Py_DEBUG"):
        abi += "d"
    if sysconfig.get_config_var("Py_GIL_DISABLED"):
        abi += "t"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return interpreter, abi, platform


def _run(command):
    print("jotwick_backend:", " ".join(str(word) for word in command), flush=True)
    subprocess.run([str(word) for word in command], check=True, stdout=sys.stderr)


def _cache_value(build, name):
    for line in (build / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    return None


def _build(stage, config_settings):
    """Builds the package for this interpreter and installs it into stage; answers the folder
    that holds the package and the metadata file. The setting build-dir names a configured
    build tree of the project to take the module from instead (the Debian package's, say):
    it must have been configured for this interpreter."""
    interpreter, abi, platform = _tags()
    given = (config_settings or {}).get("build-dir")
    if given:
        build = pathlib.Path(given).resolve()
        configured = _cache_value(build, "Python_EXECUTABLE")
        if not configured or os.path.realpath(configured) != os.path.realpath(sys.executable):
            raise RuntimeError("%s was configured for %s, not for %s" % (build, configured, sys.executable))
    else:
        # One build tree per Python installation: two of the same version (Debian's and another)
        # have other headers and libraries.
        key = hashlib.sha256(sysconfig.get_paths()["include"].encode()).hexdigest()[:8]
        build = _SOURCE / "build" / ("wheel-%s-%s-%s" % (abi, platform, key))
        configure = [
            "cmake", "-S", _SOURCE, "-B", build,
            # Optimised as Debian optimises (the tested builds' -O2), without debug information.
            "-DCMAKE_BUILD_TYPE=Release",
            "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG",
            "-DPython_EXECUTABLE=" + sys.executable,
            "-DJOTWICK_PYTHON=ON",
            "-DJOTWICK_PYTHON_SITE_DIR=site",
        ]
        for switch in ("TESTS", "TOOLS", "BENCHMARKS", "EXAMPLES"):
            configure.append("-DJOTWICK_%s=OFF" % switch)
        if shutil.which("ninja") and not (build / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        _run(configure)
    jobs = ["--parallel", os.environ["JOTWICK_JOBS"]] if os.environ.get("JOTWICK_JOBS") else []
    _run(["cmake", "--build", build, "--target", "jotwick_python"] + jobs)
    _run(["cmake", "--install", build, "--component", "python", "--prefix", stage, "--strip"])
    return stage / _cache_value(build, "JOTWICK_PYTHON_SITE_DIR"), build / "python" / "METADATA"


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (path, digest, len(data))


def _pack(site, metadata, wheel_directory):
    """Writes the wheel of the installed package in site; answers its file name."""
    interpreter, abi, platform = _tags()
    fields = dict(line.split(": ", 1) for line in metadata.read_text().splitlines() if ": " in line)
    name, version = fields["Name"], fields["Version"]
    tag = "%s-%s-%s" % (interpreter, abi, platform)
    dist_info = "%s-%s.dist-info" % (name, version)
    wheel_name = "%s-%s-%s.whl" % (name, version, tag)
    contents = []
    for path in sorted(site.rglob("*")):
        if path.is_file():
            contents.append((path.relative_to(site).as_posix(), path.read_bytes()))
    contents.append((dist_info + "/METADATA", metadata.read_bytes()))
    wheel = "Wheel-Version: 1.0\nGenerator: jotwick_backend\nRoot-Is-Purelib: false\nTag: %s\n" % tag
    contents.append((dist_info + "/WHEEL", wheel.encode()))
    record = [_record_line(path, data) for path, data in contents] + [dist_info + "/RECORD,,"]
    contents.append((dist_info + "/RECORD", ("\n".join(record) + "\n").encode()))

    target = pathlib.Path(wheel_directory) / wheel_name
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
        for path, data in contents:
            entry = zipfile.ZipInfo(path, date_time=(1980, 1, 1, 0, 0, 0))
            entry.compress_type = zipfile.ZIP_DEFLATED
            # The extension module keeps its execute bits; everything else is plain.
            entry.external_attr = (0o755 if path.endswith(".so") else 0o644) << 16
            archive.writestr(entry, data)
    return wheel_name


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    with tempfile.TemporaryDirectory(prefix="jotwick-wheel-") as stage:
        site, metadata = _build(pathlib.Path(stage), config_settings)
        return _pack(site, metadata, wheel_directory)


def get_requires_for_build_wheel(config_settings=None):
    return []


def _source_files():
    """The files of the source tree: those git tracks, or where there is no git (a source
    distribution unpacked), every file outside build/."""
    try:
        listed = subprocess.run(["git", "-C", str(_SOURCE), "ls-files", "-z"], check=True,
                                capture_output=True).stdout.decode().split("\0")
        return sorted(name for name in listed if name and (_SOURCE / name).is_file())
    except (OSError, subprocess.CalledProcessError):
        names = []
        for path in sorted(_SOURCE.rglob("*")):
            name = path.relative_to(_SOURCE).as_posix()
            if path.is_file() and not name.startswith(("build/", ".git/")) and "__pycache__" not in name:
                names.append(name)
        return names


def build_sdist(sdist_directory, config_settings=None):
    # The metadata as CMake writes it from METADATA.in, from the same project() call.
    project = (_SOURCE / "CMakeLists.txt").read_text()
    found = re.search(r'project\(Jotwick VERSION ([0-9.]+) DESCRIPTION "([^"]*)"', project)
    if not found:
        raise RuntimeError("CMakeLists.txt names no version and description of Jotwick")
    metadata = (_SOURCE / "python" / "METADATA.in").read_text()
    metadata = metadata.replace("@PROJECT_VERSION@", found.group(1))
    metadata = metadata.replace("@PROJECT_DESCRIPTION@", found.group(2))
    root = "jotwick-%s" % found.group(1)
    target = pathlib.Path(sdist_directory) / (root + ".tar.gz")
    with tarfile.open(target, "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for name in _source_files():
            archive.add(str(_SOURCE / name), arcname=root + "/" + name, recursive=False)
        entry = tarfile.TarInfo(root + "/PKG-INFO")
        data = metadata.encode()
        entry.size = len(data)
        entry.mode = 0o644
        archive.addfile(entry, io.BytesIO(data))
    return target.name


def get_requires_for_build_sdist(config_settings=None):
    return []
