"""The package around the compiled module, as an installed wheel or the build tree lays it out."""

import importlib.metadata
import pathlib
import re

import jotwick


def test_the_package_is_typed_and_names_the_compiled_module_as_its_own():
    package = pathlib.Path(jotwick.__file__).parent
    assert (package / "py.typed").is_file() and (package / "_jotwick.pyi").is_file()
    assert jotwick.Log is jotwick._jotwick.Log
    for name in ["Log", "Error", "Distance", "distance"]:
        assert getattr(jotwick, name).__module__ == "jotwick", name
    assert repr(jotwick.Log) == "<class 'jotwick.Log'>"


def test_the_version_is_the_builds_and_the_installed_distributions():
    assert re.fullmatch(r"\d+\.\d+\.\d+", jotwick.__version__)
    try:
        installed = importlib.metadata.version("jotwick")
    except importlib.metadata.PackageNotFoundError:
        return  # the build tree: no distribution
    assert installed == jotwick.__version__
