# Thin wrapper over CMake. `make` builds the Release binary into build/.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
FUZZ_SECONDS ?= 60

.PHONY: all configure build test test-sanitize test-scalar demo install fuzz bench fixture-files sources mutants windows test-windows clean

all: build

# Stops at once, with one line, when the build folder $(1) has no tests (GoogleTest missing).
define require_tests
	@reason=$$(sed -n 's/^TILECAST_NO_TESTS_REASON:INTERNAL=//p' $(1)/CMakeCache.txt); \
	  if [ -n "$$reason" ]; then echo "$$reason"; exit 1; fi
endef

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Every test, JOBS compile jobs and JOBS tests at once (make test JOBS=2).
test: configure
	$(call require_tests,$(BUILD))
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# libspng and zlib built from their Debian sources (make sources) with the
# build's own flags, so that the sanitizers see inside them too.
SOURCE_LIBRARIES = -DTILECAST_SPNG_SOURCE_DIR=$(CURDIR)/build-sources/libspng \
  -DTILECAST_ZLIB_SOURCE_DIR=$(CURDIR)/build-sources/zlib

# Every test, the command-line tests included, under AddressSanitizer and
# UndefinedBehaviorSanitizer, the C libraries instrumented as well. Built with
# clang, whose UndefinedBehaviorSanitizer also reports arithmetic on a null
# pointer (an offset into a picture without storage), as the fuzz targets do.
# A folder configured with another compiler is made afresh: cmake would
# otherwise drop the other settings along with the old compiler.
test-sanitize: sources
	grep -qs 'CMAKE_CXX_COMPILER:.*clang' build-sanitize/CMakeCache.txt || rm -rf build-sanitize
	CC=clang CXX=clang++ cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILECAST_SANITIZE=ON \
	  $(SOURCE_LIBRARIES)
	$(call require_tests,build-sanitize)
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# Every fast loop on its portable form (as on a processor without SSSE3), and
# PNG image data through zlib alone (as where ISA-L is missing): every test,
# then the round-trip fuzzer for FUZZ_SECONDS seconds.
test-scalar: sources
	cmake -S . -B build-scalar -DCMAKE_BUILD_TYPE=Release -DTILECAST_SCALAR=ON -DTILECAST_ISAL=OFF
	$(call require_tests,build-scalar)
	cmake --build build-scalar -j $(JOBS)
	cd build-scalar && ctest --output-on-failure -j $(JOBS)
	CC=clang CXX=clang++ cmake -S . -B build-fuzz-scalar -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILECAST_FUZZ=ON -DTILECAST_SCALAR=ON \
	  -DTILECAST_ISAL=OFF $(SOURCE_LIBRARIES)
	cmake --build build-fuzz-scalar -j $(JOBS) --target roundtrip_fuzzer
	bash fuzz/run.sh build-fuzz-scalar $(FUZZ_SECONDS) roundtrip

# Converts the bundled example to DC6 and back with its own palette, in a
# scratch folder, and says whether every pixel index came back. Builds only
# the two programs it runs, JOBS compile jobs at once (make demo JOBS=2).
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target tilecast compare_indices
	rm -rf $(BUILD)/demo && mkdir -p $(BUILD)/demo
	cp examples/sprite.pcx examples/sprite.pal $(BUILD)/demo/
	cd $(BUILD)/demo && ../tilecast sprite.pcx -transcol 0 -pal sprite.pal
	cd $(BUILD)/demo && mv sprite.pcx original.pcx && ../tilecast sprite.dc6 -transcol 0 -pal sprite.pal
	@$(BUILD)/compare_indices $(BUILD)/demo/original.pcx $(BUILD)/demo/sprite.pcx

install: build
	install -d $(DESTDIR)$(PREFIX)/bin $(DESTDIR)$(PREFIX)/share/man/man1
	install -m 755 $(BUILD)/tilecast $(DESTDIR)$(PREFIX)/bin/tilecast
	install -m 644 tilecast.1 $(DESTDIR)$(PREFIX)/share/man/man1/tilecast.1

# Each fuzz target for FUZZ_SECONDS seconds (clang and libFuzzer), the C
# libraries built from their sources with the same instrumentation.
fuzz: sources
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILECAST_FUZZ=ON $(SOURCE_LIBRARIES)
	cmake --build build-fuzz -j $(JOBS)
	bash fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

bench: build
	bash bench/run.sh $(BUILD)

# Rewrites the bundled example and the fuzz seed inputs from the fixture library.
fixture-files: build
	$(BUILD)/make_example examples
	$(BUILD)/make_seeds fuzz/corpus

# The Debian source packages of libspng and zlib, unpacked into
# build-sources/ for builds with TILECAST_*_SOURCE_DIR.
sources:
	bash tools/fetch-sources.sh

# Each one-line mutant listed in src/*/mutants.txt in turn, rebuilt in
# build-mutants/ and the tests run; prints those no test fails on. Slow (a
# rebuild and a test run per mutant): not part of CI.
mutants:
	python3 tools/mutants.py --build build-mutants --jobs $(JOBS)

# tilecast.exe for 64-bit Windows, cross-built with mingw-w64 into
# build-windows/ (libspng and giflib from Debian's source packages, fetched when missing).
WINDOWS_BUILD = build-windows
windows:
	bash tools/fetch-sources.sh libspng giflib
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DTILECAST_SPNG_SOURCE_DIR=$(CURDIR)/build-sources/libspng \
	  -DTILECAST_GIF_SOURCE_DIR=$(CURDIR)/build-sources/giflib
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target tilecast

# The Windows tests under wine, then the command-line smoke table through the
# Linux and the Windows binary side by side.
test-windows: windows build
	$(call require_tests,$(WINDOWS_BUILD))
	bash tools/windows-tests.sh $(WINDOWS_BUILD) $(BUILD) $(JOBS)

clean:
	rm -rf build build-sanitize build-fuzz build-scalar build-fuzz-scalar build-mutants build-windows
