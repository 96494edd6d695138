# Front door: installs what is missing, then drives CMake.
#   make deps          install the Debian packages the build, tests and demo need (as root)
#   make build         release build
#   make test          release tests, then the same tests under ASan + UBSan
#   make test-tsan     the threads test under ThreadSanitizer
#   make demo          build and run examples/demo
#   make bench         run the benchmarks, then a summary table (about 15 minutes)
#   make bench-quick   a two-minute subset with the same summary
#   make bench-docs    a full run that rewrites the figures on docs/performance.md
#   make install       build a portable library and install it into PREFIX (default
#                      /usr/local); ARCH_FLAGS=-march=... tunes it for a processor family
#   make install-deps  the packages the library alone needs (all `make install` needs)
#   make docs          rewrite the declarations and the examples shown on the docs pages
#                      from the headers and the example files
#   make python        build the Python package into a venv under build/
#   make ci-matrix     the suite built portable, for x86-64-v3, with clang and with LTO,
#                      warnings as errors (installs clang first)
#   make format-check  every C and C++ file of the tree against .clang-format, with the
#                      pinned clang-format (installs it first); changes nothing
#   make format        rewrite those files in that format
#   make clean         remove every build tree

LIB_PACKAGES := libfftw3-dev cmake g++ pkg-config
PACKAGES := $(LIB_PACKAGES) libgtest-dev libbenchmark-dev libpng-dev
# The docs check and the benchmark summary are Python scripts (standard library only).
PACKAGES += python3
PACKAGES += python3-dev python3-pybind11 pybind11-dev python3-numpy python3-setuptools \
            python3-pip python3-venv python3-pytest python3-scipy python3-mpi4py
# What the Python examples import besides numpy: scipy (sphere.py, fit.py) and
# mpi4py (mpi_reconstruct.py) above, and optionally matplotlib (reconstruct.py's
# figure, skipped without it): `make deps` lists it when missing, no target needs it.
EXAMPLE_PACKAGES := python3-matplotlib
# The MPI companion library and its tests.
PACKAGES += libopenmpi-dev openmpi-bin libfftw3-mpi-dev
# The extra compiler of the CI build matrix.
CI_PACKAGES := clang
# The formatter: Debian's clang-format package, whose major version is pinned here
# because another version formats the same file differently.
FORMAT_PACKAGES := clang-format
CLANG_FORMAT := clang-format
CLANG_FORMAT_MAJOR := 14
# The files it checks: every tracked C and C++ source and header.
FORMAT_FILES = $(shell git ls-files '*.c' '*.h' '*.cpp' '*.hpp')
CI_PRESETS := portable x86-64-v3 clang lto
# Debian's interpreter, whatever python3 comes first on PATH.
PYTHON := /usr/bin/python3
PREFIX ?= /usr/local
ARCH_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# `cmake --build` runs make below this one; without this every target's
# sub-make announces the directory it enters and leaves.
MAKEFLAGS += --no-print-directory
SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -c
# A build prints what it compiles and links, warnings and errors, not one
# "Built target" line per target that was already up to date.
quiet-build = | { grep --line-buffered -v '^\[ *[0-9]*%\] Built target ' || true; }

.PHONY: deps install-deps build test test-release test-asan test-tsan demo bench bench-quick \
        bench-docs install docs clean python python-from-build test-python ci-deps ci-matrix \
        format-deps format-check format

# $(call ensure-packages,LIST): install what is missing of LIST as root, otherwise
# print the one apt-get line to run.
define ensure-packages
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing || exit 1; \
	  else \
	    echo "Missing packages:$$missing"; \
	    echo "Run as root:  apt-get update && apt-get install -y$$missing"; \
	    exit 1; \
	  fi; \
	fi
endef

deps:
	$(call ensure-packages,$(PACKAGES))
	@for p in $(EXAMPLE_PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q "install ok installed" || \
	    echo "Optional for the Python examples (reconstruct.py's figure): apt-get install -y $$p"; \
	done

install-deps:
	$(call ensure-packages,$(LIB_PACKAGES))

# A preset's build tree is configured once, and again only when the presets
# change; after that `cmake --build` re-runs the configure step by itself when
# a CMake file changed, so a build with nothing changed does nothing.
build/%/CMakeCache.txt: CMakePresets.json | deps
	cmake --preset $* --log-level=WARNING
	@touch $@

build: build/release/CMakeCache.txt
	@cmake --build --preset release -j $(JOBS) $(quiet-build)

test-release: build
	ctest --preset release -j $(JOBS)

test-asan: build/asan/CMakeCache.txt
	@cmake --build --preset asan -j $(JOBS) $(quiet-build)
	ctest --preset asan -j $(JOBS)

test: test-release test-asan test-python

# The threads tests under ThreadSanitizer (only those tests are built and run).
test-tsan: build/tsan/CMakeCache.txt
	@cmake --build --preset tsan -j $(JOBS) --target cpp_threads_test realgrid_threads_test hyle_threads_test $(quiet-build)
	ctest --preset tsan

ci-deps: deps
	$(call ensure-packages,$(CI_PACKAGES))

# Every preset is built and tested even when an earlier one fails, so that
# one run reports them all; the target fails if any did.
ci-matrix: ci-deps
	@failed=""; for p in $(CI_PRESETS); do \
	  start=$$(date +%s); \
	  if cmake --preset $$p && cmake --build --preset $$p -j $(JOBS) && ctest --preset $$p -j $(JOBS); \
	  then result=passed; else result=FAILED; failed="$$failed $$p"; fi; \
	  echo "ci-matrix: $$p $$result in $$(( $$(date +%s) - start )) s"; \
	done; \
	if [ -n "$$failed" ]; then echo "ci-matrix: failed:$$failed"; exit 1; fi

# The installed formatter must be the pinned one.
format-deps:
	$(call ensure-packages,$(FORMAT_PACKAGES))
	@version=$$($(CLANG_FORMAT) --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p'); \
	if [ "$$version" != "$(CLANG_FORMAT_MAJOR)" ]; then \
	  echo "$(CLANG_FORMAT) is version $$version, the tree is formatted with $(CLANG_FORMAT_MAJOR)"; \
	  exit 1; \
	fi

# The file list comes from git: without a checkout there is nothing to check,
# and clang-format without files would read standard input.
format-check: format-deps
	@test -n "$(FORMAT_FILES)" || { echo "no tracked C or C++ files (not a git checkout?)"; exit 1; }
	@$(CLANG_FORMAT) --dry-run -Werror $(FORMAT_FILES)
	@echo "format-check: $(words $(FORMAT_FILES)) files match .clang-format"

format: format-deps
	@test -n "$(FORMAT_FILES)" || { echo "no tracked C or C++ files (not a git checkout?)"; exit 1; }
	$(CLANG_FORMAT) -i $(FORMAT_FILES)

# Only the library and the demo program, not the tests, benchmarks or MPI.
demo: build/release/CMakeCache.txt
	@cmake --build --preset release -j $(JOBS) --target demo $(quiet-build)
	./build/release/demo

# Every benchmark (about 15 minutes), or a two-minute subset, each ending with
# one summary table in plain units; bench-docs also rewrites the figures on
# docs/performance.md from the full run.
bench: build
	$(PYTHON) bench/run.py

bench-quick: build
	$(PYTHON) bench/run.py --quick

bench-docs: build
	$(PYTHON) bench/run.py --docs

# The installed library is built in a tree of its own (the install preset): no
# tests, examples or benchmarks (so none of their packages), no -march=native.
install: install-deps
	cmake --preset install --log-level=WARNING -DVEXA_ARCH_FLAGS="$(ARCH_FLAGS)"
	@cmake --build --preset install -j $(JOBS) $(quiet-build)
	cmake --install build/install --prefix $(PREFIX)

# The declarations shown on the family pages, rewritten from include/vexa.h.
docs:
	$(PYTHON) docs/declarations.py write
	$(PYTHON) docs/examples.py write

PYTHON_VENV := build/python-venv

python: deps
	$(PYTHON) -m venv --system-site-packages $(PYTHON_VENV)
	VEXA_JOBS=$(JOBS) $(PYTHON_VENV)/bin/python -m pip install --no-build-isolation --no-deps \
	  --no-index -q ./python
	@echo "vexa is installed in $(PYTHON_VENV). Run $(PYTHON_VENV)/bin/python, or activate it"
	@echo "(then python and mpirun -np 2 python ... find vexa):"
	@echo "  source $(PYTHON_VENV)/bin/activate"

# The tests link the release build's static library into the extension rather
# than compiling every source a second time.
python-from-build: build
	$(PYTHON) -m venv --system-site-packages $(PYTHON_VENV)
	VEXA_LIBRARY=$(CURDIR)/build/release/libvexa.a VEXA_JOBS=$(JOBS) \
	  $(PYTHON_VENV)/bin/python -m pip install --no-build-isolation --no-deps --no-index -q ./python

# pytest fails when it collects no test.
test-python: python-from-build
	$(PYTHON_VENV)/bin/python -m pytest -q python/tests

clean:
	rm -rf build
