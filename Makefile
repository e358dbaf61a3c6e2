# Front door: `make test` installs what is missing, builds and runs every test: the Linux
# build's, then the Windows build's under Wine, then the core's under the sanitizers.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test run package bench asan asan-core tsan fuzz reader-campaign windows windows-configure \
	windows-packages windows-test clean

all: build

deps:
	./scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory windows-test
	$(MAKE) --no-print-directory asan-core

# Installs what is missing, builds and starts the window (it needs a desktop session).
run: build
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
		echo "make run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2; \
		echo "Start it from a desktop session, or over ssh -X; the tests need no display: make test" >&2; \
		exit 1; \
	fi
	$(BUILD_DIR)/app/zpack

# The packages zpack-cli and zpack, each as a .deb and an .rpm, in $(BUILD_DIR)/packages, packed
# from the binaries of `make build` (the ones the tests run), and beside them zpack-cli for
# Windows as a .zip and an installer, from the Windows build (made first where it is missing);
# then all are checked (lintian, rpmlint; the archive's list of files).
package: build
	./scripts/install-deps package
	rm -rf $(BUILD_DIR)/packages
	cpack --config $(BUILD_DIR)/CPackConfig.cmake -B $(BUILD_DIR)/packages
	$(MAKE) --no-print-directory windows-packages
	cp $(WINDOWS_DIR)/packages/* $(BUILD_DIR)/packages/
	./packaging/check-packages $(BUILD_DIR)/packages

# Times zpack against the tools a user would pick instead and writes docs/performance.md
# with its plot (about 20 minutes; BENCH_HUGE=1 adds the 4.5 GiB case). Not part of test.
BENCH_DIR ?= build-bench
bench:
	./scripts/install-deps bench
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DZPACK_BUILD_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS) --target zpack-bench-all
	./bench/run-bench $(BENCH_DIR)

# The whole suite under AddressSanitizer + UndefinedBehaviorSanitizer, and under
# ThreadSanitizer (presets in CMakePresets.json, folders build-asan and build-tsan). Cases
# labelled long (several GiB of data) are left out: under a sanitizer they take hours. The
# window's tests (label window) are left out of the ThreadSanitizer pass: the X11 libraries
# under Qt's window system trip it, and one test forks after threads started, which it
# cannot follow. Suppressions, each with its reason, are in tests/sanitizers/.
SANITIZER_ENV = ASAN_OPTIONS=detect_stack_use_after_return=1:strict_init_order=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	TSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1
asan tsan: deps
	cmake --preset $@
	cmake --build --preset $@ -j $(JOBS)
	$(SANITIZER_ENV) ctest --preset $@ -j $(JOBS) -LE '$(if $(filter tsan,$@),^(long|window)$$,^long$$)'

# The core's tests (no Qt) under AddressSanitizer + UndefinedBehaviorSanitizer, in
# build-asan, and the fuzz targets' regression corpora replayed there: part of `make test` (about 2
# minutes on two cores).
CORE_TESTS = platform_tests hash_tests manifest_tests zip_stream_tests zip_writer_tests zip_reader_tests package_tests buildrun_tests \
	fuzz_archive_replay fuzz_reader_replay
asan-core: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS) --target $(CORE_TESTS)
	@set -e; for t in $(CORE_TESTS); do \
		echo "asan-core: $$t"; \
		$(SANITIZER_ENV) build-asan/tests/*/$$t --gtest_brief=1; \
	done

# The core, zpack-cli.exe and the core's tests cross-built for 64-bit Windows in
# build-windows (mingw-w64, static; expat, pugixml and GoogleTest built from Debian's source
# packages by scripts/windows-libraries), and those tests run under Wine: part of `make
# test`. Beside them, tests/windows runs zpack-cli.exe against the Linux build's zpack-cli
# (ZPACK_LINUX_CLI), which windows-test builds first. The cases that move gigabytes (label
# long) are not built for Windows.
WINDOWS_DIR ?= build-windows
windows: windows-configure
	cmake --build $(WINDOWS_DIR) -j $(JOBS)

windows-configure:
	./scripts/install-deps windows
	./scripts/windows-libraries $(WINDOWS_DIR)
	cmake -S . -B $(WINDOWS_DIR) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/Windows.cmake -DCMAKE_BUILD_TYPE=Release \
		-DZPACK_WINDOWS_LIBRARIES=$(CURDIR)/$(WINDOWS_DIR)/libraries \
		-DZPACK_LINUX_CLI=$(abspath $(BUILD_DIR))/cli/zpack-cli

# zpack-cli-VERSION-windows-x64.zip and zpack-cli-VERSION-setup.exe in $(WINDOWS_DIR)/packages
# (packaging/windows), made anew, with zpack-cli.exe alone built where it is missing.
windows-packages: windows-configure
	rm -rf $(WINDOWS_DIR)/packages
	cmake --build $(WINDOWS_DIR) -j $(JOBS) --target zpack_windows_packages

# A test that hangs under Wine fails after 5 minutes, not after CTest's 25 (none takes one
# on a loaded machine). The archive of 65,536 entries is left out: its 65,536 source files
# are opened through Wine's server, which takes over two minutes there (a third of the Wine
# run), and what it proves, the ZIP64 end records, the Linux run proves in three seconds.
WINE_LEFT_OUT = ^ZipReader\.ReadsTheZip64EndRecordsOf65536Entries$$
windows-test: configure windows
	cmake --build $(BUILD_DIR) -j $(JOBS) --target zpack-cli
	./scripts/wine-tests $(WINDOWS_DIR) --timeout 300 -E '$(WINE_LEFT_OUT)'

# libFuzzer targets of fuzz/, built with clang in build-fuzz, each run for FUZZ_SECONDS;
# prints the executions and the findings of each.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	./scripts/install-deps fuzz
	CC=clang CXX=clang++ cmake -S fuzz -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	./fuzz/run-fuzzers $(FUZZ_DIR) $(FUZZ_SECONDS)

# The reader campaign (fuzz/ReaderCampaign.cpp): good packages mutated record by record, each
# through the package check and every reader (unzip, 7z, bsdtar on the file and from a pipe,
# Python), for CAMPAIGN_SECONDS. It stops at the first package the check calls good that a
# reader unpacks otherwise and keeps it in $(BUILD_DIR)/campaign/; what it found joins
# fuzz/corpus/campaign, which `make test` replays.
CAMPAIGN_SECONDS ?= 1800
reader-campaign: build
	cd $(BUILD_DIR) && ./tests/fuzz/reader_campaign --seconds $(CAMPAIGN_SECONDS) --findings campaign

clean:
	rm -rf $(BUILD_DIR)
