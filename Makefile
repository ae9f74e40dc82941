# One-line commands for a fresh machine. `make test` is what CI runs.
JOBS      ?= $(shell nproc)
# Most tests spend their time waiting on sockets, clocks, child programs and X servers rather
# than computing: two of them a core keep the cores busy (on two cores the tests then take about
# two thirds of the time). Those that need the machine to themselves run alone (RUN_SERIAL).
TEST_JOBS ?= $(shell echo $$(( 2 * $(JOBS) )))
BUILD     ?= build
CMAKE_GEN := -G Ninja
CTEST_ARGS ?=

.PHONY: all deps configure program build run test bench bench-configure asan tsan fuzz fuzz-configure clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# Only what the program needs: the runner, the UI application with its QML, the plugin, the
# engine library and the default clip.
program: configure
	@cmake --build $(BUILD) -j $(JOBS) --target lumenar_program

# Everything, the tests included.
build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The player on the default clip the build makes (colour bars, a time code, a 1 kHz tone).
run: program
	$(BUILD)/runner/lumenar_app -i file://$(abspath $(BUILD))/runner/data/default.ts

test: build
	cd $(BUILD) && ctest -j $(TEST_JOBS) --output-on-failure --timeout 120 $(CTEST_ARGS)

bench-configure: deps
	@cmake -S . -B build-bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZVMAF_BUILD_TESTS=OFF -DZVMAF_BUILD_BENCH=ON >/dev/null

bench: bench-configure
	@cmake --build build-bench -j $(JOBS) --target zvmaf_benchmarks
	@for b in build-bench/bench/*_bench; do echo "== $$b"; $$b || exit 1; done

asan: deps
	@cmake -S . -B build-asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZVMAF_SANITIZE=address >/dev/null
	@cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS="allocator_may_return_null=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" ctest -j $(JOBS) --output-on-failure --timeout 300 $(CTEST_ARGS)

tsan: deps
	@cmake -S . -B build-tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZVMAF_SANITIZE=thread >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 allocator_may_return_null=1 suppressions=$(CURDIR)/tests/support/zvmaf_tsan.supp" ctest -j $(JOBS) --output-on-failure --timeout 300 $(CTEST_ARGS)

# Fuzz targets need clang's libFuzzer. Every target runs FUZZ_SECONDS, FUZZ_JOBS of them side by
# side, from its seeds in fuzz/corpus; every failure is reported at the end. FUZZ_TARGETS (a
# regular expression) picks some of them.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
FUZZ_TARGETS ?=
fuzz-configure: deps
	@cmake -S . -B build-fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZVMAF_BUILD_TESTS=OFF -DZVMAF_BUILD_FUZZ=ON >/dev/null

# Only the fuzz targets and what they link.
fuzz: fuzz-configure
	@cmake --build build-fuzz -j $(JOBS) --target zvmaf_fuzz_targets
	@fuzz/run_fuzzers.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS) '$(FUZZ_TARGETS)'

clean:
	rm -rf build build-bench build-asan build-tsan build-fuzz
