# The suite's front door: `make` builds every program into build/bin, `make test` runs every
# check this machine can run. Both install the tools they need when they are missing.

BUILD  := build
NATIVE := build/native
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)

# Debian packages of the cross toolchain, of the native build and of the checks
CROSS_PACKAGES := gcc-mingw-w64-x86-64-win32 g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
HOST_PACKAGES  := cmake make g++ python3
# native tests: libcrypto reads the committed key and certificate data back; the results
# service's libraries and database servers; a browser and an HTML parser for its pages
TEST_PACKAGES  := openssl libssl-dev libsqlite3-dev libcpp-httplib-dev nlohmann-json3-dev libpqxx-dev \
                  postgresql chromium python3-lxml
PACKAGES       := $(CROSS_PACKAGES) $(HOST_PACKAGES) $(TEST_PACKAGES)

.PHONY: all test native bench bench-results package clean tools

all: tools
	cmake -S . -B $(BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

native: tools
	cmake -S . -B $(NATIVE)
	cmake --build $(NATIVE) -j $(JOBS)

test: all native
	python3 checks/run_tests.py --jobs $(JOBS) $(BUILD) $(NATIVE)

# the programs, the tools and the suite runner as build/vantrel-suite-<version>.zip (CPack)
package: all
	cd $(BUILD) && cpack --config CPackConfig.cmake

bench: native
	$(NATIVE)/harness/harness_bench

# the results service on SQLite and on a PostgreSQL server of its own: submissions per second
# and the 95th percentile of page times
bench-results: native
	/usr/bin/python3 results/tests/bench.py --server $(NATIVE)/results/results_server

clean:
	rm -rf $(BUILD)

tools:
	@missing=$$(for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done | tr '\n' ' '); \
	reinstall=""; \
	for tool in x86_64-w64-mingw32-gcc-win32 x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-objdump; do \
	  command -v $$tool >/dev/null || reinstall="$(CROSS_PACKAGES)"; done; \
	if [ -n "$$reinstall" ] && [ -z "$$missing" ] && [ "$$(id -u)" = 0 ]; then \
	  echo "reinstalling $$reinstall: a cross tool is missing"; \
	  DEBIAN_FRONTEND=noninteractive apt-get install --reinstall -y -qq $$reinstall >/dev/null || exit 1; \
	fi; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null; then \
	    echo "installing $$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null || exit 1; \
	  else \
	    echo "missing build tools: install the Debian packages $$missing (as root: apt-get install $$missing)"; \
	    exit 1; \
	  fi; \
	fi
