# Thin wrapper over CMake. `make` builds the Release binary into build/: a
# static one, which loads no shared library, with libspng and ISA-L (which
# Debian ships shared only) built from their Debian sources, fetched into
# build-sources/ on first use. STATIC=OFF builds against the shared system
# libraries instead (e.g. make build BUILD=build-dynamic STATIC=OFF).
PREFIX ?= /usr/local
STATIC ?= ON
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
FUZZ_SECONDS ?= 60

.PHONY: all configure build test test-sanitize test-scalar demo install fuzz bench fixture-files docs test-newcomer sources mutants windows test-windows dist clean

all: build

# Stops at once, with one line, when the build folder $(1) has no tests (GoogleTest missing).
define require_tests
	@reason=$$(sed -n 's/^TILECAST_NO_TESTS_REASON:INTERNAL=//p' $(1)/CMakeCache.txt); \
	  if [ -n "$$reason" ]; then echo "$$reason"; exit 1; fi
endef

# The source folders of a static build, each where it is unpacked.
static_sources = $$([ -d build-sources/libspng ] && echo -DTILECAST_SPNG_SOURCE_DIR=$(CURDIR)/build-sources/libspng) \
  $$([ -d build-sources/libisal ] && echo -DTILECAST_ISAL_SOURCE_DIR=$(CURDIR)/build-sources/libisal)

configure:
ifeq ($(STATIC),ON)
	@bash tools/fetch-sources.sh libspng libisal || \
	  echo "make: the Debian sources of libspng and ISA-L could not be fetched (above): tilecast links them shared"
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTILECAST_STATIC=ON \
	  -DTILECAST_SPNG_SOURCE_DIR= -DTILECAST_ISAL_SOURCE_DIR= $(static_sources)
else
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTILECAST_STATIC=$(STATIC) \
	  -DTILECAST_SPNG_SOURCE_DIR= -DTILECAST_ISAL_SOURCE_DIR=
endif

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Every test, JOBS compile jobs and JOBS tests at once (make test JOBS=2).
test: configure
	$(call require_tests,$(BUILD))
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# libspng, zlib and giflib built from their Debian sources (make sources) with
# the build's own flags, so that the sanitizers see inside them too.
SOURCE_LIBRARIES = -DTILECAST_SPNG_SOURCE_DIR=$(CURDIR)/build-sources/libspng \
  -DTILECAST_ZLIB_SOURCE_DIR=$(CURDIR)/build-sources/zlib \
  -DTILECAST_GIF_SOURCE_DIR=$(CURDIR)/build-sources/giflib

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
	install -d $(DESTDIR)$(PREFIX)/bin $(DESTDIR)$(PREFIX)/share/man/man1 $(DESTDIR)$(PREFIX)/share/doc/tilecast/docs
	install -m 755 $(BUILD)/tilecast $(DESTDIR)$(PREFIX)/bin/tilecast
	install -m 644 tilecast.1 $(DESTDIR)$(PREFIX)/share/man/man1/tilecast.1
	install -m 644 README.md $(DESTDIR)$(PREFIX)/share/doc/tilecast/
	install -m 644 docs/*.md docs/*.png $(DESTDIR)$(PREFIX)/share/doc/tilecast/docs/

# Each fuzz target for FUZZ_SECONDS seconds (clang and libFuzzer), the C
# libraries built from their sources with the same instrumentation.
fuzz: sources
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILECAST_FUZZ=ON $(SOURCE_LIBRARIES)
	cmake --build build-fuzz -j $(JOBS)
	bash fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

# The static build's figures beside the dynamic build's (build-dynamic/);
# EARLIER=PATH also times an earlier build of the program on a batch and a
# frame set, on two processors.
bench: build
	$(MAKE) --no-print-directory build BUILD=build-dynamic STATIC=OFF
	TILECAST_EARLIER=$(EARLIER) bash bench/run.sh $(BUILD) build-dynamic

# Rewrites the bundled example and the fuzz seed inputs from the fixture library
# (and the guide's picture of a sheet, the example's).
fixture-files: build
	$(BUILD)/make_example examples
	cp examples/walk.png docs/walk-sheet.png
	$(BUILD)/make_seeds fuzz/corpus

# A newcomer's path: a fresh clone of the last commit, the README's quick start
# (a whole build and test run) and its first recipe, from the README's text.
test-newcomer:
	bash tests/newcomer/newcomer_path.sh

# Rewrites the guide's options table (docs/command-line.md) from the program's option table.
docs: build
	$(BUILD)/option_docs .

# The Debian source packages of libspng, zlib, giflib and ISA-L, unpacked into
# build-sources/ for builds with TILECAST_*_SOURCE_DIR.
sources:
	bash tools/fetch-sources.sh

# Each one-line mutant listed in src/*/mutants.txt in turn, rebuilt in
# build-mutants/ and the tests run; prints those no test fails on. Slow (a
# rebuild and a test run per mutant): not part of CI.
mutants:
	python3 tools/mutants.py --build build-mutants --jobs $(JOBS)

# tilecast.exe for 64-bit Windows, cross-built with mingw-w64 into
# build-windows/ (libspng, giflib and ISA-L from Debian's source packages,
# fetched when missing: ISA-L assembled by nasm for win64, so that a PNG is
# the same bytes as the Linux build's); where the tests are built, also
# tilecast_faults.exe, the test build whose system calls fail on purpose.
WINDOWS_BUILD = build-windows
windows:
	bash tools/fetch-sources.sh libspng giflib libisal
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DTILECAST_SPNG_SOURCE_DIR=$(CURDIR)/build-sources/libspng \
	  -DTILECAST_GIF_SOURCE_DIR=$(CURDIR)/build-sources/giflib \
	  -DTILECAST_ISAL_SOURCE_DIR=$(CURDIR)/build-sources/libisal
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target tilecast \
	  $$(grep -qs '^TILECAST_NO_TESTS_REASON:INTERNAL=$$' $(WINDOWS_BUILD)/CMakeCache.txt && echo tilecast_faults)

# The Windows tests under wine, then the command-line smoke table through the
# Linux and the Windows binary side by side.
test-windows: windows build
	$(call require_tests,$(WINDOWS_BUILD))
	bash tools/windows-tests.sh $(WINDOWS_BUILD) $(BUILD) $(JOBS)

# The download archives in dist/: tilecast-VERSION-windows-x86_64.zip and
# tilecast-VERSION-linux-x86_64.tar.gz, each with its SHA-256 file
# (tools/dist.sh); tools/check-dist.sh unpacks them and runs the smoke table.
dist: build windows
	bash tools/dist.sh $(BUILD) $(WINDOWS_BUILD) dist

clean:
	rm -rf build build-dynamic build-sanitize build-fuzz build-scalar build-fuzz-scalar build-mutants build-mutants-windows build-windows
