# Two commands for everyone: `make demo` and `make test`. Both install what is
# missing (scripts/install-deps), build with CMake, and run.

JOBS      ?= $(shell nproc)
BUILD     ?= build
ASAN      ?= build-asan
FUZZ      ?= build-fuzz
WIN32_BUILD ?= build-win32
# Extra cache settings for the Windows build, e.g. -DCMAKE_CXX_COMPILER_LAUNCHER=ccache.
WIN32_CMAKE_ARGS ?=
FUZZ_SECONDS ?= 60

CONFIGURE = cmake -G Ninja -Wno-dev

.PHONY: all deps build windows test check check-sanitize fuzz bench demo package format clean

all: build

deps:
	@scripts/install-deps

build: deps
	$(CONFIGURE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DLUMIFORGE_WIN32_BUILD=$(abspath $(WIN32_BUILD))
	cmake --build $(BUILD) -j $(JOBS)

# The Windows programs, cross-built with mingw-w64; the host build comes first
# for the tools the cross build runs. Stripped: Lumiforge.exe stays within 2 MiB.
# Also makes the installer (.msi, with wixl) and a zip of the programs.
windows: build
	$(CONFIGURE) -S . -B $(WIN32_BUILD) -DCMAKE_BUILD_TYPE=MinSizeRel \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DLUMIFORGE_HOST_BUILD=$(abspath $(BUILD)) \
	  $(WIN32_CMAKE_ARGS)
	cmake --build $(WIN32_BUILD) -j $(JOBS)

# The whole gate: the suite, the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the reply fuzzer for a bounded time.
test: check check-sanitize fuzz

# The suite alone, for quick runs while working. The Windows test programs run
# in it too, under Wine, one at a time (see tests/win32/run-under-wine).
check: build windows
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300

check-sanitize: deps
	$(CONFIGURE) -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DLUMIFORGE_SANITIZE=ON
	cmake --build $(ASAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS) --timeout 300

fuzz: deps
	CXX=clang++ $(CONFIGURE) -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIFORGE_FUZZ=ON
	cmake --build $(FUZZ) -j $(JOBS)
	mkdir -p $(FUZZ)/corpus
	$(FUZZ)/fuzz/reply_fuzz $(FUZZ)/corpus fuzz/seeds -max_total_time=$(FUZZ_SECONDS) \
	  -close_fd_mask=1 -print_final_stats=1

# The link's exchange times, the window against its floor (on a private Xvfb,
# about a minute), a port's arrival to its Detected line, the runner's start-up
# and exit, and the test station (arrival to first request, idle, 20 projectors
# against one; about two minutes).
bench: build
	$(BUILD)/bench/link_bench
	$(BUILD)/bench/window_bench
	$(BUILD)/bench/devwatch_bench
	$(BUILD)/bench/cli_bench
	$(BUILD)/bench/station_bench

demo: build
	scripts/demo $(BUILD)

# The .deb of the program, in $(BUILD)/package.
package: build
	cd $(BUILD) && cpack -G DEB -B package

format:
	find app ui cli link platform res tools tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) | xargs -r clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ) $(WIN32_BUILD)
