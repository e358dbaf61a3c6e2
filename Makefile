# Front door: `make test` installs what is missing, builds and runs every test.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test run bench clean

all: build

deps:
	./scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Installs what is missing, builds and starts the window (it needs a desktop session).
run: build
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
		echo "make run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2; \
		echo "Start it from a desktop session, or over ssh -X; the tests need no display: make test" >&2; \
		exit 1; \
	fi
	$(BUILD_DIR)/app/zpack

# Times zpack against the tools a user would pick instead and writes docs/performance.md
# with its plot (about 20 minutes; BENCH_HUGE=1 adds the 4.5 GiB case). Not part of test.
BENCH_DIR ?= build-bench
bench:
	./scripts/install-deps bench
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DZPACK_BUILD_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS) --target zpack-bench-all
	./bench/run-bench $(BENCH_DIR)

clean:
	rm -rf $(BUILD_DIR)
