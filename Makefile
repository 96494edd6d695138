# Front door: installs what is missing, then drives CMake.
#   make deps    install the Debian packages the build needs (as root)
#   make build   release build
#   make test    release tests, then the same tests under ASan + UBSan
#   make demo    build and run examples/demo
#   make bench   build and run the benchmarks
#   make install install into PREFIX (default /usr/local)
#   make python  build the Python package into a venv under build/

PACKAGES := libfftw3-dev cmake g++ libgtest-dev libbenchmark-dev pkg-config libpng-dev
PACKAGES += python3-dev python3-pybind11 pybind11-dev python3-numpy python3-setuptools \
            python3-pip python3-venv python3-pytest python3-scipy
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: deps build test test-release test-asan demo bench install clean python test-python

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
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

build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

test-release: build
	ctest --preset release -j $(JOBS)

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

test: test-release test-asan test-python

demo: build
	./build/release/demo

bench: build
	@set -e; for b in build/release/bench/*_bench; do echo "== $$b"; $$b; done

install: build
	cmake --install build/release --prefix $(PREFIX)

# Debian's interpreter, whatever python3 comes first on PATH.
PYTHON := /usr/bin/python3
PYTHON_VENV := build/python-venv

python: deps
	$(PYTHON) -m venv --system-site-packages $(PYTHON_VENV)
	VEXA_JOBS=$(JOBS) $(PYTHON_VENV)/bin/python -m pip install --no-build-isolation --no-deps \
	  --no-index -q ./python

# pytest fails when it collects no test.
test-python: python
	$(PYTHON_VENV)/bin/python -m pytest -q python/tests

clean:
	rm -rf build
