# Front door: installs what is missing, then drives CMake.
#   make deps    install the Debian packages the build needs (as root)
#   make build   release build
#   make test    release tests, then the same tests under ASan + UBSan
#   make demo    build and run examples/demo
#   make bench   build and run the benchmarks
#   make install install into PREFIX (default /usr/local)

PACKAGES := libfftw3-dev cmake g++ libgtest-dev libbenchmark-dev pkg-config libpng-dev \
            libopenmpi-dev openmpi-bin libfftw3-mpi-dev
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: deps build test test-release test-asan demo bench install clean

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

test: test-release test-asan

demo: build
	./build/release/demo

bench: build
	@set -e; for b in build/release/bench/*_bench; do echo "== $$b"; $$b; done

install: build
	cmake --install build/release --prefix $(PREFIX)

clean:
	rm -rf build
