# Front end to the CMake build. `make` builds the simulator program,
# `make demo` runs it, `make test` runs the whole suite (plain and under
# AddressSanitizer + UndefinedBehaviorSanitizer), `make bench` the benchmarks,
# `make fuzz` builds the libFuzzer targets with clang.

BUILD      ?= build
BUILD_SAN  ?= build-san
BUILD_FUZZ ?= build-fuzz
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja
# compiler cache, where one is installed (not needed for a build)
CCACHE     := $(shell command -v ccache 2>/dev/null)
ifneq ($(CCACHE),)
CMAKE_GEN  += -DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE) -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE)
endif
CTEST_ARGS ?= --output-on-failure -j $(JOBS) --timeout 300

.PHONY: all setup build build-san demo test test-plain test-san bench fuzz clean

all: build

setup:
	@tools/setup.sh

$(BUILD)/build.ninja: | setup
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: setup $(BUILD)/build.ninja
	@cmake --build $(BUILD) -j $(JOBS)

$(BUILD_SAN)/build.ninja: | setup
	@cmake -S . -B $(BUILD_SAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DTARVELO_SANITIZE=ON -DTARVELO_BENCH=OFF >/dev/null

build-san: setup $(BUILD_SAN)/build.ninja
	@cmake --build $(BUILD_SAN) -j $(JOBS)

demo: build
	@tools/demo.sh $(BUILD)

test-plain: build
	@cd $(BUILD) && ctest $(CTEST_ARGS)

test-san: build-san
	@cd $(BUILD_SAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest $(CTEST_ARGS)

test: test-plain test-san

bench: build
	@tools/bench.sh $(BUILD)

fuzz: setup
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTARVELO_FUZZ=ON -DTARVELO_TESTS=OFF -DTARVELO_BENCH=OFF >/dev/null
	@cmake --build $(BUILD_FUZZ) -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_FUZZ)
