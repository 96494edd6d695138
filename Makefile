# Front door: installs what is missing, then drives CMake.
#   make deps    install the Debian packages the build needs (as root)
#   make build   release build
#   make test    release tests, then the same tests under ASan + UBSan
#   make demo    build and run examples/demo
#   make bench   build and run the benchmarks
#   make install install into PREFIX (default /usr/local)
#   make ci-matrix  the suite built portable, for x86-64-v3, with clang and
#                with LTO, warnings as errors (installs clang first)

PACKAGES := libfftw3-dev cmake g++ libgtest-dev libbenchmark-dev pkg-config libpng-dev
CI_PACKAGES := clang
CI_PRESETS := portable x86-64-v3 clang lto
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: deps build test test-release test-asan demo bench install clean ci-deps ci-matrix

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

ci-deps: deps
	@$(MAKE) --no-print-directory deps PACKAGES="$(CI_PACKAGES)"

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

demo: build
	./build/release/demo

bench: build
	@set -e; for b in build/release/bench/*_bench; do echo "== $$b"; $$b; done

install: build
	cmake --install build/release --prefix $(PREFIX)

clean:
	rm -rf build
