# Drives CMake. `make demo` and `make test` are the two commands a newcomer
# needs; both install missing Debian packages first.
JOBS ?= $(shell nproc)
BUILD ?= build

PREFIX ?= /usr/local

.PHONY: all install deps build asan tsan tsan-configure windows windows-app fuzz demo test check-layers test-linux test-asan test-tsan test-windows test-fuzz bench bench-micro clean

all: build

deps:
	@bash tools/install-deps.sh

$(BUILD)/linux/build.ninja:
	cmake -S . -B $(BUILD)/linux -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/linux/build.ninja
	cmake --build $(BUILD)/linux -j $(JOBS)

asan: deps
	cmake -S . -B $(BUILD)/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMIDEX_SANITIZE=address -DLUMIDEX_BENCHMARKS=OFF
	cmake --build $(BUILD)/asan -j $(JOBS)

tsan-configure: deps
	cmake -S . -B $(BUILD)/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIDEX_SANITIZE=thread -DLUMIDEX_BENCHMARKS=OFF

tsan: tsan-configure
	cmake --build $(BUILD)/tsan -j $(JOBS)

windows: deps
	cmake -S . -B $(BUILD)/windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake
	cmake --build $(BUILD)/windows -j $(JOBS)
	@echo "Windows programs are in $(BUILD)/windows/bin/"

# Only the window program and its driver, for the demo.
windows-app: deps
	cmake -S . -B $(BUILD)/windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake
	cmake --build $(BUILD)/windows -j $(JOBS) --target Lumidex lumidex-driver

# libFuzzer targets (clang, ASan) for the loaders of untrusted files.
fuzz: deps
	cmake -S . -B $(BUILD)/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIDEX_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(BUILD)/fuzz -j $(JOBS) --target fuzzers

# The lumidex command and its manual page: make install PREFIX=~/.local
install: build
	bash tools/install.sh $(BUILD)/linux $(PREFIX)

demo: build windows-app
	bash tools/demo.sh $(BUILD)/linux

test-linux: build
	ctest --test-dir $(BUILD)/linux -j $(JOBS) --output-on-failure

test-asan: asan
	ctest --test-dir $(BUILD)/asan -j $(JOBS) --output-on-failure

# Threads are what TSan is for: only the tests whose suite or name says
# they are concurrent, and only the test programs that hold them are built
# (with the tool that writes the NTFS fixture images).
TSAN_TESTS = Concurren|Thread|Monitor
TSAN_TEST_LINE = ^TEST(_F|_P)?[(]([A-Za-z0-9_]*($(TSAN_TESTS))|[A-Za-z0-9_]+, *[A-Za-z0-9_]*($(TSAN_TESTS)))
TSAN_PROGRAMS = $(shell grep -lE '$(TSAN_TEST_LINE)' */tests/*_test.cpp | xargs -n1 basename | sed 's/\.cpp$$//')
test-tsan: tsan-configure
	cmake --build $(BUILD)/tsan -j $(JOBS) --target $(TSAN_PROGRAMS) ntfs_populate
	ctest --test-dir $(BUILD)/tsan -j $(JOBS) --output-on-failure -R '$(TSAN_TESTS)'

# The end-to-end scripts make their NTFS images with the Linux build's
# populate tool and compare with its lumidex command: without that build
# they would skip.
test-windows: build windows
	bash tools/wine/run-windows-tests.sh $(BUILD)/windows

# Every fuzzer, FUZZ_SECONDS in all (a minute); longer: make test-fuzz FUZZ_SECONDS=3600
FUZZ_SECONDS ?= 60
test-fuzz: fuzz
	bash fuzz/run.sh $(BUILD)/fuzz $(FUZZ_SECONDS)

# Every #include against the folder order of tools/layers.txt, then the
# checker itself on planted includes. Needs no build.
check-layers:
	python3 tools/check_layers.py
	bash tools/tests/check_layers_test.sh .

# CI also fuzzes for a bounded time.
test: check-layers test-linux test-asan test-tsan test-windows $(if $(filter true,$(CI)),test-fuzz)
	@echo "all test suites passed"

# The report against the peers, with plots (bench/results/latest.md); 10M
# objects too with `make bench BENCH_10M=1`, 100M on the in-memory volume
# with BENCH_100M=1. Never part of `make test`.
BENCH_10M ?= 0
BENCH_100M ?= 0
bench: deps
	BENCH_10M=$(BENCH_10M) BENCH_100M=$(BENCH_100M) bash bench/run.sh

# Every Google Benchmark program of bench/, one report each in bench/work/micro/.
bench-micro: deps
	bash bench/micro.sh

clean:
	rm -rf $(BUILD)
