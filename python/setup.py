"""Build of the vexa Python package.

The extension is compiled from the library's own C++ sources (../kernel and
../triangulation), so no prior build of the C library is needed. FFTW comes
from pkg-config. Environment knobs:
  VEXA_NATIVE=0   portable code instead of -march=native
  VEXA_JOBS=n     parallel compiler processes (default: min(3, cores))
  VEXA_LIBRARY=p  link this already built static library (libvexa.a of a CMake
                  build of the same tree) instead of compiling the sources again
"""
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TRIANGULATION = os.path.join(ROOT, "triangulation")


def library_version():
    # The version is written once, in the public header's VEXA_VERSION_* lines.
    with open(os.path.join(ROOT, "include", "vexa", "foundations.h"), encoding="utf-8") as handle:
        text = handle.read()
    parts = [re.search(r"^#define VEXA_VERSION_%s (\d+)$" % name, text, re.M)
             for name in ("MAJOR", "MINOR", "PATCH")]
    if not all(parts):
        sys.exit("cannot read the library version from include/vexa/foundations.h")
    return tuple(int(part.group(1)) for part in parts)


def pkg_config(*args):
    try:
        out = subprocess.run(["pkg-config", *args, "fftw3", "fftw3f"], check=True,
                             capture_output=True, text=True).stdout
        return shlex.split(out)
    except (OSError, subprocess.CalledProcessError):
        return None


def library_sources():
    found = []
    for top in ("kernel", "triangulation"):
        for directory, _, files in os.walk(os.path.join(ROOT, top)):
            found += [os.path.join(directory, f) for f in files if f.endswith(".cpp")]
    return sorted(found)


def headers():
    found = [os.path.join(ROOT, "include", "vexa.h")]
    family = os.path.join(ROOT, "include", "vexa")
    found += [os.path.join(family, f) for f in os.listdir(family) if f.endswith(".h")]
    for top in (os.path.join(ROOT, "kernel"), os.path.join(ROOT, "triangulation"),
                os.path.join(HERE, "src")):
        for directory, _, files in os.walk(top):
            found += [os.path.join(directory, f) for f in files if f.endswith(".hpp")]
    return sorted(found)


def fftw_flags():
    cflags = pkg_config("--cflags")
    libs = pkg_config("--libs")
    if libs is None:
        # pkg-config missing: the Debian package installs fftw3 and fftw3f on the
        # default paths.
        return [], ["-lfftw3", "-lfftw3f"]
    return cflags or [], libs


class ParallelBuildExt(build_ext):
    """Compiles the sources of the one extension in parallel processes."""

    def build_extensions(self):
        # A prebuilt library is not among the tracked dependencies: always link anew.
        if os.environ.get("VEXA_LIBRARY"):
            self.force = True
        jobs = int(os.environ.get("VEXA_JOBS", min(3, os.cpu_count() or 1)))
        compiler = self.compiler

        def compile_parallel(sources, output_dir=None, macros=None, include_dirs=None,
                             debug=0, extra_preargs=None, extra_postargs=None,
                             depends=None):
            macros, objects, extra_postargs, pp_opts, build = compiler._setup_compile(
                output_dir, macros, include_dirs, sources, depends, extra_postargs)
            cc_args = compiler._get_cc_args(pp_opts, debug, extra_preargs)

            def one(obj):
                src, ext = build[obj]
                post = list(extra_postargs)
                # The triangulation's orientation tests are evaluated exactly as
                # written: no fused multiply-adds, as in the CMake build.
                if os.path.commonpath([os.path.abspath(src), TRIANGULATION]) == TRIANGULATION:
                    post.append("-ffp-contract=off")
                compiler._compile(obj, src, ext, cc_args, post, pp_opts)

            with ThreadPoolExecutor(max(1, jobs)) as pool:
                list(pool.map(one, objects))
            return objects

        compiler.compile = compile_parallel
        # The C++ sources need C++20; distutils passes no -std of its own.
        if "-Wstrict-prototypes" in compiler.compiler_so:
            compiler.compiler_so.remove("-Wstrict-prototypes")
        super().build_extensions()


def extension():
    import pybind11

    fftw_cflags, fftw_libs = fftw_flags()
    flags = ["-std=c++20", "-O3", "-fvisibility=hidden", "-Wall", "-Wextra"]
    if os.environ.get("VEXA_NATIVE", "1") != "0":
        flags.append("-march=native")
    bindings = sorted(os.path.join("src", f) for f in os.listdir(os.path.join(HERE, "src"))
                      if f.endswith(".cpp"))
    prebuilt = os.environ.get("VEXA_LIBRARY")
    if prebuilt:
        sources, objects = bindings, [os.path.abspath(prebuilt)]
    else:
        sources, objects = bindings + library_sources(), []
    return Extension(
        "vexa._vexa",
        sources=sources,
        extra_objects=objects,
        include_dirs=[pybind11.get_include(), os.path.join(ROOT, "include"),
                      os.path.join(ROOT, "kernel"), os.path.join(HERE, "src")],
        extra_compile_args=flags + fftw_cflags,
        extra_link_args=fftw_libs + ["-lm"],
        # A change of any header rebuilds the extension.
        depends=headers(),
        language="c++",
    )


setup(
    name="vexa",
    version="%d.%d.%d" % library_version(),
    description="Fast trigonometric sums at arbitrary points (non-uniform FFTs)",
    packages=["vexa"],
    package_data={"vexa": ["*.pyi", "py.typed"]},
    ext_modules=[extension()],
    cmdclass={"build_ext": ParallelBuildExt},
    install_requires=["numpy"],
    python_requires=">=3.9",
    zip_safe=False,
)
